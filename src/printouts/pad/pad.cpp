#include "printouts/pad/pad.h"

#include "common/errors.h"
#include "printouts/pad/print_device.h"

namespace velmora {
// Placeholders until pad printing lands.
const std::map<std::string, std::string> LABELS = {};
int mm_to_pixels(double, int) { return 0; }
void direct_print(const HospitalConfig&, pad::PrintSystem&, const Clock&, const Json&) {
  throw ApiError("padprint: not implemented");
}
}  // namespace velmora
