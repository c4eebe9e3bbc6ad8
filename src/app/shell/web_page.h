#pragma once
// A page of the program's windows: the check of the service's certificate,
// the refusal of navigations to the program's own documents, and whether the
// page shows Chromium's error page.
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

namespace velmora::shell {

// The CAs trusted for the service's pages besides the system store: those of
// the build setting VELMORA_SERVICE_CA_FILE (none when it is empty).
class ServiceTrust {
 public:
  explicit ServiceTrust(const QString& ca_file);
  // Whether `chain` (leaf first, then any intermediates) verifies up to one of
  // the configured CAs, and only them, for `host` (a name or an IP address).
  bool accepts(const QList<QSslCertificate>& chain, const QString& host) const;
  bool empty() const { return cas_.isEmpty(); }

 private:
  QList<QSslCertificate> cas_;
};

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, const ServiceTrust* trust, QObject* parent = nullptr);

  // The one document of the program's own scheme this page may show.
  void set_own_document(const QUrl& url) { own_document_ = url; }
  // Lets the page show the program's own desk pages (the main window's).
  void allow_desk() { desk_allowed_ = true; }

  // A page given as HTML text (setHtml) under the address `url` has nothing
  // to load there: a navigation to `url` (a reload: the web engine's own
  // loads of such a page go to a data: address) is refused and answered by
  // `reload`, run once the refusal is done.
  void set_reload(const QUrl& url, std::function<void()> reload) {
    reload_url_ = url;
    reload_ = std::move(reload);
  }

  // Whether the last load failed and Chromium's error page took the place of
  // the document, until the next load starts.
  bool showing_error_page() const { return showing_error_page_; }

  // The address by which the program's own desk asks for a fresh login page.
  static QUrl login_request_url();

 signals:
  // The desk page asked for the login page (a link to login_request_url()).
  void login_requested();

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

 private:
  const ServiceTrust* trust_;
  QUrl own_document_;
  bool desk_allowed_ = false;
  QUrl desk_load_;  // the desk address the program is opening
  QUrl reload_url_;
  std::function<void()> reload_;
  bool showing_error_page_ = false;
};

}  // namespace velmora::shell
