#pragma once
// The hospital configuration: the file Hospital_config.json, its in-memory
// copy HOSPITAL_DATA and the QR image text img_base64.
#include <mutex>
#include <string>

#include "common/json.h"

namespace velmora {

class HospitalConfig {
 public:
  // The parsed configuration file, or the defaults when it could not be read.
  // Guarded by `lock`: readers copy what they need under it.
  Json HOSPITAL_DATA = Json::object();
  // Base64 of the QR image; set once by initialize_config, read-only after.
  std::string img_base64;
  // Where the configuration file lives.
  std::string JSON_PATH;
  // The configuration lock. Never held together with the store lock.
  mutable std::mutex lock;
};

// The default configuration, members in their order.
Json default_config();

// The configuration file's text for `value`: four-blank indentation, one
// member or element per line, ASCII only (\uXXXX escapes, surrogate pairs
// beyond U+FFFF), no final line break; floats as shortest round-trip
// decimals. Throws for a text that is not UTF-8 or a number that is not
// finite, which the file cannot hold.
std::string config_file_text(const Json& value);

// Start-up step: writes the default configuration to `json_path` when nothing
// exists there (throws StartupError when that fails), loads it into
// HOSPITAL_DATA (the defaults when it cannot be read or parsed), and reads the
// QR image at `qr_image_path` into img_base64.
void initialize_config(HospitalConfig& config, const std::string& json_path,
                       const std::string& qr_image_path = "live-track-qr-code.png");

// Base64 (RFC 4648, standard alphabet, padded) of the file at `path`, or the
// empty text when it is not a readable regular file.
std::string get_base64_image(const std::string& path);

// The bridge method: sets hospital_name, address and mobile from `data` and
// rewrites the file. Answers "Hospital details updated successfully" or
// "Error: " and the failure's text; never throws.
std::string update_hospital_config(HospitalConfig& config, const Json& data);

// What each printout reads, copied under the lock, with its fallbacks applied
// when a member or its section is absent (a member present as null is kept).
struct SlipSettings {
  Json hospital_name, address, mobile, phidcode;  // fallback "N/A"
  Json print_dialog;                              // fallback false
};
// Throws ApiError when the configuration or its `hospital` is not an object.
SlipSettings read_slip_settings(const HospitalConfig& config);

struct PadSettings {
  Json positions;  // fallback {}
  Json font_size;  // fallback 14
  Json phidcode;   // fallback "N/A"
};
// Throws ApiError when the configuration, its `layout` or its `hospital` is
// not an object.
PadSettings read_pad_settings(const HospitalConfig& config);

struct ReportHeader {
  Json hospital_name, address, mobile;  // fallback "N/A"
};
// Throws ApiError when the configuration or its `hospital` is not an object.
ReportHeader read_report_header(const HospitalConfig& config);

}  // namespace velmora
