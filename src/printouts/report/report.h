#pragma once
// The daily fee report: an A4 PDF for one doctor in the documents folder.
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora {

// Writes the report of `data`, the day's patient info objects, for the
// doctor `drname` and answers the file's path. Throws on any failure, leaving
// no new file behind.
std::string generate_pdf(const HospitalConfig& config, const Clock& clock, const std::string& documents_dir,
                         const Json& data, const Json& drname);

}  // namespace velmora
