#pragma once
// The fee history workbook: an XLSX file in the documents folder.
#include <string>

#include "common/clock.h"
#include "common/json.h"

namespace velmora {

// Writes the fee history rows `data` as the sheet "Fee History" into
// `documents_dir` (created with its parents), named "Fee_History_" + the
// reduced doctor name + "_" + the local time as %Y%m%d_%H%M%S + ".xlsx"; a
// workbook of the same name is replaced. Answers the workbook's full path.
// Throws Error saying what failed (and nothing else); a failure leaves no
// workbook or part of one behind.
std::string save_history_to_excel(const Clock& clock, const std::string& documents_dir, const Json& data,
                                  const Json& doctor_name);

}  // namespace velmora
