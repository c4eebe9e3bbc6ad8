#include "config/hospital_config.h"

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/errors.h"
#include "common/files.h"
#include "common/text.h"
#include "common/utf8.h"

namespace velmora {
namespace fs = std::filesystem;

Json default_config() {
  Json positions = Json::object();
  positions["p_name"] = {100, 100};
  positions["p_address"] = {100, 150};
  positions["p_age"] = {100, 200};
  positions["p_mob_nu"] = {100, 250};
  positions["phid"] = {100, 50};

  Json layout = Json::object();
  layout["positions"] = std::move(positions);
  layout["font_size"] = 20;

  Json hospital = Json::object();
  hospital["hospital_name"] = "Demo Hospital";
  hospital["address"] = "1 Demo Street, Demo Town 100001";
  hospital["mobile"] = "+91 9000000000, +91 9000000000";
  hospital["print_dialog"] = true;
  hospital["phidcode"] = "PHID: ";

  Json config = Json::object();
  config["layout"] = std::move(layout);
  config["hospital"] = std::move(hospital);
  return config;
}

namespace {

// The configuration file's content parsed, or nothing when it cannot be read
// as UTF-8 JSON text. A leading byte-order mark makes the file unreadable.
std::optional<Json> load_config_file(const std::string& path) {
  std::optional<std::string> text = read_file(path);
  if (!text) return std::nullopt;
  if (text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!utf8_valid(*text)) return std::nullopt;
  Json parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The section `name` of the configuration, or nullptr when it is absent.
// A section that is present but not an object (null included) cannot be
// read. Call with the configuration lock held.
const Json* section_of(const Json& data, const char* name) {
  if (!data.is_object()) throw Error("the hospital configuration is not an object");
  auto it = data.find(name);
  if (it == data.end()) return nullptr;
  if (!it->is_object()) throw Error(std::string("the hospital configuration's ") + name + " section is not an object");
  return &*it;
}

// A copy of `(*section)[key]`, or `fallback` when the member or the whole
// section is absent. A member present as null is kept.
Json member_or(const Json* section, const char* key, const Json& fallback) {
  if (!section) return fallback;
  auto it = section->find(key);
  return it == section->end() ? fallback : *it;
}

}  // namespace

Json HospitalConfig::snapshot() const {
  std::lock_guard guard(lock_);
  return HOSPITAL_DATA;
}

void HospitalConfig::replace(Json data) {
  std::lock_guard guard(lock_);
  HOSPITAL_DATA = std::move(data);
}

std::string HospitalConfig::path() const {
  std::lock_guard guard(lock_);
  return JSON_PATH;
}

void HospitalConfig::set_path(std::string json_path) {
  std::lock_guard guard(lock_);
  JSON_PATH = std::move(json_path);
}

void initialize_config(HospitalConfig& config, const std::string& json_path, const std::string& qr_image_path) {
  Json defaults = default_config();
  config.set_path(json_path);
  std::error_code ec;
  if (!fs::exists(json_path, ec)) {
    try {
      write_file_atomically(json_path, config_file_text(defaults));
    } catch (const std::exception& e) {
      throw StartupError("cannot write the configuration file " + json_path + ": " + e.what());
    }
  }
  std::optional<Json> loaded = load_config_file(json_path);
  config.set_img_base64(get_base64_image(qr_image_path));
  config.replace(loaded ? std::move(*loaded) : std::move(defaults));
}

std::string get_base64_image(const std::string& path) {
  std::optional<std::string> bytes = read_file(path);
  return bytes ? base64_encode(*bytes) : "";
}

void HospitalConfig::update_hospital(const Json& data) {
  std::lock_guard guard(lock_);
  if (!data.is_object()) throw Error("the hospital details are not an object");
  if (!HOSPITAL_DATA.is_object()) throw Error("the hospital configuration is not an object");

  // Build the changed configuration aside, so that a value that cannot be
  // written leaves memory and file as they were.
  Json updated = HOSPITAL_DATA;
  auto it = updated.find("hospital");
  if (it != updated.end() && !it->is_object())
    throw Error("the hospital configuration's hospital section is not an object");
  Json& hospital = it != updated.end() ? *it : updated["hospital"];
  if (it == updated.end()) hospital = Json::object();
  for (const char* key : {"hospital_name", "address", "mobile"}) {
    auto value = data.find(key);
    hospital[key] = value != data.end() ? *value : Json("");
  }
  std::string text = config_file_text(updated);

  // From here on memory holds the new values, even when the file cannot
  // be replaced; the old file then stays whole and comes back at the next
  // start.
  HOSPITAL_DATA = std::move(updated);
  write_file_atomically(JSON_PATH, text);
}

namespace {

HospitalHeader header_of(const Json* hospital) {
  static const Json na("N/A");
  HospitalHeader h;
  h.hospital_name = member_or(hospital, "hospital_name", na);
  h.address = member_or(hospital, "address", na);
  h.mobile = member_or(hospital, "mobile", na);
  return h;
}

}  // namespace

SlipSettings read_slip_settings(const HospitalConfig& config) {
  return config.read([](const Json& data) {
    const Json* hospital = section_of(data, "hospital");
    SlipSettings s;
    static_cast<HospitalHeader&>(s) = header_of(hospital);
    s.phidcode = member_or(hospital, "phidcode", Json("N/A"));
    s.print_dialog = member_or(hospital, "print_dialog", Json(false));
    return s;
  });
}

PadSettings read_pad_settings(const HospitalConfig& config) {
  return config.read([](const Json& data) {
    const Json* layout = section_of(data, "layout");
    const Json* hospital = section_of(data, "hospital");
    PadSettings s;
    s.positions = member_or(layout, "positions", Json::object());
    s.font_size = member_or(layout, "font_size", Json(14));
    s.phidcode = member_or(hospital, "phidcode", Json("N/A"));
    return s;
  });
}

ReportHeader read_report_header(const HospitalConfig& config) {
  return config.read([](const Json& data) { return header_of(section_of(data, "hospital")); });
}

}  // namespace velmora
