#pragma once
// The program's own documents (slips) served from memory under the scheme
// "velmora:", so that a document of any size loads: HTML set as text is
// limited to 2 MB, and a slip carries its QR image inline.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace velmora::shell {

class DocumentScheme : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  static const char* name() { return "velmora"; }
  // Declares the scheme to the web engine: before the application object.
  static void register_scheme();

  explicit DocumentScheme(QObject* parent = nullptr);
  void install(QWebEngineProfile* profile);

  // Keeps `html` (UTF-8) until `forget` and answers its address.
  QUrl add(const QByteArray& html);
  void forget(const QUrl& url);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QMutex mutex_;
  QHash<QString, QByteArray> documents_;
  quint64 next_ = 1;
};

}  // namespace velmora::shell
