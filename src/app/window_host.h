#pragma once
// The window host: what the core needs of the web-view shell that holds its
// windows. The Qt shell implements it; tests replace it with a fake.
#include <string>
#include <vector>

namespace velmora {

struct Screen {
  int width = 0;
  int height = 0;
};

struct WindowRequest {
  std::string title;
  std::string html;  // the page, as HTML text
  int width = 0;
  int height = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // The screens as the shell lists them now, the primary one first.
  virtual std::vector<Screen> screens() = 0;
  // Opens a window without bridge methods (a slip window). Callable from any
  // thread; returns once the window has been requested. Throws on failure.
  virtual void open_window(const WindowRequest& request) = 0;
  // Destroys the first window the shell created (the main window), without
  // asking the operator. Callable from any thread.
  virtual void destroy_main_window() = 0;
  // The address the booking service answered at sign-in: from now on pages
  // of its origin may call the bridge methods, when it is an address whose
  // origin may be trusted (https:, or http: on a loopback host); anything
  // else is passed over. Callable from any thread; done when it returns.
  virtual void trust_service_address(const std::string& address) = 0;
  // Opens the file at `path` (checked already: app/documents.h) with the
  // system's viewer for its kind. Callable from any thread; throws when the
  // system cannot open it.
  virtual void open_document(const std::string& path) = 0;
};

// The shell's screen list, read afresh at each call.
std::vector<Screen> display_screen_info(WindowHost& shell);

}  // namespace velmora
