#include "app/shell/slip_window.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>

#include "app/shell/document_scheme.h"
#include "app/shell/page_bridge.h"
#include "app/shell/web_page.h"

namespace velmora::shell {

SlipWindow::SlipWindow(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host,
                       DocumentScheme* documents, const WindowRequest& request)
    : page_(new WebPage(profile, trust, this)), documents_(documents) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(request.title));
  resize(request.width, request.height);
  setPage(page_);

  // The ready event, no methods.
  auto* bridge = new PageBridge(page_, host, {});
  bridge->attach_to_page();

  connect(page_, &QWebEnginePage::windowCloseRequested, this, &SlipWindow::close_requested);
  connect(page_, &QWebEnginePage::printRequested, this, [this] {
    if (printing_) return;
    // From here until printing ends a close request waits.
    printing_ = true;
    // Out of the page's signal first: the dialog runs an event loop of its own.
    QTimer::singleShot(0, this, &SlipWindow::open_print_dialog);
  });
  connect(this, &QWebEngineView::printFinished, this, &SlipWindow::print_finished);

  document_ = documents_->add(QByteArray::fromStdString(request.html));
  page_->set_own_document(document_);
  page_->load(document_);
}

SlipWindow::~SlipWindow() { documents_->forget(document_); }

void SlipWindow::open_print_dialog() {
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrintDialog dialog(printer_.get(), this);
  dialog.setWindowTitle(windowTitle());
  if (dialog.exec() == QDialog::Accepted) {
    print(printer_.get());  // asynchronous: ends in printFinished
    return;
  }
  print_finished(false);
}

void SlipWindow::print_finished(bool) {
  printing_ = false;
  if (close_pending_) close();
}

void SlipWindow::close_requested() {
  if (printing_) {
    close_pending_ = true;
    return;
  }
  close();
}

}  // namespace velmora::shell
