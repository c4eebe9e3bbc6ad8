#pragma once
// The main window: the login page first, then the service's pages, with the
// bridge's methods; closing it by its frame asks the operator first.
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <string>

#include "app/shell.h"

class QWebEngineProfile;

namespace velmora::shell {

class BridgeHost;
class PageBridge;
class ServiceTrust;
class WebPage;

class MainWindow : public QWebEngineView {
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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool may_call_bridge(const QUrl& url) const;
  // Shows the login page, whose sign-in may call the methods again.
  void show_login_page();

  WebPage* page_;
  BridgeHost* host_;
  QString login_html_;
  PageBridge* bridge_;
  bool on_login_page_ = true;
  bool closing_without_asking_ = false;
};

}  // namespace velmora::shell
