#include "app/shell/slip_window.h"

#include <QCloseEvent>
#include <QMarginsF>
#include <QPageLayout>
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
  connect(page_, &QWebEnginePage::printRequested, this, &SlipWindow::print_requested);
  connect(this, &QWebEngineView::printFinished, this, &SlipWindow::print_finished);

  document_ = documents_->add(QByteArray::fromStdString(request.html));
  page_->set_own_document(document_);
  page_->load(document_);
}

SlipWindow::~SlipWindow() { documents_->forget(document_); }

void SlipWindow::print_requested() {
  // One print at a time: a second request while the dialog is open or a job
  // is being handed over is dropped.
  if (printing_) return;
  // From here until printing ends a close request waits.
  printing_ = true;
  // Out of the page's signal first: the dialog runs an event loop of its own.
  QTimer::singleShot(0, this, &SlipWindow::open_print_dialog);
}

void SlipWindow::open_print_dialog() {
  // A new printer names the default printer; the dialog starts on it and
  // sets up the chosen printer with its own default paper. The slip's style
  // sheet leaves the paper to the printer (a size of auto: its block is laid
  // out on whatever sheet is there), so nothing of the paper is set here, and
  // what the operator picks in the dialog is what is printed.
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setDocName(windowTitle());
  QPrintDialog dialog(printer_.get(), this);
  if (dialog.exec() != QDialog::Accepted) {
    print_finished(false);
    return;
  }
  // The page is laid out on the whole sheet, as its own style sheet asks
  // (page margins of 0): the slip fits its content to an A6 block that
  // keeps 4 mm of white on every side, more than a printer's unprintable
  // edge, and printer margins on top would push its last lines onto a
  // second sheet.
  printer_->setFullPage(true);
  printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  print_page_on_printer();
}

void SlipWindow::print_finished(bool) {
  printing_ = false;
  if (close_pending_) {
    close_pending_ = false;
    close();
  }
}

void SlipWindow::close_requested() {
  if (printing_) {
    close_pending_ = true;
    return;
  }
  close();
}

void SlipWindow::closeEvent(QCloseEvent* event) {
  if (printing_) {
    // The page is still in use for the job: close once it is handed over.
    close_pending_ = true;
    event->ignore();
    return;
  }
  QWebEngineView::closeEvent(event);
}

}  // namespace velmora::shell
