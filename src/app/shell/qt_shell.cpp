/*
 * Carries out window and desktop requests on the thread that owns the shell, whichever thread
 * makes them. Methods that may be called from a worker wrap their work in on_gui_thread, which
 * blocks the caller until the work has ended and rethrows its exception there. create_main_window
 * has no such hop, so it must be called on the GUI thread; it also sets the state that
 * destroy_main_window reads.
 */
#include "app/shell/qt_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <exception>

#include "app/shell/main_window.h"
#include "app/shell/page_bridge.h"
#include "app/shell/slip_window.h"
#include "common/errors.h"

namespace velmora::shell {

QtShell::QtShell(QWebEngineProfile* profile, const ServiceTrust* trust, BridgeHost* host, DocumentScheme* documents)
    : profile_(profile), trust_(trust), host_(host), documents_(documents) {}

void QtShell::on_gui_thread(const std::function<void()>& fn) {
  // Run directly here: a blocking queued call to the caller's own thread would deadlock.
  if (QThread::currentThread() == thread()) {
    fn();
    return;
  }
  if (QCoreApplication::closingDown()) throw Error("the program is closing");
  std::exception_ptr failure;
  // Capturing by reference is sound because this frame waits until the lambda has finished.
  const bool queued = QMetaObject::invokeMethod(
      this,
      [&] {
        // An exception must not escape into Qt's event loop, so it is carried back to the waiting
        // thread.
        try {
          fn();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (!queued) throw Error("the window system could not be reached");
  if (failure) std::rethrow_exception(failure);
}

MainWindow* QtShell::create_main_window(const Screen& screen, const std::string& login_html) {
  auto* window = new MainWindow(profile_, trust_, host_, screen, login_html);
  main_ = window;
  // Stays true after the window closes, which lets destroy_main_window tell "already closed" from
  // "never made".
  main_created_ = true;
  return window;
}

std::vector<Screen> QtShell::screens() {
  std::vector<Screen> list;
  on_gui_thread([&] {
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](QScreen* s) { list.push_back(Screen{s->geometry().width(), s->geometry().height()}); };
    // The primary screen comes first and is skipped below, so it is not listed twice.
    if (primary) add(primary);
    for (QScreen* s : QGuiApplication::screens())
      if (s != primary) add(s);
  });
  return list;
}

void QtShell::open_window(const WindowRequest& request) {
  on_gui_thread([&] {
    if (request.width <= 0 || request.height <= 0)
      throw Error("cannot open the window \"" + request.title + "\": its size " + std::to_string(request.width) +
                  " by " + std::to_string(request.height) + " is not a size");
    auto* window = new SlipWindow(profile_, trust_, host_, documents_, request);
    window->show();
  });
}

void QtShell::destroy_main_window() {
  on_gui_thread([&] {
    if (!main_) throw Error(main_created_ ? "the main window is already closed" : "there is no main window");
    main_->close_without_asking();
  });
}

}  // namespace velmora::shell

namespace velmora::shell {

void QtShell::trust_service_address(const std::string& address) {
  on_gui_thread([&] { host_->trust_service_address(address); });
}

void QtShell::open_document(const std::string& path) {
  bool opened = false;
  on_gui_thread(
      [&] { opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); });
  if (!opened) throw Error("the system has no viewer that opens " + path);
}

}  // namespace velmora::shell
