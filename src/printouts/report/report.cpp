#include "printouts/report/report.h"

#include "common/errors.h"

namespace velmora {
// Placeholder until the fee report lands.
std::string generate_pdf(const HospitalConfig&, const Clock&, const std::string&, const Json&, const Json&) {
  throw ApiError("generate_pdf: not implemented");
}
}  // namespace velmora
