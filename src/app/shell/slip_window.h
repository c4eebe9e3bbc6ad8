#pragma once
// A slip window: one document given as HTML text, the bridge's ready event
// but none of its methods, the page's own print dialog and close request.
//
// Printing: window.print() opens the print dialog (the default printer
// preselected, with its own paper) and, once accepted, prints the page on the
// chosen printer as the dialog set it up: on CUPS as the web engine's PDF of
// the page, its text as text (slip_print_posix.cpp); on Windows, where a GDI
// printer takes no PDF, as the web engine's image of the page
// (slip_print_win.cpp). The page's after-print event fires
// as soon as window.print() returns, long before anything is printed, and the
// slip's script asks for its window to be closed then; so while the dialog is
// open or the job is still being handed over, a close request (the page's or
// the operator's) waits, and is carried out once printing has finished or was
// cancelled.
#include <QUrl>
#include <QWebEngineView>
#include <memory>

#include "app/window_host.h"

class QCloseEvent;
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

  // Whether the print dialog is open or a job is being handed over.
  bool printing() const { return printing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // A print request of the page (window.print(), the print shortcut).
  void print_requested();
  // The print dialog, then the page printed on the chosen printer.
  void open_print_dialog();
  // The page on printer_, as this platform prints it; ends in print_finished.
  void print_page_on_printer();
  // Printing ended: handed over, failed or cancelled.
  void print_finished(bool ok);
  // window.close() of the page.
  void close_requested();

  WebPage* page_;
  DocumentScheme* documents_;
  QUrl document_;
  std::unique_ptr<QPrinter> printer_;
  bool printing_ = false;
  bool close_pending_ = false;
};

}  // namespace velmora::shell
