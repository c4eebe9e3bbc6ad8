#include "app/register_tool.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/desk_status.h"
#include "app/instance_lock.h"
#include "app/storage.h"
#include "common/files.h"
#include "common/native_path.h"
#include "config/hospital_config.h"
#include "printouts/pad/pad.h"
#include "printouts/pad/print_device.h"
#include "store/backup.h"
#include "store/pg/migration.h"
#include "store/pg/pg_register.h"
#include "store/pg/pg_settings.h"
#include "store/file_writes.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

// Starts each error line and appears in the usage text and hints, whatever name the program was
// started by.
constexpr const char* kProgram = "velmora-register";

// A command that cannot be done: `status` 1 when it failed, 2 when it was
// given wrongly.
struct Failure {
  int status;
  std::string message;
};

// Failure does not derive from std::exception, so one thrown inside a try block passes a handler
// for std::exception and reaches run_tool with its status intact.
[[noreturn]] void fail(std::string message) { throw Failure{1, std::move(message)}; }
// With "no command given" the user reads "velmora-register: no command given (see velmora-register
// --help)" and the exit status is 2.
[[noreturn]] void misused(std::string message) {
  throw Failure{2, std::move(message) + " (see " + kProgram + " --help)"};
}

struct Context {
  const std::vector<std::string>& args;  // after the command's name, without its option
  std::ostream& out;
  std::ostream& err;
  const Clock& clock;
  pad::PrintSystem* printers;  // null: the platform's
  bool force = false;          // the command's option was given
};

struct Command {
  const char* name;
  const char* synopsis;  // the command with its arguments
  const char* summary;   // one line for the overview
  const char* help;      // what `<command> --help` adds
  std::size_t arguments;
  void (*run)(Context&);
  const char* option = nullptr;  // a flag the command takes anywhere among its arguments ("--force")
};

// --- the shared register

// The storage folder's register settings (Register.json).
RegisterSettings desk_register_settings() {
  try {
    // Paths are held as UTF-8 text and go through utf8_path, because std::filesystem on Windows
    // would read a plain std::string in the system's code page.
    return read_register_settings(path_utf8(utf8_path(get_app_storage_dir()) / kRegisterSettingsFile));
  } catch (const Error& e) {
    fail(e.what());
  }
}

// The program's own copies are of a desk's own file: a shared register is
// backed up on its server.
void refuse_when_shared(const char* command) {
  const RegisterSettings settings = desk_register_settings();
  // Any other engine means the desk's own file, and the command goes on. The callers ask this
  // before they look for the register or take the lock, so a refusal comes before anything is
  // touched.
  if (settings.engine != RegisterSettings::Engine::kPostgres) return;
  fail(std::string(command) + ": this desk's register is the shared register at " + settings.server +
       " (see Register.json in " + get_app_storage_dir() +
       "): back it up on the server with pg_dump; the program's own backups are for a desk's own register file");
}

void check(Context& c) {
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine != RegisterSettings::Engine::kPostgres) {
    const StoragePaths paths = resolve_storage_paths();
    const std::optional<long long> n = count_register_bookings(paths.DB_PATH);
    c.out << "This desk's register is its own file " << paths.DB_PATH << " (no Register.json naming a server)";
    if (n) c.out << ": " << *n << " bookings";
    c.out << "\n";
    return;
  }
  PgRegister shared(settings);
  try {
    shared.prepare();
    const long long n = shared.count_bookings();
    c.out << "The shared register at " << settings.server << " answers: its tables are ready and it holds " << n
          << " bookings\n";
    if (const std::optional<std::string> advice = shared.name_search_advice()) c.out << *advice << "\n";
  } catch (const Error& e) {
    fail(e.what());
  }
}

