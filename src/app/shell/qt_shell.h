#pragma once
// The Qt WebEngine shell behind velmora::WindowHost: screens, slip windows opened
// from any thread, and the main window.
#include <QObject>
#include <QPointer>
#include <functional>

#include "app/window_host.h"

class QWebEngineProfile;

namespace velmora::shell {

class BridgeHost;
class DocumentScheme;
class MainWindow;
class ServiceTrust;

class QtShell final : public QObject, public WindowHost {
  Q_OBJECT
 public:
  // Lives on the GUI thread; the other objects outlive it.
  QtShell(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, DocumentScheme* documents);

  // The first window: made on the GUI thread before the event loop runs.
  MainWindow* create_main_window(const Screen& screen, const std::string& login_html);

  std::vector<Screen> screens() override;
  void open_window(const WindowRequest& request) override;
  void destroy_main_window() override;
  void trust_service_address(const std::string& address) override;
  void open_document(const std::string& path) override;

 private:
  // Runs `fn` on the GUI thread and waits for it; an exception it throws is
  // thrown here.
  void on_gui_thread(const std::function<void()>& fn);

  QWebEngineProfile* profile_;
  const ServiceTrust* trust_;
  BridgeHost* host_;
  DocumentScheme* documents_;
  QPointer<MainWindow> main_;
  bool main_created_ = false;
};

}  // namespace velmora::shell
