#pragma once
// The hospital configuration: the file Hospital_config.json, its in-memory
// copy HOSPITAL_DATA and the QR image text img_base64.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/json.h"

namespace velmora {

// How start-up found the configuration file.
struct ConfigLoad {
  enum class Kind {
    loaded,       // read and parsed: the file is the configuration
    created,      // nothing was there: the defaults were written
    moved_aside,  // read but no configuration: it now lies at kept_as, the
                  // defaults were written in its place
    unreadable,   // there but not readable (or not movable): left as it is,
                  // the defaults are used in memory and updates refuse to
                  // write
  };
  Kind kind = Kind::loaded;
  // What was wrong with the file, in words fit for the clinic's IT person;
  // empty for loaded and created.
  std::string problem;
  // moved_aside: the path the file was moved to; empty otherwise.
  std::string kept_as;
};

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

  // How initialize_config found the file.
  ConfigLoad load() const;
  void set_load(ConfigLoad load);

  // The file's content as initialize_config read it or wrote it (nothing
  // when it could not be read): an update tells a hand edit by it.
  void set_file_text(std::optional<std::string> text);

  // Sets hospital_name, address and mobile of the hospital section from
  // `data` (the empty text for a member it lacks) and rewrites the file.
  // Throws Error, with memory and file unchanged, when start-up left the
  // file as it was because it could not be used (ConfigLoad::Kind::
  // unreadable: it is never overwritten), when `data` or the configuration
  // cannot take the change (a value nesting deeper than the file may hold it,
  // kMaxJsonDepth - 2 levels, or values of more than kMaxHospitalUpdateBytes
  // of JSON text among them),
  // or when the file cannot be replaced (the old file stays whole).
  // When the file no longer holds what the program last read or wrote (an
  // edit by hand while it runs: a pad calibration, say) and reads as a
  // configuration object, the change is made to the file as it now is, and
  // memory takes the whole of it, its other members (layout, positions,
  // offset) included; otherwise to the configuration in memory.
  void update_hospital(const Json& data);

  // Replaces the layout section (the pad layout) with `layout`, an object,
  // and rewrites the file, under the same rules as update_hospital: memory
  // only once the file holds it, never over a file start-up could not use,
  // the same limits of depth and size. Whether pad printing can use the
  // layout is pad printing's to check first (check_pad_layout).
  void update_layout(const Json& layout);

  // Replaces the desk section (the desk's own choices, such as what opens
  // after a booking is saved) with `settings`, an object, and rewrites the
  // file under the same rules as update_hospital. Which values the desk can
  // use is the caller's to check first (check_desk_settings).
  void update_desk(const Json& settings);

 private:
  // A copy of `member`, or `member` replaced, under the lock.
  template <class T>
  T get_locked(const T& member) const {
    std::lock_guard guard(lock_);
    return member;
  }
  template <class T>
  void set_locked(T& member, T value) {
    std::lock_guard guard(lock_);
    member = std::move(value);
  }

  // Under the lock: refuses when start-up could not use the file, runs
  // `check` (which throws to refuse), applies `change` to a copy of the
  // configuration, writes the file and then takes the copy. Throws with
  // memory and file unchanged.
  void change_and_write(const std::function<void()>& check, const std::function<void(Json& updated)>& change);
  // Replaces the section `name` with `section`, an object, through
  // change_and_write; `what` names it in a refusal ("the pad layout").
  void replace_section(const char* name, const Json& section, const std::string& what);

  // The parsed configuration file, or the defaults when it could not be read.
  Json HOSPITAL_DATA = Json::object();
  // The file's content as the program last read or wrote it; nothing when
  // that is not known (nothing read yet, or the file could not be read).
  std::optional<std::string> file_text_;
  std::string img_base64_;
  std::string JSON_PATH;
  ConfigLoad load_;
  // Guards HOSPITAL_DATA, JSON_PATH and load_. Never held together with the
  // store lock.
  mutable std::mutex lock_;
};

// The most JSON text (compact, as the page sends it) that one update's
// values may hold together: far beyond any hospital's name, address and
// phone numbers, and small enough that the file stays quick to read.
inline constexpr std::size_t kMaxHospitalUpdateBytes = 64 * 1024;

// Refuses (throws Error) desk settings the desk cannot use: not an object,
// or an "after_save" that is neither "slip" nor "pad". Other members are
// kept as given.
void check_desk_settings(const Json& settings);

// The default configuration, members in their order.
Json default_config();

// The configuration file's text for `value`: four-blank indentation, one
// member or element per line, ASCII only (\uXXXX escapes, surrogate pairs
// beyond U+FFFF), no final line break; floats as shortest round-trip
// decimals. Throws for a text that is not UTF-8 or a number that is not
// finite, which the file cannot hold.
std::string config_file_text(const Json& value);

// The QR image's file name, relative to the working folder at start-up.
inline constexpr const char* QR_IMAGE_FILE = "live-track-qr-code.png";

// Start-up step: loads the configuration file at `json_path` into
// HOSPITAL_DATA, reads the QR image at `qr_image_path` into img_base64 and
// answers how the file was found (also kept in `config`).
// - Nothing there: the defaults are written to it and used.
// - A file that was read but is not the configuration (not UTF-8, a
//   byte-order mark, not JSON, JSON nested deeper than kMaxJsonDepth
//   levels) is moved aside, byte for byte, to
//   "<json_path>.unreadable-YYYY-MM-DD HHMMSS" (the local time of `clock`;
//   "-2", "-3"... when that name is taken), then the defaults are written in
//   its place and used. A hand-edited file is never overwritten.
// - Something there that cannot be opened or read (no permission, locked, a
//   folder), or a file that cannot be moved aside: it is left as it is, the
//   defaults are used in memory, and every update refuses to write.
// Throws StartupError when the defaults cannot be written.
ConfigLoad initialize_config(HospitalConfig& config, const std::string& json_path, const Clock& clock,
                             const std::string& qr_image_path = QR_IMAGE_FILE);
// The same with the system clock.
ConfigLoad initialize_config(HospitalConfig& config, const std::string& json_path,
                             const std::string& qr_image_path = QR_IMAGE_FILE);

// The configuration in the file at `json_path` for a program beside the
// desk's, which changes nothing: the defaults when there is no file. Throws
// Error saying why when the file cannot be used.
Json read_config_as_is(const std::string& json_path);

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
  Json offset;     // fallback [0, 0]: millimetres added to every position
};
// Throws Error when the configuration, its `layout` or its `hospital` is
// not an object.
PadSettings read_pad_settings(const HospitalConfig& config);
// The same for a layout section on its own (phidcode: its fallback).
PadSettings pad_settings_of_layout(const Json& layout);

using ReportHeader = HospitalHeader;
// Throws Error when the configuration or its `hospital` is not an object.
ReportHeader read_report_header(const HospitalConfig& config);

}  // namespace velmora
