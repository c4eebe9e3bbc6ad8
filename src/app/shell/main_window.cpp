#include "app/shell/main_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <exception>

#include "app/shell/document_scheme.h"
#include "app/shell/page_bridge.h"
#include "app/shell/web_page.h"

namespace velmora::shell {

QUrl MainWindow::login_url() { return QUrl(QStringLiteral("qrc:/velmora/login")); }

MainWindow::MainWindow(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, const Screen& screen,
                       const std::string& login_html)
    : view_(new QWebEngineView(this)),
      page_(new WebPage(profile, trust, this)),
      status_(new QLabel(this)),
      refresh_(new QTimer(this)),
      host_(host),
      login_html_(QString::fromStdString(login_html)) {
  setWindowTitle(QString::fromUtf8(title()));
  setMinimumSize(screen.width, screen.height);
  resize(screen.width - 50, screen.height - 100);
  view_->setPage(page_);
  page_->allow_desk();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_, 1);
  status_->setObjectName(QStringLiteral("velmora-status"));
  status_->setContentsMargins(8, 3, 8, 3);
  status_->setTextFormat(Qt::PlainText);
  status_->hide();
  layout->addWidget(status_);
  setFocusProxy(view_);
  connect(refresh_, &QTimer::timeout, this, &MainWindow::refresh_status);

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
  // The program's own desk goes back to a fresh login page, whose sign-in
  // works as at the start.
  connect(page_, &WebPage::login_requested, this, &MainWindow::show_login_page);
  // Reloaded, the login page is given its text again (it has no address to load from).
  page_->set_reload(login_url(), [this] {
    if (on_login_page_) page_->setHtml(login_html_, login_url());
  });
  show_login_page();
}

void MainWindow::show_login_page() {
  on_login_page_ = true;
  page_->setHtml(login_html_, login_url());
}

bool MainWindow::may_call_bridge(const QUrl& url) const {
  // The login page, while it is shown.
  if (on_login_page_ && url == login_url()) return true;
  // The program's own desk pages, embedded in the program.
  if (DocumentScheme::is_desk(url)) return true;
  // The booking service's pages, once it has answered the sign-in.
  const auto service = host_->service_origin();
  return service && is_service_page(url, *service);
}

void MainWindow::show_desk_state(std::function<Json()> state) {
  state_ = std::move(state);
  refresh_status();
  status_->show();
  refresh_->start(5000);
}

void MainWindow::refresh_status() {
  if (!state_) return;
  Json state;
  try {
    state = state_();
  } catch (const std::exception& e) {
    state = Json{{"line", std::string("The register's state cannot be read: ") + e.what()}, {"alert", true}};
  }
  const QString line = QString::fromStdString(state.value("line", std::string()));
  const bool alert = state.value("alert", false);
  if (status_->text() != line) status_->setText(line);
  status_->setToolTip(line);
  status_->setStyleSheet(alert ? QStringLiteral("QLabel { color: white; background: #b3261e; }")
                               : QStringLiteral("QLabel { color: #333; background: #ececec; }"));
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
