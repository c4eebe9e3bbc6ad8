#pragma once
// The main window: the login page first, then the service's pages, with the
// bridge's methods; below them the program's own status bar, one line on the
// register's state. Closing it by its frame asks the operator first.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

#include "app/window_host.h"
#include "common/json.h"

class QLabel;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace velmora::shell {

class BridgeHost;
class PageBridge;
class ServiceTrust;
class WebPage;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static const char* title() { return "Velmora - Quick Visits Kinder Care - Quarnix"; }
  // The address the login page is given as its base: the page's own origin
  // until the service's address replaces it.
  static QUrl login_url();

  MainWindow(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, const Screen& screen,
             const std::string& login_html);

  // Closes the window without asking (close_window from a page).
  void close_without_asking();

  WebPage* web_page() const { return page_; }

  // Shows `state()` (a DeskState snapshot: "line" and "alert") in the status
  // bar now and every few seconds from then on.
  void show_desk_state(std::function<Json()> state);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool may_call_bridge(const QUrl& url) const;
  // Shows the login page, whose sign-in may call the methods again.
  void show_login_page();

  void refresh_status();

  QWebEngineView* view_;
  WebPage* page_;
  QLabel* status_;
  QTimer* refresh_;
  std::function<Json()> state_;
  BridgeHost* host_;
  QString login_html_;
  PageBridge* bridge_;
  bool on_login_page_ = true;
  bool closing_without_asking_ = false;
};

}  // namespace velmora::shell
