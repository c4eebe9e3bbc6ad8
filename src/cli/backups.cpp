// The register's backups: list, back up now, verify and restore.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/desk_status.h"
#include "app/instance_lock.h"
#include "app/storage.h"
#include "cli/command.h"
#include "common/files.h"
#include "common/native_path.h"
#include "store/backup.h"

namespace velmora::cli {
namespace fs = std::filesystem;

namespace {

std::string size_text(std::uintmax_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  return buf;
}

std::string note_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  return v.dump();
}

}  // namespace

void list(Context& c) {
  const std::string storage = get_app_storage_dir();
  remove_leftovers(storage);
  const std::string folder = backups_dir(storage);
  struct Copy {
    LocalTime time;
    std::string name;
    std::uintmax_t size;
  };
  std::vector<Copy> copies;
  std::error_code ec;
  if (fs::is_directory(utf8_path(folder), ec)) {
    for (fs::directory_iterator it(utf8_path(folder), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;
      if (!it->is_regular_file(entry_ec)) continue;
      const std::string name = path_utf8(it->path().filename());
      std::optional<LocalTime> t = automatic_backup_time(name);
      if (!t) t = before_restore_time(name);
      if (t) copies.push_back({*t, name, it->file_size(entry_ec)});
    }
    if (ec) fail("cannot read the backups folder " + folder + ": " + ec.message());
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    const long long ta = local_seconds(a.time), tb = local_seconds(b.time);
    return ta != tb ? ta > tb : a.name < b.name;
  });

  c.out << "Backups in " << folder << ":\n";
  if (copies.empty()) c.out << "  none yet\n";
  for (const Copy& copy : copies) {
    const std::optional<long long> bookings = count_register_bookings(path_utf8(utf8_path(folder) / copy.name));
    char line[96];
    std::snprintf(line, sizeof line, "  %s  %10s  %10s  ", format_time(copy.time, "%Y-%m-%d %H:%M:%S").c_str(),
                  size_text(copy.size).c_str(),
                  bookings ? (std::to_string(*bookings) + " bookings").c_str() : "unreadable");
    c.out << line << copy.name << "\n";
  }

  const Json status = read_desk_status(storage);
  c.out << "\nThe desk's last notes (" << desk_status_file(storage) << "):\n";
  if (status.empty()) c.out << "  none yet\n";
  for (const auto& [topic, note] : status.items()) {
    c.out << "  " << topic << "\n";
    if (!note.is_object()) {
      c.out << "    " << note_value(note) << "\n";
      continue;
    }
    for (const auto& [key, value] : note.items()) {
      if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) continue;
      c.out << "    " << key << ": " << note_value(value) << "\n";
    }
  }
}

void backup(Context& c) {
  refuse_when_shared("backup");
  const std::string storage = get_app_storage_dir();
  remove_leftovers(storage);
  const StoragePaths paths = resolve_storage_paths();
  std::error_code ec;
  if (!fs::exists(utf8_path(paths.DB_PATH), ec)) fail("there is no register at " + paths.DB_PATH);
  // A read-only connection of its own: the desk may be booking meanwhile;
  // a booking it commits during the copy makes SQLite start the copy again,
  // so the copy goes as fast as it can. No pause between steps: a desk that
  // waits to commit holds the file lock that keeps the next step out.
  CopySettings settings;
  settings.pause = std::chrono::milliseconds(0);
  const BackupResult result =
      back_up_register_file(paths.DB_PATH, paths.JSON_PATH, backups_dir(storage), c.clock.now(), settings);
  c.out << "Backed up " << result.bookings << " bookings to " << result.db_file << "\n";
  if (!result.config_file.empty()) c.out << "and the configuration to " << result.config_file << "\n";
}

namespace {

// A register the desk works on: sound, with a bookings table of any make.
bool usable(const RegisterCheck& check) {
  return check.problem == RegisterCheck::Problem::kNone || check.problem == RegisterCheck::Problem::kOtherTable;
}

}  // namespace

void verify(Context& c) {
  const std::string& file = c.args[0];
  const RegisterCheck check = check_register(file);
  if (!usable(check)) fail(check.message);
  c.out << file << ": a sound Velmora register with " << check.bookings << " bookings\n";
  if (check.problem == RegisterCheck::Problem::kOtherTable)
    c.out << "(Not of the program's make, though the desk works on it: " << check.message << ".)\n";
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine == RegisterSettings::Engine::kPostgres)
    c.out << "(This desk's register is the shared register at " << settings.server
          << ", not a file: restore and the backups do not apply to it.)\n";
}

