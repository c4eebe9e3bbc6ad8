#pragma once
// The platform's printers, as pad printing needs them.
#include <memory>

namespace velmora::pad {

class PrintSystem {
 public:
  virtual ~PrintSystem() = default;
};

// GDI on Windows, CUPS on Linux.
std::unique_ptr<PrintSystem> make_platform_print_system();

}  // namespace velmora::pad
