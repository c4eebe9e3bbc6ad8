#include "printouts/slip/slip.h"

#include "common/errors.h"

namespace velmora {
// Placeholders until the booking slip lands.
std::string build_slip_document(const SlipSettings&, const Json&, const Json&, const std::string&,
                                const LocalTime&, const std::string&) {
  throw ApiError("open_slip: not implemented");
}
void open_slip(const HospitalConfig&, Shell&, const Clock&, const Json&, const Json&) {
  throw ApiError("open_slip: not implemented");
}
}  // namespace velmora
