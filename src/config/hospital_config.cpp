#include "config/hospital_config.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "common/errors.h"
#include "common/files.h"
#include "common/json_bounds.h"
#include "common/native_path.h"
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

// What reading the configuration file gave: its content parsed, or why it
// is not the configuration. `readable` tells a file whose bytes were had
// (and that may be moved aside) from one that could not be opened or read.
struct FileReading {
  bool readable = false;
  std::string text;  // the bytes, when readable
  std::optional<Json> parsed;
  std::string problem;
};

// Why the file at `path` gave no bytes, in the words of a clause ("it ...").
std::string why_unreadable(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(utf8_path(path), ec);
  if (ec) return "it cannot be looked at (" + ec.message() + ")";
  if (fs::is_directory(status)) return "a folder stands in its place";
  if (!fs::is_regular_file(status)) return "it is not a regular file";
  errno = 0;
  std::ifstream in(utf8_path(path), std::ios::binary);
  if (!in)
    return errno != 0 ? "it cannot be opened (" + std::generic_category().message(errno) + ")" : "it cannot be opened";
  return "reading it failed part way";
}

// The parser's message without its exception tag and without the bytes it
// last read: those can stop inside a character, and the message goes into a
// JSON status file and onto a console.
std::string parse_failure(const std::string& what) {
  std::string message = what;
  if (message.starts_with("[json.exception.")) {
    const std::size_t tag_end = message.find("] ");
    if (tag_end != std::string::npos) message.erase(0, tag_end + 2);
  }
  const std::size_t last_read = message.find("; last read: ");
  if (last_read != std::string::npos) {
    const std::size_t expected = message.rfind("; expected ");
    message = message.substr(0, last_read) +
              (expected != std::string::npos && expected > last_read ? message.substr(expected) : "");
  }
  return utf8_valid(message) ? message : "the parser gave no readable reason";
}

// Reads the configuration file as UTF-8 JSON text. A leading byte-order mark
// makes the file unusable.
FileReading read_config_file(const std::string& path) {
  FileReading reading;
  std::optional<std::string> text = read_file(path);
  if (!text) {
    reading.problem = why_unreadable(path);
    return reading;
  }
  reading.readable = true;
  reading.text = *text;
  if (text->starts_with("\xEF\xBB\xBF")) {
    reading.problem = "it begins with a byte-order mark";
  } else if (!utf8_valid(*text)) {
    reading.problem = "it is not UTF-8 text";
  } else if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    reading.problem = "it is empty";
  } else {
    try {
      reading.parsed = parse_json_bounded(*text);
    } catch (const JsonTooDeep&) {
      reading.problem = "it nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const Json::exception& e) {
      reading.problem = "it is not valid JSON (" + parse_failure(e.what()) + ")";
    }
  }
  return reading;
}

// The first free name "<json_path>.unreadable-YYYY-MM-DD HHMMSS[-N]" for a
// file moved aside at `now`.
std::string aside_path(const std::string& json_path, const LocalTime& now) {
  const std::string base = json_path + ".unreadable-" + format_time(now, "%Y-%m-%d %H%M%S");
  std::string candidate = base;
  for (int n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(utf8_path(candidate), ec))) return candidate;
    candidate = base + "-" + std::to_string(n);
  }
}

