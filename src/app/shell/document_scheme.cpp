/*
 * Answers the web engine's requests for a private URL scheme. Host "desk" is served from the files
 * that resources::desk finds, while host "document" is served from HTML held in memory, which add
 * stores under a number and forget drops. A mutex guards that store, since requests read it too.
 * The scheme has to be registered before the Qt application object exists, and install then ties
 * the handler to a profile.
 */
#include "app/shell/document_scheme.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::resources {
std::optional<std::string_view> desk(std::string_view path);
std::vector<std::string_view> desk_paths();
}  // namespace velmora::resources

namespace velmora::shell {
namespace {

// Suffixes are matched case-sensitively, so "/a.PNG" falls through to the generic binary type.
QByteArray content_type(const QString& path) {
  if (path.endsWith(".html")) return "text/html;charset=utf-8";
  if (path.endsWith(".js")) return "text/javascript;charset=utf-8";
  if (path.endsWith(".css")) return "text/css;charset=utf-8";
  if (path.endsWith(".json")) return "application/json";
  if (path.endsWith(".png")) return "image/png";
  if (path.endsWith(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// A desk file by its path in the address, with its type; nothing for a path
// that names no file of the desk.
std::optional<std::pair<QByteArray, QByteArray>> desk_file(const QString& path) {
  // desk_url has the path "/desk", which stands for the page desk.html.
  if (path == "/desk") return desk_file("/desk.html");
  if (path == "/desk/features.js") {
    QJsonArray names;
    for (std::string_view p : resources::desk_paths()) {
      const QString name = QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
      // Only scripts directly under features/ are listed, without that nine-character prefix:
      // "features/a.js" gives "a.js", while "features/x/b.js" has two slashes and is left out.
      if (name.startsWith("features/") && name.endsWith(".js") && name.count('/') == 1) names.append(name.mid(9));
    }
    return std::make_pair("window.deskFeatureNames = " + QJsonDocument(names).toJson(QJsonDocument::Compact) + ";\n",
                          QByteArray("text/javascript;charset=utf-8"));
  }
  if (!path.startsWith('/')) return std::nullopt;
  // Keeps the UTF-8 bytes alive while the lookup views them; "/a/b.css" is looked up as "a/b.css".
  const QByteArray name = path.mid(1).toUtf8();
  const auto file = resources::desk(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
  if (!file) return std::nullopt;
  return std::make_pair(QByteArray(file->data(), static_cast<qsizetype>(file->size())), content_type(path));
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& body, const QByteArray& type) {
  // The engine reads the buffer after this function returns, so the job owns it and deletes it
  // with itself.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

}  // namespace

QUrl DocumentScheme::desk_url() { return QUrl(QStringLiteral("%1://desk/desk").arg(QLatin1String(name()))); }

bool DocumentScheme::is_desk(const QUrl& url) { return url.scheme() == name() && url.host() == "desk"; }

void DocumentScheme::register_scheme() {
  QWebEngineUrlScheme scheme(name());
  // Host syntax makes the part after "//" a host, which is_desk and requestStarted compare.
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
  // Numbers are not reused after forget, so an old address cannot show a newer document.
  const QString key = QString::number(next_++);
  documents_.insert(key, html);
  return QUrl(QStringLiteral("%1://document/%2").arg(QLatin1String(name()), key));
}

void DocumentScheme::forget(const QUrl& url) {
  QMutexLocker lock(&mutex_);
  // The key is the path without its slash: "/7" removes "7". An unknown key changes nothing.
  documents_.remove(url.path().mid(1));
}

void DocumentScheme::requestStarted(QWebEngineUrlRequestJob* job) {
  if (is_desk(job->requestUrl())) {
    auto file = job->requestMethod() == "GET" ? desk_file(job->requestUrl().path()) : std::nullopt;
    if (!file) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    reply(job, file->first, file->second);
    return;
  }
  QByteArray body;
  bool found = false;
  {
    // The lock covers just the lookup: body shares the stored bytes by reference count, so a later
    // forget leaves this reply intact.
    QMutexLocker lock(&mutex_);
    const QUrl url = job->requestUrl();
    if (url.host() == "document" && url.query().isEmpty()) {
      auto it = documents_.constFind(url.path().mid(1));
      if (it != documents_.constEnd()) {
        body = *it;
        found = true;
      }
    }
  }
  if (!found || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  reply(job, body, "text/html;charset=utf-8");
}

}  // namespace velmora::shell