void migrate(Context& c) {
  // run_tool has made sure of four arguments, so index 3 exists. The flags have fixed places:
  // "--desk NAME --to SETTINGS" is refused with status 2.
  if (c.args[0] != "--to" || c.args[2] != "--desk") misused("migrate: migrate --to SETTINGS --desk NAME");
  const std::string& settings_file = c.args[1];
  const std::string& desk = c.args[3];
  RegisterSettings to;
  try {
    to = read_register_settings(settings_file);
  } catch (const Error& e) {
    fail(e.what());
  }
  // Settled before the lock is taken and anything is copied: settings for a desk's own file name
  // no server to copy to.
  if (to.engine != RegisterSettings::Engine::kPostgres)
    fail(settings_file + " does not name a shared register (\"engine\": \"postgresql\")");
  const std::string storage = get_app_storage_dir();
  const StoragePaths paths = resolve_storage_paths();
  std::error_code ec;
  // With ec, exists does not throw: a path that cannot be looked at counts as no register and gets
  // the same message.
  if (!fs::exists(utf8_path(paths.DB_PATH), ec)) fail("there is no register at " + paths.DB_PATH);
  // Held until the move is done: no booking is made on the file meanwhile.
  const std::unique_ptr<InstanceLock> lock = InstanceLock::try_acquire(storage);
  if (!lock) fail("the desk program is running on " + storage + ": close it first, then migrate");

  // The steps after this one report the move and install the settings. A failure in them does not
  // take the copied bookings back out of the shared register.
  const MoveReport report = move_register_in(paths.DB_PATH, to, desk);
  c.out << "Copied " << report.bookings << " bookings of " << report.patients << " patients from " << paths.DB_PATH
        << " into the shared register at " << report.server << " as desk \"" << desk << "\".\n";
  if (report.kept_phids || report.patients == 0) {
    c.out << "The shared register was empty: every PHID is kept as it was.\n";
  } else {
    c.out << "The shared register already held bookings, so every patient of this desk has a new PHID: "
          << report.first_new << " to " << report.last_new << ", in the order they were first booked. \""
          << kProgram << " moved OLD --desk " << desk << "\" answers a patient's new number.\n";
  }
  // The desk books on the shared register from now on; its file stays as it
  // was, unused.
  const std::string installed = path_utf8(utf8_path(storage) / kRegisterSettingsFile);
  // The existence test comes first because equivalent needs both files to be there. When SETTINGS
  // already is the installed Register.json, by whatever path it was given, there is nothing to
  // write.
  if (!fs::exists(utf8_path(installed), ec) || !fs::equivalent(utf8_path(settings_file), utf8_path(installed), ec)) {
    // The settings go in only after the move. Installed earlier, they would leave the desk pointed
    // at a register without its bookings if the move failed.
    const std::optional<std::string> content = read_file(settings_file);
    if (!content) fail("cannot read " + settings_file + " again to put it in " + installed);
    try {
      write_file_atomically(installed, *content);
    } catch (const std::exception& e) {
      fail(std::string("the register was copied, but the desk is not pointed at it yet: ") + e.what());
    }
  }
  c.out << "This desk now uses the shared register (" << installed << "); " << paths.DB_PATH
        << " is no longer used.\n";
}

void moved(Context& c) {
  // The old number stands before the flag: "moved 17 --desk North" arrives as 17, --desk and
  // North.
  if (c.args[1] != "--desk") misused("moved: moved OLD --desk NAME");
  const std::string& old = c.args[0];
  const std::string& desk = c.args[2];
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine != RegisterSettings::Engine::kPostgres)
    fail("this desk's register is its own file: there is no shared register to ask (see Register.json)");
  MovedPhid answer;
  try {
    // The number is passed as a JSON string, the text as it was typed, even when it is all digits.
    answer = moved_phid(settings, desk, Json(old));
  } catch (const Error& e) {
    fail(e.what());
  }
  // An unknown desk is told apart from an unknown patient, since a misspelt desk name would
  // otherwise look like a patient who was never there. With the desks North and South moved in,
  // the message ends in (moved in: "North", "South").
  if (!answer.desk_known) {
    std::string known;
    for (const auto& d : answer.desks) known += (known.empty() ? "" : ", ") + ("\"" + d + "\"");
    fail("no desk \"" + desk + "\" was moved into the shared register at " + settings.server +
         (known.empty() ? " (none was)" : " (moved in: " + known + ")"));
  }
  if (answer.kept) {
    // A desk that kept its PHIDs has no new number to give, so the old one is confirmed, but only
    // when a patient had it.
    if (!answer.now) fail("desk \"" + desk + "\" kept its PHIDs, and none of its patients had PHID " + old);
    // dump would put quotes round a PHID held as text, so text is printed as it is.
    c.out << "PHID " << old << " of desk \"" << desk << "\" is still "
          << (answer.now->is_string() ? answer.now->get<std::string>() : answer.now->dump()) << "\n";
    return;
  }
  if (!answer.now) fail("desk \"" + desk + "\" had no patient with PHID " + old);
  c.out << "PHID " << old << " of desk \"" << desk << "\" is now " << answer.now->dump() << "\n";
}

