#include "printouts/pad/print_device.h"

namespace velmora::pad {
std::unique_ptr<PrintSystem> make_platform_print_system() { return std::make_unique<PrintSystem>(); }
}  // namespace velmora::pad
