#pragma once
// A stand-in for the web-view shell: a settable screen list, and a record of
// the windows asked for, the main window's destruction and the addresses
// trusted.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_host.h"

namespace velmora::testing {

class FakeWindowHost final : public WindowHost {
 public:
  std::vector<Screen> screen_list{{1920, 1080}};
  bool fail_open = false;
  std::vector<WindowRequest> opened;
  int screen_reads = 0;
  std::atomic<int> destroyed{0};

  std::vector<Screen> screens() override {
    ++screen_reads;
    return screen_list;
  }
  void open_window(const WindowRequest& request) override {
    if (fail_open) throw std::runtime_error("cannot create the window");
    opened.push_back(request);
  }
  void destroy_main_window() override { ++destroyed; }
  void trust_service_address(const std::string& address) override {
    std::lock_guard guard(lock_);
    trusted_.push_back(address);
  }
  void open_document(const std::string& path) override {
    std::lock_guard guard(lock_);
    documents_opened.push_back(path);
  }
  std::vector<std::string> documents_opened;
  std::vector<std::string> trusted() const {
    std::lock_guard guard(lock_);
    return trusted_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> trusted_;
};

}  // namespace velmora::testing
