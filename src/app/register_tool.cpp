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
#include "store/backup.h"
#include "store/file_writes.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "velmora-register";

// A command that cannot be done: `status` 1 when it failed, 2 when it was
// given wrongly.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{1, std::move(message)}; }
[[noreturn]] void misused(std::string message) {
  throw Failure{2, std::move(message) + " (see " + kProgram + " --help)"};
}

struct Context {
  const std::vector<std::string>& args;  // after the command's name
  std::ostream& out;
  const Clock& clock;
};

struct Command {
  const char* name;
  const char* synopsis;  // the command with its arguments
  const char* summary;   // one line for the overview
  const char* help;      // what `<command> --help` adds
  std::size_t arguments;
  void (*run)(Context&);
};

// --- list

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

void list(Context& c) {
  const std::string storage = get_app_storage_dir();
  const std::string folder = backups_dir(storage);
  struct Copy {
    LocalTime time;
    std::string name;
    std::uintmax_t size;
  };
  std::vector<Copy> copies;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;
      if (!it->is_regular_file(entry_ec)) continue;
      const std::string name = it->path().filename().string();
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
    const std::optional<long long> bookings = count_register_bookings((fs::path(folder) / copy.name).string());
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
  const std::string storage = get_app_storage_dir();
  const StoragePaths paths = resolve_storage_paths();
  std::error_code ec;
  if (!fs::exists(paths.DB_PATH, ec)) fail("there is no register at " + paths.DB_PATH);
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

void verify(Context& c) {
  const std::string& file = c.args[0];
  const RegisterCheck check = check_register(file);
  if (check.problem != RegisterCheck::Problem::kNone) fail(check.message);
  c.out << file << ": a sound Velmora register with " << check.bookings << " bookings\n";
}

// --- restore

// A byte copy of the file `from` at `to`, whole or not at all.
void copy_bytes(const std::string& from, const std::string& to) {
  const std::string tmp = temporary_sibling(to);
  std::error_code ec;
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    fail("cannot copy " + from + " to " + to + ": " + ec.message());
  }
  try {
    commit_file(tmp, to);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void restore(Context& c) {
  const std::string& file = c.args[0];
  const std::string storage = get_app_storage_dir();
  const StoragePaths paths = resolve_storage_paths();
  // Held until the restore is done: the desk program does not start on a
  // register that is being replaced.
  const std::unique_ptr<InstanceLock> lock = InstanceLock::try_acquire(storage);
  if (!lock) fail("the desk program is running on " + storage + ": close it first, then restore");

  const RegisterCheck backup = check_register(file);
  if (backup.problem != RegisterCheck::Problem::kNone) fail("cannot restore: " + backup.message);
  std::error_code ec;
  if (fs::equivalent(file, paths.DB_PATH, ec)) fail("cannot restore: " + file + " is the register itself");

  const std::string folder = backups_dir(storage);
  fs::create_directories(folder, ec);
  if (ec) fail("cannot create the backups folder " + folder + ": " + ec.message());
  const std::string kept = (fs::path(folder) / before_restore_name(c.clock.now())).string();

  // The register as it is now is kept first. Read-write: no desk runs, so
  // an unfinished write a stopped desk left behind is completed, as the desk
  // would on its next start.
  using Problem = RegisterCheck::Problem;
  const RegisterCheck current = check_register(paths.DB_PATH, Access::kReadWrite);
  std::string kept_note;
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
        fs::remove(paths.DB_PATH + suffix, ec);
        if (ec) fail("cannot remove the damaged register " + paths.DB_PATH + suffix + ": " + ec.message());
      }
      kept_note = "The damaged register (" + current.message + ") is kept as it was in " + kept;
      break;
    }
    case Problem::kUnreadable: fail("cannot restore: " + current.message);
  }

  const long long bookings = restore_register(file, paths.DB_PATH);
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
  line += '"';
  for (char ch : field) {
    if (ch == '"') line += '"';
    line += ch;
  }
  line += '"';
}

class CsvFile {
 public:
  explicit CsvFile(std::string path) : path_(std::move(path)), tmp_(temporary_sibling(path_)) {
    f_ = open_for_writing(tmp_);
    if (!f_) fail("cannot create " + path_ + ": " + std::strerror(errno));
  }
  ~CsvFile() {
    if (f_) std::fclose(f_);
    if (!done_) {
      std::error_code ec;
      fs::remove(tmp_, ec);
    }
  }
  void write(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size())
      fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  void finish() {
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) fail("cannot write " + path_ + ": " + std::strerror(errno));
    try {
      commit_file(tmp_, path_);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    done_ = true;
  }

 private:
  std::string path_, tmp_;
  std::FILE* f_ = nullptr;
  bool done_ = false;
};

void export_csv(Context& c) {
  if (c.args[0] != "--csv") misused("export: the format comes first: export --csv FILE");
  const std::string& file = c.args[1];
  const StoragePaths paths = resolve_storage_paths();
  std::error_code ec;
  if (!fs::exists(paths.DB_PATH, ec)) fail("there is no register at " + paths.DB_PATH);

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
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM bookings WHERE uhid > ? ORDER BY uhid LIMIT 2000", -1, &st, nullptr) !=
      SQLITE_OK)
    sqlite_failure("cannot read the register " + paths.DB_PATH);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
  std::string difference;
  if (!has_own_booking_columns(db, &difference))
    fail(paths.DB_PATH + " is not a Velmora register: its bookings table is not the program's (" + difference + ")");
  const int columns = sqlite3_column_count(st);

  CsvFile out(file);
  std::string text;
  for (int i = 0; i < columns; ++i) {
    if (i) text += ',';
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
      for (int i = 0; i < columns; ++i) {
        if (i) text += ',';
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
  c.out << "Wrote " << rows << " bookings to " << file << "\n";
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
    {"export", "export --csv FILE", "write every booking of the register to FILE as CSV",
     "Writes every booking of the register to FILE as CSV (RFC 4180, UTF-8): a header row with the column names,\n"
     "then one row per booking in the order they were saved, every column in the table's order. Fields with a\n"
     "comma, a double quote or a line break are in double quotes, a double quote in them doubled.\n",
     2, export_csv},
};

void print_usage(std::ostream& out) {
  out << "Usage: " << kProgram << " <command> [arguments]\n\n"
      << "Looks after the desk's register of bookings (Hospital_data_DB.db) and its backups in the storage\n"
      << "folder of the desk program: Velmora in the folder APPDATA names (beside the program when APPDATA is\n"
      << "not set). Backups are in its Backups folder.\n\nCommands:\n";
  for (const Command& command : kCommands) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-18s %s\n", command.synopsis, command.summary);
    out << line;
  }
  out << "\n\"" << kProgram << " <command> --help\" tells more about a command.\n";
}

// `message` on one line.
std::string one_line(std::string message) {
  for (char& ch : message)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return message;
}

}  // namespace

int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock) {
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
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      out << "Usage: " << kProgram << " " << command->synopsis << "\n\n" << command->help;
      return 0;
    }
    if (rest.size() < command->arguments)
      misused(std::string(command->name) + ": missing argument: " + command->synopsis);
    if (rest.size() > command->arguments)
      misused(std::string(command->name) + ": unexpected argument \"" + rest[command->arguments] + "\"");
    Context context{rest, out, clock};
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

int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SystemClock clock;
  return run_register_tool(args, out, err, clock);
}

}  // namespace velmora
