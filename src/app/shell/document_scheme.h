#pragma once
// The program's own documents under the scheme "velmora:":
// - velmora://document/N: slips, served from memory, so that a document of
//   any size loads (HTML set as text is limited to 2 MB, and a slip carries
//   its QR image inline);
// - velmora://desk/...: the program's own desk pages, embedded in the
//   program (src/app/desk), so that the desk works with no network at all.
//   "/desk" is the desk page, "/desk/features.js" the names of its feature
//   scripts in order (window.deskFeatureNames), any other path a file of the desk.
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
  // The address of the program's own desk page.
  static QUrl desk_url();
  // Whether `url` is one of the program's own desk pages.
  static bool is_desk(const QUrl& url);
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
