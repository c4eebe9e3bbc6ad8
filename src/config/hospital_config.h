#pragma once
// The hospital configuration: the file Hospital_config.json, its in-memory
// copy HOSPITAL_DATA and the QR image text img_base64.
#include <mutex>
#include <string>

#include "common/json.h"

namespace velmora {

class HospitalConfig {
 public:
  // A copy of the configuration as it is now.
  Json snapshot() const;
  // Runs `read(const Json& data)` with the configuration lock held and
  // answers what it answers. `read` copies what it needs and returns; it must
  // not call back into the configuration.
  template <class Read>
  auto read(Read&& read) const {
    std::lock_guard guard(lock_);
    return read(static_cast<const Json&>(HOSPITAL_DATA));
  }
  // Replaces the whole in-memory configuration (the file is not written).
  void replace(Json data);

  // Base64 of the QR image; set once at start-up, read-only after.
  const std::string& img_base64() const { return img_base64_; }
  void set_img_base64(std::string image) { img_base64_ = std::move(image); }

  // Where the configuration file lives; empty until initialize_config.
  std::string path() const;
  void set_path(std::string json_path);

  // Sets hospital_name, address and mobile of the hospital section from
  // `data` (the empty text for a member it lacks) and rewrites the file.
  // Throws Error when `data` or the configuration cannot take the change
  // (memory and file are then unchanged) or when the file cannot be replaced
  // (memory then holds the new values and the old file stays whole).
  void update_hospital(const Json& data);

 private:
  // The parsed configuration file, or the defaults when it could not be read.
  Json HOSPITAL_DATA = Json::object();
  std::string img_base64_;
  std::string JSON_PATH;
  // Guards HOSPITAL_DATA and JSON_PATH. Never held together with the store
  // lock.
  mutable std::mutex lock_;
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

// What each printout reads, copied under the lock, with its fallbacks applied
// when a member or its section is absent (a member present as null is kept).
// The hospital's name, address and phone numbers, as slips and reports head
// them.
struct HospitalHeader {
  Json hospital_name, address, mobile;  // fallback "N/A"
};

struct SlipSettings : HospitalHeader {
  Json phidcode;      // fallback "N/A"
  Json print_dialog;  // fallback false
};
// Throws Error when the configuration or its `hospital` is not an object.
SlipSettings read_slip_settings(const HospitalConfig& config);

struct PadSettings {
  Json positions;  // fallback {}
  Json font_size;  // fallback 14
  Json phidcode;   // fallback "N/A"
};
// Throws Error when the configuration, its `layout` or its `hospital` is
// not an object.
PadSettings read_pad_settings(const HospitalConfig& config);

using ReportHeader = HospitalHeader;
// Throws Error when the configuration or its `hospital` is not an object.
ReportHeader read_report_header(const HospitalConfig& config);

}  // namespace velmora
