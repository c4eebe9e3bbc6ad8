/*
 * Serves HTML held in memory to the web engine. Adding a document stores it under a number from a
 * counter and answers an address whose path is that number; a request looks the path up again
 * until the document is forgotten. One mutex guards the table and the counter.
 */
#include "app/shell/document_scheme.h"

#include <QBuffer>
#include <QMutexLocker>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace velmora::shell {

void DocumentScheme::register_scheme() {
  QWebEngineUrlScheme scheme(name());
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Local: pages from the network can neither load nor open these documents.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

DocumentScheme::DocumentScheme(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void DocumentScheme::install(QWebEngineProfile* profile) { profile->installUrlSchemeHandler(name(), this); }

QUrl DocumentScheme::add(const QByteArray& html) {
  QMutexLocker lock(&mutex_);
  const QString key = QString::number(next_++);
  documents_.insert(key, html);
  return QUrl(QStringLiteral("%1://document/%2").arg(QLatin1String(name()), key));
}

void DocumentScheme::forget(const QUrl& url) {
  QMutexLocker lock(&mutex_);
  documents_.remove(url.path().mid(1));
}

void DocumentScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  QByteArray body;
  bool found = false;
  {
    QMutexLocker lock(&mutex_);
    const QUrl url = job->requestUrl();
    if (url.host() == "document" && url.query().isEmpty()) {
      auto it = documents_.constFind(url.path().mid(1));
      if (it != documents_.constEnd()) {
        // The implicitly shared copy keeps the bytes alive once the lock is released, even if
        // forget runs meanwhile.
        body = *it;
        found = true;
      }
    }
  }
  if (!found || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Owned by the job, because the engine reads the buffer after this method has returned.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply("text/html;charset=utf-8", buffer);
}

}  // namespace velmora::shell
