#pragma once
// The fee history workbook: an XLSX file in the documents folder.
#include <string>

#include "common/clock.h"
#include "common/json.h"

namespace velmora {

// Writes the workbook and answers the status object: {"status":"success",
// "file": path} or {"status":"error","message": text}. Never throws.
Json save_history_to_excel(const Clock& clock, const std::string& documents_dir, const Json& data,
                           const Json& doctor_name);

}  // namespace velmora
