// Printing a slip on CUPS: the web engine writes the page as PDF on the paper
// and in the orientation the print dialog chose, with its text as text and
// its fonts embedded, and the PDF goes to the chosen queue as one job, with
// the dialog's copies, sides and colour. A laser or thermal printer gets
// sharp text, a PDF printer a PDF with text in it. "Print to file" in the
// dialog writes the same PDF to the chosen file.
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/slip_window.h"
#include "app/shell/web_page.h"
#include "printouts/pad/pdf_job.h"

namespace velmora::shell {
namespace {

std::vector<pad::JobOption> job_options(const QPrinter& printer) {
  std::vector<pad::JobOption> options;
  const QPageSize paper = printer.pageLayout().pageSize();
  if (!paper.key().isEmpty()) options.emplace_back("media", paper.key().toStdString());
  options.emplace_back("copies", std::to_string(printer.copyCount()));
  if (printer.copyCount() > 1)
    options.emplace_back("multiple-document-handling",
                         printer.collateCopies() ? "separate-documents-collated-copies"
                                                 : "separate-documents-uncollated-copies");
  switch (printer.duplex()) {
    case QPrinter::DuplexNone: options.emplace_back("sides", "one-sided"); break;
    case QPrinter::DuplexLongSide: options.emplace_back("sides", "two-sided-long-edge"); break;
    case QPrinter::DuplexShortSide: options.emplace_back("sides", "two-sided-short-edge"); break;
    case QPrinter::DuplexAuto: break;  // the queue's own
  }
  options.emplace_back("print-color-mode", printer.colorMode() == QPrinter::Color ? "color" : "monochrome");
  return options;
}

}  // namespace

void SlipWindow::print_page_on_printer() {
  const bool to_file = printer_->outputFormat() == QPrinter::PdfFormat;
  const QString file = printer_->outputFileName();
  const std::string queue = printer_->printerName().toStdString();
  const std::string title = printer_->docName().toStdString();
  const std::vector<pad::JobOption> options = job_options(*printer_);
  QPointer<SlipWindow> self(this);
  page()->printToPdf(
      [self, to_file, file, queue, title, options](const QByteArray& pdf) {
        if (!self) return;
        if (pdf.isEmpty()) {
          self->print_finished(false);
          return;
        }
        if (to_file) {
          QFile out(file);
          self->print_finished(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(pdf) == pdf.size());
          return;
        }
        // The spooler may take its time (a printer on the network): the job
        // is handed over off the event loop, and the window hears back
        // through it. The window waits for that before it closes.
        std::thread([self, queue, title, options, bytes = pdf.toStdString()] {
          bool ok = true;
          try {
            pad::print_pdf(queue, title, bytes, options);
          } catch (const std::exception&) {
            ok = false;
          }
          QMetaObject::invokeMethod(
              self.data(), [self, ok] { if (self) self->print_finished(ok); }, Qt::QueuedConnection);
        }).detach();
      },
      printer_->pageLayout());
}

}  // namespace velmora::shell