// What killed writes left in the storage folder and its backups folder
// (never a file that a running desk or tool is still writing).
void remove_leftovers(const std::string& storage) {
  remove_stale_temporaries(storage);
  remove_stale_temporaries(backups_dir(storage));
}

// --- list

std::string size_text(std::uintmax_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1536 bytes become "1.5 KB", while 1023 stay "1023 B". The second condition stops at the last
  // unit, so 2048 TB prints as "2048.0 TB" instead of reading past the table.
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

// Text comes back without the quotes that dump would add, and true and false as yes and no.
// Everything else stays JSON: 12 gives 12 and [1,2] gives [1,2].
std::string note_value(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  return v.dump();
}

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

// --- backup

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

// --- verify

// A register the desk works on: sound, with a bookings table of any make.
bool usable(const RegisterCheck& check) {
  return check.problem == RegisterCheck::Problem::kNone || check.problem == RegisterCheck::Problem::kOtherTable;
}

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

// --- restore

// A byte copy of the file `from` at `to`, whole or not at all.
void copy_bytes(const std::string& from, const std::string& to) {
  // The bytes go to a temporary file first and commit_file puts it in place, so a copy that breaks
  // off, on a full disk for instance, leaves no half file under the name `to`.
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

// --- export

// `field` as RFC 4180 writes it: in double quotes, with each double quote
// doubled, when it holds a comma, a double quote, CR or LF.
void append_field(std::string& line, const char* data, std::size_t size) {
  const std::string_view field(data, size);
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  // The field say "hi" comes out as "say ""hi""".
  line += '"';
  for (char ch : field) {
    if (ch == '"') line += '"';
    line += ch;
  }
  line += '"';
}

// Where an export's CSV goes: a stream (standard output for "-", or a
// device, pipe or socket named by a path) is written as it is, never
// replaced; any other path is a file, written whole under a temporary name
// and then put in place.
bool csv_target_is_stream(const std::string& path) {
  if (path == "-") return true;
  std::error_code ec;
  const fs::file_status status = fs::status(utf8_path(path), ec);
  return fs::is_character_file(status) || fs::is_fifo(status) || fs::is_socket(status);
}

// Whether `path` names the same file as `other`: the same file when both
// exist, the same place otherwise.
bool same_place(const std::string& path, const std::string& other) {
  std::error_code ec;
  if (fs::equivalent(utf8_path(path), utf8_path(other), ec)) return true;
  const fs::path a = fs::weakly_canonical(utf8_path(path), ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(utf8_path(other), ec);
  return !ec && a == b;
}

// Whether `path` lies inside the folder `folder` (at any depth).
bool inside_folder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(utf8_path(folder), ec);
  if (ec) return false;
  for (fs::path p = fs::weakly_canonical(utf8_path(path), ec).parent_path(); !ec && !p.empty();
       p = p.parent_path()) {
    if (p == dir) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

// Refuses an export over a file the desk needs, even with --force: the
// register and its journal files, the configuration and register settings,
// and anything in the Backups folder; and over any other existing file
// unless `force`.
void check_csv_target(const std::string& file, const StoragePaths& paths, bool force) {
  const std::string storage = path_utf8(utf8_path(paths.DB_PATH).parent_path());
  const std::string settings = path_utf8(utf8_path(storage) / kRegisterSettingsFile);
  for (const std::string& own : {paths.DB_PATH, paths.DB_PATH + "-journal", paths.DB_PATH + "-wal",
                                 paths.DB_PATH + "-shm", paths.JSON_PATH, settings, InstanceLock::lock_file(storage)})
    if (same_place(file, own)) fail("export: " + file + " is the desk's own file " + own + ": never written over");
  if (same_place(file, backups_dir(storage)) || inside_folder(file, backups_dir(storage)))
    fail("export: " + file + " is in the backups folder " + backups_dir(storage) + ": never written over");
  if (csv_target_is_stream(file)) return;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(utf8_path(file), ec);
  if (!fs::exists(status)) return;
  if (fs::is_directory(fs::status(utf8_path(file), ec))) fail("export: " + file + " is a folder");
  if (fs::is_block_file(fs::status(utf8_path(file), ec))) fail("export: " + file + " is a disk device");
  if (!force)
    fail("export: " + file + " exists already: give --force to replace it, or name a new file");
}

// The CSV being written: to a stream as it goes, or to a file that takes its
// place only once it is whole.
class CsvOutput {
 public:
  CsvOutput(std::string path, std::ostream& standard_output) : path_(std::move(path)) {
    if (path_ == "-") {
      stdout_ = &standard_output;
      return;
    }
    if (!csv_target_is_stream(path_)) tmp_ = temporary_sibling(path_);
    f_ = open_file(tmp_.empty() ? path_ : tmp_, "wb");
    if (!f_) fail("cannot create " + path_ + ": " + std::strerror(errno));
    // A file starts with UTF-8's byte-order mark: without it Excel on Windows
    // reads the file in the ANSI code page and garbles every name outside it.
    // A stream (a device or pipe) gets none: its reader takes the text as it comes.
    if (!tmp_.empty()) write("\xEF\xBB\xBF");
  }
  ~CsvOutput() {
    if (f_) std::fclose(f_);
    if (!done_ && !tmp_.empty()) {
      std::error_code ec;
      fs::remove(utf8_path(tmp_), ec);
    }
  }
  CsvOutput(const CsvOutput&) = delete;
  CsvOutput& operator=(const CsvOutput&) = delete;

  bool is_stream() const { return tmp_.empty(); }

  void write(const std::string& text) {
    if (stdout_) {
      if (!stdout_->write(text.data(), static_cast<std::streamsize>(text.size())))
        fail("cannot write to standard output");
      return;
    }
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size())
      fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  void finish() {
    if (stdout_) {
      if (!stdout_->flush()) fail("cannot write to standard output");
      done_ = true;
      return;
    }
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) fail("cannot write " + path_ + ": " + std::strerror(errno));
    if (!tmp_.empty()) {
      try {
        commit_file(tmp_, path_);
      } catch (const std::exception& e) {
        fail(e.what());
      }
    }
    done_ = true;
  }

 private:
  std::string path_, tmp_;  // tmp_ empty: written as a stream
  std::ostream* stdout_ = nullptr;
  std::FILE* f_ = nullptr;
  bool done_ = false;
};

void export_csv(Context& c) {
  if (c.args[0] != "--csv") misused("export: the format comes first: export --csv FILE");
  refuse_when_shared("export");
  const std::string& file = c.args[1];
  const StoragePaths paths = resolve_storage_paths();
  remove_leftovers(path_utf8(utf8_path(paths.DB_PATH).parent_path()));
  std::error_code ec;
  if (!fs::exists(utf8_path(paths.DB_PATH), ec)) fail("there is no register at " + paths.DB_PATH);

  sqlite3* db = nullptr;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(nullptr, sqlite3_close_v2);
  int rc = sqlite3_open_v2(paths.DB_PATH.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  closer.reset(db);
  auto sqlite_failure = [&](const std::string& what) { fail(what + ": " + sqlite3_errmsg(db)); };
  if (rc != SQLITE_OK) sqlite_failure("cannot open the register " + paths.DB_PATH);
  sqlite3_busy_timeout(db, 5000);
  // The rows in chunks, each read on its own: the desk's bookings wait for
  // one chunk at most, never for the whole export. Rows are only added and
  // corrected, never removed, so each booking is written once; one saved
  // meanwhile is in the export when its uhid comes after the chunk read.
  // By rowid, which is uhid on the program's own table: a table of another
  // make (one the desk works on all the same) is read in its own order too.
  // Column 0 is the rowid, which is not written. A register that keeps the
  // desk's ledger adds each booking's payment mode and booking time after
  // the bookings' own columns.
  sqlite3_stmt* st = nullptr;
  const char* const query =
      sqlite3_table_column_metadata(db, nullptr, "booking_payments", "booked_at", nullptr, nullptr, nullptr, nullptr,
                                    nullptr) == SQLITE_OK
          ? "SELECT b.rowid, b.*, p.pay_mode, p.booked_at FROM bookings b "
            "LEFT JOIN booking_payments p ON p.uhid = b.rowid WHERE b.rowid > ? ORDER BY b.rowid LIMIT 2000"
          : "SELECT rowid, * FROM bookings WHERE rowid > ? ORDER BY rowid LIMIT 2000";
  if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) != SQLITE_OK)
    sqlite_failure("cannot read the register " + paths.DB_PATH);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
  const int columns = sqlite3_column_count(st);

  check_csv_target(file, paths, c.force);
  CsvOutput out(file, c.out);
  std::string text;
  for (int i = 1; i < columns; ++i) {
    if (i > 1) text += ',';
    const char* name = sqlite3_column_name(st, i);
    append_field(text, name, std::strlen(name));
  }
  text += "\r\n";
  long long last = 0, rows = 0;
  bool more = true;
  while (more) {
    more = false;
    sqlite3_bind_int64(st, 1, last);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      more = true;
      ++rows;
      last = sqlite3_column_int64(st, 0);
      for (int i = 1; i < columns; ++i) {
        if (i > 1) text += ',';
        if (sqlite3_column_type(st, i) == SQLITE_NULL) continue;
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        append_field(text, value, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      }
      text += "\r\n";
    }
    if (rc != SQLITE_DONE) sqlite_failure("cannot read the register " + paths.DB_PATH);
    sqlite3_reset(st);
    out.write(text);
    text.clear();
  }
  out.finish();
  // Written as a stream, the CSV may be what standard output carries.
  (out.is_stream() ? c.err : c.out) << "Wrote " << rows << " bookings to " << (file == "-" ? "standard output" : file)
                                    << "\n";
}

// --- pad-calibration

void pad_calibration(Context& c) {
  const StoragePaths paths = resolve_storage_paths();
  HospitalConfig config;
  config.replace(read_config_as_is(paths.JSON_PATH));
  // Owns the platform's print system for the whole call, as `printers` only refers to it. None is
  // made when the caller brought one.
  std::unique_ptr<pad::PrintSystem> platform;
  if (!c.printers) platform = pad::make_platform_print_system();
  pad::PrintSystem& printers = c.printers ? *c.printers : *platform;
  print_calibration(config, printers);
  c.out << "Printed the pad calibration page on the default printer, with the layout of " << paths.JSON_PATH << "\n";
}

const Command kCommands[] = {
    {"list", "list", "the backups, with their date, size and bookings, and the desk's last notes",
     "Lists the copies of the register in the Backups folder of the storage folder, newest first: the automatic\n"
     "copies and those a restore kept, each with the date and time it was made, its size and its bookings. Then\n"
     "the notes the desk program keeps there: its last backup and whether it worked, and a configuration file it\n"
     "could not use.\n",
     0, list},
    {"backup", "backup", "back the register up now (also while the desk program runs)",
     "Makes a checked copy of the register and of the configuration file in the Backups folder, named by the date\n"
     "and time, as the desk program does each day. It can run while the desk program runs: the copy is\n"
     "consistent, and bookings saved meanwhile wait a moment at most.\n",
     0, backup},
    {"verify", "verify FILE", "check that FILE is a sound Velmora register, and count its bookings",
     "Checks that FILE is an SQLite database that SQLite finds no fault in, with a bookings table of the desk\n"
     "program's make, and says how many bookings it holds.\n",
     1, verify},
    {"restore", "restore FILE", "put the backup FILE in the register's place (close the desk program first)",
     "Replaces the register with the backup FILE, after checking FILE as verify does. The register as it was is\n"
     "kept first in the Backups folder, as \"Hospital_data_DB before restore <date> <time>.db\". Refused while the\n"
     "desk program runs on the same storage folder. The configuration file is not changed: its copy beside the\n"
     "backup can be copied back by hand.\n",
     1, restore},
    {"export", "export --csv FILE [--force]", "write every booking of the register to FILE as CSV",
     "Writes every booking of the register to FILE as CSV (RFC 4180, UTF-8; a file starts with a byte-order mark,\n"
     "which Excel needs to read it as UTF-8, a stream has none): a header row with the column names,\n"
     "then one row per booking in the order they were saved, every column in the table's order. Fields with a\n"
     "comma, a double quote or a line break are in double quotes, a double quote in them doubled.\n"
     "FILE \"-\" is standard output; a device or pipe is written as it is. An existing file is replaced only with\n"
     "--force, and never the register, its configuration or anything in the Backups folder.\n",
     2, export_csv, "--force"},
    {"check", "check", "say which register this desk uses, and whether a shared register's server answers",
     "Reads Register.json in the storage folder. Without it the desk uses its own file, whose bookings are\n"
     "counted. With it, connects to the shared register's server as the desk program would (the same time\n"
     "limits and TLS rules), makes its tables when they are missing, and counts its bookings.\n",
     0, check},
    {"migrate", "migrate --to SETTINGS --desk NAME", "copy this desk's register into the shared register SETTINGS",
     "Copies every booking of this desk's own register into the shared register that the settings file SETTINGS\n"
     "names (a Register.json), in one transaction, as desk NAME. Into an empty shared register the PHIDs are\n"
     "kept; otherwise every patient of this desk gets a new PHID above the shared register's highest, and the\n"
     "old and new numbers are kept there for \"moved\". A desk is moved in once. Then SETTINGS is put in the\n"
     "storage folder as Register.json, so the desk books on the shared register from its next start. Refused\n"
     "while the desk program runs on the same storage folder.\n",
     4, migrate},
    {"moved", "moved OLD --desk NAME", "the new PHID of patient OLD of the moved-in desk NAME",
     "Answers the PHID that patient OLD of desk NAME has on the shared register since the desk was moved in\n"
     "(for a patient who brings a slip with the old number).\n",
     3, moved},
    {"pad-calibration", "pad-calibration", "print the pad layout's calibration page on the default printer",
     "Prints one page on the default printer: millimetre rulers along the top and left edges of the printable\n"
     "area, and each line of the pad layout (the layout section of the configuration file) as its label at its\n"
     "position plus the layout's offset, with a small cross at the label's top-left corner. Held over a pad, it\n"
     "shows where the printer puts each line: move the positions, or the whole layout with the offset\n"
     "([x, y] in millimetres), by what the rulers read. The desk program need not be closed.\n",
     0, pad_calibration},
};

void print_usage(std::ostream& out) {
  out << "Usage: " << kProgram << " <command> [arguments]\n\n"
      << "Looks after the desk's register of bookings (Hospital_data_DB.db) and its backups in the storage\n"
      << "folder of the desk program: Velmora in the folder APPDATA names (beside the program when APPDATA is\n"
      << "not set). Backups are in its Backups folder.\n\nCommands:\n";
  for (const Command& command : kCommands) {
    char line[160];
    // A synopsis too long for the column has its summary on a line of its own.
    if (std::strlen(command.synopsis) > 18) out << "  " << command.synopsis << "\n";
    // "export --csv FILE" has 17 characters and shares the line with its summary. "moved OLD
    // --desk NAME" has 21, so it was printed above and the column stays blank here.
    std::snprintf(line, sizeof line, "  %-18s %s\n", std::strlen(command.synopsis) > 18 ? "" : command.synopsis,
                  command.summary);
    out << line;
  }
  out << "\n\"" << kProgram << " <command> --help\" tells more about a command.\n";
}

// `message` on one line.
std::string one_line(std::string message) {
  // A message can quote a path, an argument or a library's text with line breaks in it. Each CR
  // and each LF becomes a space, so CR LF gives two.
  for (char& ch : message)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return message;
}

int run_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock,
             pad::PrintSystem* printers) {
  let_writes_beyond_size_limit_fail();
  try {
    if (args.empty()) misused("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
      print_usage(out);
      return 0;
    }
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
      if (args[0] == candidate.name) command = &candidate;
    if (!command) misused("unknown command \"" + args[0] + "\"");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    bool force = false;
    if (command->option) {
      const auto given = std::remove(rest.begin(), rest.end(), command->option);
      force = given != rest.end();
      rest.erase(given, rest.end());
    }
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      out << "Usage: " << kProgram << " " << command->synopsis << "\n\n" << command->help;
      return 0;
    }
    if (rest.size() < command->arguments)
      misused(std::string(command->name) + ": missing argument: " + command->synopsis);
    if (rest.size() > command->arguments)
      misused(std::string(command->name) + ": unexpected argument \"" + rest[command->arguments] + "\"");
    Context context{rest, out, err, clock, printers, force};
    command->run(context);
    return 0;
  } catch (const Failure& f) {
    err << kProgram << ": " << one_line(f.message) << std::endl;
    return f.status;
  } catch (const std::exception& e) {
    err << kProgram << ": " << one_line(e.what()) << std::endl;
    return 1;
  }
}

}  // namespace

int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock) {
  // The null pointer makes pad-calibration set up the platform's own print system.
  return run_tool(args, out, err, clock, nullptr);
}

// For a caller with a print system of its own, which has to outlive the call; pad-calibration is
// the one command that uses it.
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock,
                      pad::PrintSystem& printers) {
  return run_tool(args, out, err, clock, &printers);
}

int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Lives until the command has finished, since the Context holds only a reference to it.
  SystemClock clock;
  return run_register_tool(args, out, err, clock);
}

}  // namespace velmora
