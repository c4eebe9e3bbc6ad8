#include "printouts/workbook/workbook.h"

namespace velmora {
// Placeholder until the workbook lands.
Json save_history_to_excel(const Clock&, const std::string&, const Json&, const Json&) {
  return Json{{"status", "error"}, {"message", "not implemented"}};
}
}  // namespace velmora
