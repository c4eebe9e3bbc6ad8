#pragma once
// A slip window: one document given as HTML text, the bridge's ready event
// but none of its methods, the page's own print dialog and close request.
#include <QUrl>
#include <QWebEngineView>
#include <memory>

#include "app/shell.h"

class QPrinter;
class QWebEngineProfile;

namespace velmora::shell {

class BridgeHost;
class DocumentScheme;
class ServiceTrust;
class WebPage;

class SlipWindow : public QWebEngineView {
  Q_OBJECT
 public:
  SlipWindow(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, DocumentScheme* documents,
             const WindowRequest& request);
  ~SlipWindow() override;

 private:
  // window.print(): the print dialog, then the page printed on the chosen
  // printer.
  void open_print_dialog();
  void print_finished(bool ok);
  // window.close(): closes the window, but not while the print dialog is open
  // or the page is still printing; then it closes once printing has ended.
  void close_requested();

  WebPage* page_;
  DocumentScheme* documents_;
  QUrl document_;
  std::unique_ptr<QPrinter> printer_;
  bool printing_ = false;
  bool close_pending_ = false;
};

}  // namespace velmora::shell
