#include "config/hospital_config.h"

#include "common/errors.h"

namespace velmora {
// Placeholders until the configuration file lands.
Json default_config() { return Json::object(); }
std::string config_file_text(const Json& value) { return value.dump(4); }
void initialize_config(HospitalConfig& config, const std::string& json_path, const std::string&) {
  config.JSON_PATH = json_path;
  config.HOSPITAL_DATA = default_config();
}
std::string get_base64_image(const std::string&) { return ""; }
std::string update_hospital_config(HospitalConfig&, const Json&) { return "Error: not implemented"; }
SlipSettings read_slip_settings(const HospitalConfig&) { throw ApiError("not implemented"); }
PadSettings read_pad_settings(const HospitalConfig&) { throw ApiError("not implemented"); }
ReportHeader read_report_header(const HospitalConfig&) { throw ApiError("not implemented"); }
}  // namespace velmora
