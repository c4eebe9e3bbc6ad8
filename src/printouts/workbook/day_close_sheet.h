#pragma once
// The day close as a workbook: one sheet, "Day Close".
#include <string>

#include "common/json.h"

namespace velmora {

// Writes `close` (as close_day answers it, printouts/report/day_close.h) into
// documents_dir as "Day_Close_<reduced doctor name>_<yyyymmdd>.xlsx"
// ("..._<yyyymmdd>_<HHMM>-<HHMM>.xlsx" for a span of hours); a workbook of the
// same name is replaced. Rows: the doctor, the item ("Type: New", "Paid:
// Cash", "Total"), the bookings and the fees, per doctor and then for "All
// doctors"; then "Time not recorded" and the fees not counted (PHID, doctor,
// value). Answers the workbook's path; throws Error.
std::string save_day_close_to_excel(const std::string& documents_dir, const Json& close);

}  // namespace velmora