// Writes the default configuration as a fresh file; `kept_as` names where
// the file that stood there went, for the message when that fails.
void write_defaults(const std::string& json_path, const Json& defaults, const std::string& kept_as) {
  try {
    write_file_atomically(json_path, config_file_text(defaults));
  } catch (const std::exception& e) {
    std::string message = "cannot write the configuration file " + json_path + ": " + e.what();
    if (!kept_as.empty()) message += "; the file that stood there is kept as " + kept_as;
    throw StartupError(message);
  }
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

Json HospitalConfig::snapshot() const { return get_locked(HOSPITAL_DATA); }
void HospitalConfig::replace(Json data) { set_locked(HOSPITAL_DATA, std::move(data)); }
std::string HospitalConfig::path() const { return get_locked(JSON_PATH); }
void HospitalConfig::set_path(std::string json_path) { set_locked(JSON_PATH, std::move(json_path)); }
ConfigLoad HospitalConfig::load() const { return get_locked(load_); }
void HospitalConfig::set_load(ConfigLoad load) { set_locked(load_, std::move(load)); }
void HospitalConfig::set_file_text(std::optional<std::string> text) { set_locked(file_text_, std::move(text)); }

ConfigLoad initialize_config(HospitalConfig& config, const std::string& json_path, const Clock& clock,
                             const std::string& qr_image_path) {
  Json defaults = default_config();
  config.set_path(json_path);
  ConfigLoad load;
  std::error_code ec;
  if (!fs::exists(utf8_path(json_path), ec)) {
    write_defaults(json_path, defaults, "");
    load.kind = ConfigLoad::Kind::created;
  }
  FileReading reading = read_config_file(json_path);
  if (!reading.parsed) {
    load.problem = reading.problem;
    load.kind = ConfigLoad::Kind::unreadable;
    if (reading.readable) {
      // The clinic's edit goes aside whole before anything is written at its
      // path, so that fixing it is all it takes to get it back.
      const std::string aside = aside_path(json_path, clock.now());
      fs::rename(utf8_path(json_path), utf8_path(aside), ec);
      if (ec) {
        load.problem += ", and it could not be moved aside to " + aside + " (" + ec.message() + ")";
      } else {
        write_defaults(json_path, defaults, aside);
        load.kind = ConfigLoad::Kind::moved_aside;
        load.kept_as = aside;
      }
    }
  }
  config.set_img_base64(get_base64_image(qr_image_path));
  if (reading.parsed)
    config.set_file_text(std::move(reading.text));
  else if (load.kind == ConfigLoad::Kind::moved_aside)
    config.set_file_text(config_file_text(defaults));
  else
    config.set_file_text(std::nullopt);
  config.replace(reading.parsed ? std::move(*reading.parsed) : std::move(defaults));
  config.set_load(load);
  return load;
}

Json read_config_as_is(const std::string& json_path) {
  std::error_code ec;
  if (!fs::exists(utf8_path(json_path), ec)) return default_config();
  FileReading reading = read_config_file(json_path);
  if (!reading.parsed) throw Error("cannot use the configuration file " + json_path + ": " + reading.problem);
  return std::move(*reading.parsed);
}

ConfigLoad initialize_config(HospitalConfig& config, const std::string& json_path, const std::string& qr_image_path) {
  return initialize_config(config, json_path, SystemClock(), qr_image_path);
}

std::string get_base64_image(const std::string& path) {
  std::optional<std::string> bytes = read_file(path);
  return bytes ? base64_encode(*bytes) : "";
}

void HospitalConfig::change_and_write(const std::function<void()>& check,
                                      const std::function<void(Json& updated)>& change) {
  std::lock_guard guard(lock_);
  // A file that could not be used at start-up may hold the clinic's own
  // settings: it is left for someone to fix, never replaced.
  if (load_.kind == ConfigLoad::Kind::unreadable)
    throw Error("the configuration file " + JSON_PATH + " could not be used at start-up: " + load_.problem +
                "; it is kept as it is: fix or remove it and restart");
  check();

  // A file edited by hand since it was last read or written is changed as
  // it now is, so that the edit is not lost; one that does not read as a
  // configuration object is replaced by memory's, as it would be anyway.
  std::optional<Json> on_disk;
  if (file_text_) {
    FileReading now = read_config_file(JSON_PATH);
    if (now.readable && now.text != *file_text_ && now.parsed && now.parsed->is_object())
      on_disk = std::move(now.parsed);
  }
  if (!on_disk && !HOSPITAL_DATA.is_object()) throw Error("the hospital configuration is not an object");

  // Build the changed configuration aside, so that a value that cannot be
  // written leaves memory and file as they were.
  Json updated = on_disk ? std::move(*on_disk) : HOSPITAL_DATA;
  change(updated);
  std::string text = config_file_text(updated);

  // Memory takes the new values only once the file holds them: a file that
  // cannot be replaced (a full disk) leaves both as they were, so the slips
  // never show a name that the next start forgets.
  write_file_atomically(JSON_PATH, text);
  HOSPITAL_DATA = std::move(updated);
  file_text_ = std::move(text);
}

namespace {

// In the file a section's value stands two levels down (the whole, the
// section), and the file must stay readable at the next start.
constexpr std::size_t kMaxValueDepth = kMaxJsonDepth - 2;

// Adds `value`'s JSON text to `size`, refusing a value nested too deep for
// the file (`value_name`) or more text than one update may hold (`whole`).
void count_update(const std::string& value_name, const std::string& whole, const Json& value, std::size_t& size) {
  // The values are checked before they are copied: a copy, like the file's
  // writer, goes down every level of a value.
  if (json_depth(value) > kMaxValueDepth)
    throw Error(value_name + " nests deeper than " + std::to_string(kMaxValueDepth) + " levels");
  size += value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
  if (size > kMaxHospitalUpdateBytes)
    throw Error(whole + " are larger than " + std::to_string(kMaxHospitalUpdateBytes / 1024) + " KB of JSON text");
}

}  // namespace

void HospitalConfig::update_hospital(const Json& data) {
  auto check = [&] {
    if (!data.is_object()) throw Error("the hospital details are not an object");
    std::size_t update_size = 0;
    for (const char* key : {"hospital_name", "address", "mobile"}) {
      auto value = data.find(key);
      if (value != data.end())
        count_update(std::string("the hospital's ") + key, "the hospital details", *value, update_size);
    }
  };
  change_and_write(check, [&](Json& updated) {
    auto it = updated.find("hospital");
    if (it != updated.end() && !it->is_object())
      throw Error("the hospital configuration's hospital section is not an object");
    Json& hospital = it != updated.end() ? *it : updated["hospital"];
    if (it == updated.end()) hospital = Json::object();
    for (const char* key : {"hospital_name", "address", "mobile"}) {
      auto value = data.find(key);
      hospital[key] = value != data.end() ? *value : Json("");
    }
  });
}

void HospitalConfig::update_layout(const Json& layout) { replace_section("layout", layout, "the pad layout"); }

void HospitalConfig::update_desk(const Json& settings) { replace_section("desk", settings, "the desk settings"); }

void HospitalConfig::replace_section(const char* name, const Json& section, const std::string& what) {
  auto check = [&] {
    if (!section.is_object()) throw Error(what + " is not an object");
    std::size_t size = 0;
    count_update(what, "the values of " + what, section, size);
  };
  change_and_write(check, [&](Json& updated) { updated[name] = section; });
}

void check_desk_settings(const Json& settings) {
  if (!settings.is_object())
    throw Error(std::string("the desk settings must be an object, not ") + settings.type_name());
  auto after_save = settings.find("after_save");
  if (after_save != settings.end() && !(after_save->is_string() && (*after_save == "slip" || *after_save == "pad")))
    throw Error("the desk's after_save must be \"slip\" or \"pad\", not " + after_save->dump());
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

namespace {

PadSettings pad_settings_of(const Json* layout, const Json* hospital) {
  PadSettings s;
  s.positions = member_or(layout, "positions", Json::object());
  s.font_size = member_or(layout, "font_size", Json(14));
  s.offset = member_or(layout, "offset", Json::array({0, 0}));
  s.phidcode = member_or(hospital, "phidcode", Json("N/A"));
  return s;
}

}  // namespace

PadSettings read_pad_settings(const HospitalConfig& config) {
  return config.read(
      [](const Json& data) { return pad_settings_of(section_of(data, "layout"), section_of(data, "hospital")); });
}

PadSettings pad_settings_of_layout(const Json& layout) { return pad_settings_of(&layout, nullptr); }

ReportHeader read_report_header(const HospitalConfig& config) {
  return config.read([](const Json& data) { return header_of(section_of(data, "hospital")); });
}

}  // namespace velmora
