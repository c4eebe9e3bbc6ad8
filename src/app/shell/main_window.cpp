#include "app/shell/main_window.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QWebEngineHistory>

#include "app/shell/page_bridge.h"
#include "app/shell/web_page.h"

namespace velmora::shell {

QUrl MainWindow::login_url() { return QUrl(QStringLiteral("qrc:/velmora/login")); }

MainWindow::MainWindow(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, const Screen& screen,
                       const std::string& login_html)
    : page_(new WebPage(profile, trust, this)), host_(host) {
  setWindowTitle(QString::fromUtf8(title()));
  setMinimumSize(screen.width, screen.height);
  resize(screen.width - 50, screen.height - 100);
  setPage(page_);

  // Both the window's address and the document's own must be trusted: after
  // a failed load the window keeps the failed address while Chromium's error
  // page shows, and that page gets nothing.
  bridge_ = new PageBridge(page_, host_, [this](const QWebEnginePage& page, const QUrl& document) {
    return !page_->showing_error_page() && may_call_bridge(page.url()) && may_call_bridge(document);
  });
  bridge_->attach_to_page();

  // The login page is shown once: the first other address ends it for good,
  // and the history forgets it, so that Back (the mouse's button, Alt+Left,
  // a page's history.back()) never leads there from the service's pages.
  connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    if (url == login_url() || !on_login_page_) return;
    on_login_page_ = false;
    page_->history()->clear();
  });
  // Reloaded, it is given its text again (it has no address to load from).
  const QString html = QString::fromStdString(login_html);
  page_->set_reload(login_url(), [this, html] {
    if (on_login_page_) page_->setHtml(html, login_url());
  });
  page_->setHtml(html, login_url());
}

bool MainWindow::may_call_bridge(const QUrl& url) const {
  // The login page, while it is shown.
  if (on_login_page_ && url == login_url()) return true;
  // The booking service's pages, once it has answered the sign-in.
  const auto service = host_->service_origin();
  if (service && is_service_page(url, *service)) return true;
  return false;
}

void MainWindow::close_without_asking() {
  closing_without_asking_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closing_without_asking_) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Close Velmora"),
                    QStringLiteral("Do you want to close Velmora?"), QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
      event->ignore();
      return;
    }
  }
  event->accept();
  deleteLater();
}

}  // namespace velmora::shell