namespace {

// A byte copy of the file `from` at `to`, whole or not at all.
void copy_bytes(const std::string& from, const std::string& to) {
  const std::string tmp = temporary_sibling(to);
  std::error_code ec;
  fs::copy_file(utf8_path(from), utf8_path(tmp), fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(utf8_path(tmp), ec);
    fail("cannot copy " + from + " to " + to + ": " + ec.message());
  }
  try {
    commit_file(tmp, to);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

}  // namespace

void restore(Context& c) {
  refuse_when_shared("restore");
  const std::string& file = c.args[0];
  const std::string storage = get_app_storage_dir();
  const StoragePaths paths = resolve_storage_paths();
  // Held until the restore is done: the desk program does not start on a
  // register that is being replaced.
  const std::unique_ptr<InstanceLock> lock = InstanceLock::try_acquire(storage);
  if (!lock) fail("the desk program is running on " + storage + ": close it first, then restore");
  remove_leftovers(storage);

  const RegisterCheck backup = check_register(file);
  if (!usable(backup)) fail("cannot restore: " + backup.message);
  std::error_code ec;
  if (fs::equivalent(utf8_path(file), utf8_path(paths.DB_PATH), ec)) fail("cannot restore: " + file + " is the register itself");

  const std::string folder = backups_dir(storage);
  fs::create_directories(utf8_path(folder), ec);
  if (ec) fail("cannot create the backups folder " + folder + ": " + ec.message());
  // A name of its own: a second restore in the same second keeps its copy
  // beside the first one's.
  const std::string kept = unused_before_restore_path(folder, c.clock.now());

  // The register as it is now is kept first. Read-write: no desk runs, so
  // an unfinished write a stopped desk left behind is completed, as the desk
  // would on its next start.
  using Problem = RegisterCheck::Problem;
  const RegisterCheck current = check_register(paths.DB_PATH, Access::kReadWrite);
  std::string kept_note;
  bool moved_aside = false;  // the damaged register itself is at `kept`
  switch (current.problem) {
    case Problem::kMissing: kept_note = "There was no register to keep."; break;
    case Problem::kNone:
    case Problem::kNoTable:
    case Problem::kOtherTable:
      copy_register_file(paths.DB_PATH, kept, Access::kReadWrite);
      kept_note = "The register as it was is kept in " + kept;
      break;
    case Problem::kNotSqlite:
    case Problem::kDamaged: {
      // SQLite cannot copy what it cannot read: the damaged file is kept as
      // it is, and the restore writes a new register in its place.
      copy_bytes(paths.DB_PATH, kept);
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        fs::remove(utf8_path(paths.DB_PATH + suffix), ec);
        if (ec) fail("cannot remove the damaged register " + paths.DB_PATH + suffix + ": " + ec.message());
      }
      moved_aside = true;
      kept_note = "The damaged register (" + current.message + ") is kept as it was in " + kept;
      break;
    }
    case Problem::kUnreadable: fail("cannot restore: " + current.message);
  }

  long long bookings = 0;
  try {
    bookings = restore_register(file, paths.DB_PATH);
  } catch (const std::exception& e) {
    // The register is as it was (the replacement is one transaction of it),
    // so the copy kept of it goes; a damaged register taken away goes back.
    std::string outcome = "the register is as it was";
    if (moved_aside) {
      fs::remove(utf8_path(paths.DB_PATH + "-journal"), ec);
      fs::rename(utf8_path(kept), utf8_path(paths.DB_PATH), ec);
      if (ec) outcome = "the damaged register is kept in " + kept;
    } else if (current.problem != Problem::kMissing) {
      fs::remove(utf8_path(kept), ec);
    } else {
      for (const char* suffix : {"", "-journal"}) fs::remove(utf8_path(paths.DB_PATH + suffix), ec);
      outcome = "there is still no register";
    }
    fail(std::string("cannot restore: ") + e.what() + "; " + outcome);
  }
  c.out << "Restored " << bookings << " bookings from " << file << " into " << paths.DB_PATH << "\n"
        << kept_note << "\n";
}

}  // namespace velmora::cli
