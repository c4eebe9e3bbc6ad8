/*
 * Decides which server certificates and which navigations a page of the program accepts. A
 * certificate the web engine rejects for an unknown issuer gets a second verification with OpenSSL
 * against the configured CAs alone. Navigations pass through one gate, which tests desk addresses
 * first, then the program's own documents, then the reload address, and leaves the rest to the
 * base class. Where the gate refuses a navigation but the program answers it with a load or a
 * reload, that answer is queued and runs after the refusal has returned.
 */
#include "app/shell/web_page.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <QMetaObject>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <memory>

#include "app/shell/document_scheme.h"

namespace velmora::shell {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr to_x509(const QSslCertificate& cert) {
  const QByteArray der = cert.toDer();
  // d2i_X509 moves the pointer it is given, so it gets a copy; bytes it cannot parse give a null
  // result, which callers must check.
  const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
  return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

}  // namespace

ServiceTrust::ServiceTrust(const QString& ca_file) {
  if (!ca_file.isEmpty()) cas_ = QSslCertificate::fromPath(ca_file, QSsl::Pem);
}

bool ServiceTrust::accepts(const QList<QSslCertificate>& chain, const QString& host) const {
  // With no CA configured nothing is accepted, so the web engine's own verdict stands.
  if (cas_.isEmpty() || chain.isEmpty() || host.isEmpty()) return false;

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted(
      sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
  if (!store || !ctx || !untrusted) return false;
  for (const auto& ca : cas_) {
    X509Ptr x = to_x509(ca);
    // The store takes its own reference, so x may be freed here. One unreadable CA refuses the
    // whole chain.
    if (!x || X509_STORE_add_cert(store.get(), x.get()) != 1) return false;
  }
  X509Ptr leaf = to_x509(chain.first());
  if (!leaf) return false;
  for (qsizetype i = 1; i < chain.size(); ++i) {
    X509Ptr x = to_x509(chain[i]);
    if (!x || !sk_X509_push(untrusted.get(), x.get())) return false;
    // The push took no reference: the stack owns the certificate now and frees it in its deleter.
    x.release();
  }
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  const QByteArray name = host.toLower().toUtf8();
  // A bracketed IPv6 host comes without its brackets from QUrl::host().
  if (QHostAddress(host).isNull()) {
    if (X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) != 1) return false;
  } else if (X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) != 1) {
    return false;
  }
  return X509_verify_cert(ctx.get()) == 1;
}

WebPage::WebPage(QWebEngineProfile* profile, const ServiceTrust* trust, QObject* parent)
    : QWebEnginePage(profile, parent), trust_(trust) {
  connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
    QWebEngineCertificateError e = error;
    // Other errors, such as an expired certificate, are rejected without asking trust_.
    const bool ours = e.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && e.isOverridable() &&
                      trust_ && trust_->accepts(e.certificateChain(), e.url().host());
    if (ours)
      e.acceptCertificate();
    else
      e.rejectCertificate();
  });
  connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus: showing_error_page_ = false; break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        // A load that fails without an error page leaves the flag as it was.
        if (info.isErrorPage()) showing_error_page_ = true;
        break;
      default: break;
    }
  });
}

QUrl WebPage::login_request_url() { return QUrl(QStringLiteral("%1://desk/login").arg(DocumentScheme::name())); }

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // The program's own desk is opened from the login page (an embedded page
  // of the qrc: scheme) or from the desk itself, never from a service's page.
  if (desk_allowed_ && is_main_frame && DocumentScheme::is_desk(url)) {
    const QUrl from = this->url();
    if (from.scheme() != "qrc" && !DocumentScheme::is_desk(from)) return false;
    // Query and fragment are ignored, so desk/login?x=1 counts too. The address is never loaded;
    // it only raises the signal, and only from the desk.
    if (url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == login_request_url()) {
      if (DocumentScheme::is_desk(from)) emit login_requested();
      return false;
    }
    // The web engine lets no page open a local scheme's address: the program
    // opens it in the page's place.
    if (url == desk_load_) {
      // The permit serves once: a click stores the address and is refused, the queued load returns
      // with the same address and passes, and the next click starts over.
      desk_load_.clear();
      return true;
    }
    desk_load_ = url;
    QMetaObject::invokeMethod(
        this, [this, url] { load(url); }, Qt::QueuedConnection);
    return false;
  }
  // The program's own documents are shown only in the window made for them.
  if (url.scheme() == DocumentScheme::name() && !(is_main_frame && url == own_document_)) return false;
  if (is_main_frame && reload_ && url == reload_url_) {
    QMetaObject::invokeMethod(this, reload_, Qt::QueuedConnection);
    return false;
  }
  return QWebEnginePage::acceptNavigationRequest(url, type, is_main_frame);
}

}  // namespace velmora::shell
