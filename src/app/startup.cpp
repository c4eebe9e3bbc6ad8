#include "app/startup.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/desk_status.h"
#include "app/storage.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "common/paths.h"
#include "store/backup.h"
#include "store/open/open_register.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// What the clinic's IT person is told about a configuration file that could
// not be used, or the empty text when it was fine.
std::string configuration_notice(const std::string& json_path, const ConfigLoad& load) {
  const std::string start = "the configuration file " + json_path + " could not be used: " + load.problem;
  switch (load.kind) {
    case ConfigLoad::Kind::loaded:
    case ConfigLoad::Kind::created: return "";
    case ConfigLoad::Kind::moved_aside:
      return start + "; it is kept as " + load.kept_as +
             " and the default configuration was written in its place: fix that file, put it back and restart";
    case ConfigLoad::Kind::unreadable:
      return start + "; it is kept as it is, the default configuration is in use and the hospital details cannot " +
             "be saved: fix or remove it and restart";
  }
  return "";
}

// Says once, on `notices` and in the status file, what was wrong with the
// configuration file; clears an earlier start's note when it is fine. The
// status file is only a report: failing to write it does not stop the desk.
void report_configuration(const std::string& json_path, const ConfigLoad& load, const Clock& clock,
                          std::ostream& notices) {
  const std::string storage_dir = path_utf8(utf8_path(json_path).parent_path());
  const std::string time = format_time(clock.now(), "%Y-%m-%d %H:%M:%S");
  std::string notice = configuration_notice(json_path, load);
  try {
    if (notice.empty()) {
      clear_desk_status_problem(storage_dir, "configuration", time);
      return;
    }
    for (char& c : notice)
      if (c == '\n' || c == '\r') c = ' ';
    notices << "velmora: " << notice << '\n' << std::flush;
    record_desk_status(
        storage_dir, "configuration",
        {{"time", time}, {"problem", notice}, {"kept_as", load.kept_as.empty() ? Json(nullptr) : Json(load.kept_as)}});
  } catch (const std::exception&) {
    // Nowhere else to say it; the line above has been printed.
  }
}

// A first start makes an empty register. A register that is missing or
// empty while the backups hold bookings was lost (removed, or replaced by an
// empty file): an empty register in its place would take new bookings apart
// from the old ones, and its backups would rotate the good copies away.
// Start-up ends instead and says how to get the bookings back.
void refuse_lost_register(const std::string& db_path) {
  std::error_code ec;
  const auto status = fs::status(utf8_path(db_path), ec);
  const bool missing = !fs::exists(status);
  if (!missing && !(fs::is_regular_file(status) && fs::file_size(utf8_path(db_path), ec) == 0 && !ec)) return;
  const std::string storage_dir = path_utf8(utf8_path(db_path).parent_path());
  const std::optional<GoodBackup> backup = newest_backup_with_bookings(backups_dir(storage_dir));
  if (!backup) return;
  throw StartupError("the register " + db_path + (missing ? " is missing" : " is empty") +
                     ", but the backups hold bookings: the newest sound backup is " + backup->path + " with " +
                     std::to_string(backup->bookings) + " bookings. To put it back, run: velmora-register restore \"" +
                     backup->path + "\" (then start the desk again). The desk does not start a new register "
                     "while its backups hold bookings");
}

void run_core_steps(CoreState& state, const Clock& clock, std::ostream& notices) {
  // The register, the configuration and the backups hold patient data.
  keep_new_files_private();
  // The storage folder (resolved once for each file) and the two paths.
  state.paths = resolve_storage_paths();
  // A folder made earlier is left as it is; it is said when other accounts
  // may look into it.
  const std::string storage_dir = path_utf8(utf8_path(state.paths.DB_PATH).parent_path());
  if (const std::optional<unsigned> mode = shared_folder_mode(storage_dir)) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", *mode);
    notices << "velmora: the storage folder " << storage_dir << " (mode " << octal
            << ") can be read by other accounts of this computer; it holds patient data: chmod 700 it\n"
            << std::flush;
  }
  // An empty configuration and QR image until they are loaded.
  state.config.replace(Json::object());
  state.config.set_img_base64("");
  // The hospital configuration and the QR image.
  const ConfigLoad load =
      initialize_config(state.config, state.paths.JSON_PATH, clock, find_qr_image(executable_dir()));
  report_configuration(state.paths.JSON_PATH, load, clock, notices);
  // What killed writes of earlier runs (or of the register tool) left.
  remove_stale_temporaries(storage_dir);
  remove_stale_temporaries(backups_dir(storage_dir));
  // The booking store: the desk's own file, or the shared register its
  // settings name (never both, so that one register is never split).
  const std::string settings_path = path_utf8(utf8_path(storage_dir) / kRegisterSettingsFile);
  RegisterSettings settings;
  try {
    settings = read_register_settings(settings_path);
  } catch (const Error& e) {
    throw StartupError(e.what());
  }
  if (settings.engine == RegisterSettings::Engine::kSqlite) refuse_lost_register(state.paths.DB_PATH);
  OpenRegister opened = open_register(settings, state.paths.DB_PATH);
  state.opened = std::move(opened.bookings);
  state.store = opened.own_file;
  state.shared_server = opened.server;
  if (opened.write_problem) {
    state.register_unwritable = "the register " + state.paths.DB_PATH + " cannot be written (" + *opened.write_problem +
                                "): patients can be looked up, but no booking can be saved until the file and " +
                                "its folder can be written";
    notices << "velmora: " << state.register_unwritable << '\n' << std::flush;
  }
}

}  // namespace

void start_core(CoreState& state, const Clock& clock, std::ostream& notices) {
  let_writes_beyond_size_limit_fail();
  try {
    run_core_steps(state, clock, notices);
  } catch (const StartupError&) {
    throw;
  } catch (const std::exception& e) {
    // Whatever else a step ran into still ends start-up with one clear line.
    throw StartupError(std::string("start-up failed: ") + e.what());
  }
}

void start_core(CoreState& state) { start_core(state, SystemClock(), std::cerr); }

void note_startup_outcome(const std::string& storage_dir, const Clock& clock, const std::string& problem) {
  const std::string time = format_time(clock.now(), "%Y-%m-%d %H:%M:%S");
  try {
    if (problem.empty())
      clear_desk_status_problem(storage_dir, "startup", time);
    else
      record_desk_status(storage_dir, "startup", {{"time", time}, {"problem", problem}});
  } catch (const std::exception&) {
    // A folder that cannot be written: the sentence is on standard error
    // and in the message box.
  }
}

}  // namespace velmora
