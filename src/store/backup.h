#pragma once
// Backups of the register: consistent copies made with SQLite's online backup
// API while the desk goes on booking, each checked and flushed to disk before
// it gets its final name, so a file under a backup's name is always whole;
// the rotation that keeps a bounded number of them; the checks and the copy
// back that a restore needs.
//
// A copy is never a file copy of a live database: a file copy taken while a
// booking commits can hold half of it, and it misses what a hot journal
// beside the file would undo.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "store/sqlite/sqlite_register.h"

struct sqlite3;

namespace velmora {

// --- Names. An automatic copy is named by the local date and time to the
// second: "Hospital_data_DB 2026-12-20 093015.db", with the configuration
// file beside it as "Hospital_config 2026-12-20 093015.json".

std::string backup_db_name(const LocalTime& t);
std::string backup_config_name(const LocalTime& t);
// The copy of the register a restore keeps before it replaces the register:
// "Hospital_data_DB before restore 2026-12-20 093015.db".
std::string before_restore_name(const LocalTime& t);

// The time in the name of an automatic copy of the register; nothing for
// every other name (a copy made before a restore included).
std::optional<LocalTime> automatic_backup_time(std::string_view file_name);
// The time in the name of a copy made before a restore; nothing otherwise.
std::optional<LocalTime> before_restore_time(std::string_view file_name);

// A path in `folder` for the copy a restore keeps at `t` that no file has:
// before_restore_name(t), or with " (2)", " (3)", ... before its extension
// when a copy was kept in the same second.
std::string unused_before_restore_path(const std::string& folder, const LocalTime& t);

// Seconds from 1970-01-01 00:00:00 to `t`, both read as local wall-clock
// times: orders copies by their names and measures the day between backups.
long long local_seconds(const LocalTime& t);

// --- Copies.

// How a copy runs. It copies `pages_per_step` pages at a time and holds the
// source still only for each step, so a desk operation waits for one step at
// most. Between steps it pauses for `pause`, so an operation waiting for the
// store lock gets it before the next step (the lock is not fair), and then
// asks `between_steps`, when set, whether to go on.
struct CopySettings {
  int pages_per_step = 256;
  // A write to the source by another connection (another process) makes
  // SQLite start the copy again from its first page; after this many fresh
  // starts the copy gives up.
  int max_restarts = 20;
  std::chrono::milliseconds pause{1};
  std::function<bool()> between_steps;
};

// A copy or check that failed: what() says what, in one line fit for the
// clinic's IT person.
class BackupError : public Error {
 public:
  using Error::Error;
};

// A copy given up because CopySettings::between_steps answered false.
class BackupStopped : public BackupError {
 public:
  BackupStopped() : BackupError("the backup was stopped before it was finished") {}
};

struct BackupResult {
  std::string db_file;      // the copy of the register (full path)
  std::string config_file;  // the copy of the configuration file; empty when there was none to copy
  long long bookings = 0;   // rows of the bookings table in the copy
};

// Backs up the store's register, through the store's own connection and a
// Session for each step, into `folder` (created when missing) under
// backup_db_name(now), with a byte copy of the configuration file at
// `config_path` under backup_config_name(now) (left out when that file does
// not exist). Bookings saved during the copy through the store are carried
// into it. The copy is checked (integrity_check answers "ok", and it holds
// as many bookings as the register when its last page was copied) and
// flushed before it gets its name. Throws BackupError and leaves no file
// behind when anything fails; the store is not affected either way.
BackupResult back_up_store(const SqliteRegister& store, const std::string& config_path, const std::string& folder,
                           const LocalTime& now, const CopySettings& settings = {});

// The same for the register file at `db_path` read through a read-only
// connection of its own: for a register that another process (the desk) may
// be writing to meanwhile. Throws BackupError when the file is missing.
BackupResult back_up_register_file(const std::string& db_path, const std::string& config_path,
                                   const std::string& folder, const LocalTime& now, const CopySettings& settings = {});

// How a copy or a check opens a register file. Read-write lets SQLite finish
// what a stopped program left in a hot journal, as the desk does when it
// opens the register; use it only while no desk program runs on the file.
enum class Access { kReadOnly, kReadWrite };

// Copies the database file `source_path` into the new file `target_path`
// with the same checks and flushing as a backup. Answers the bookings in the
// copy (-1 when the database has no bookings table). Throws BackupError.
long long copy_register_file(const std::string& source_path, const std::string& target_path, Access access,
                             const CopySettings& settings = {});

// Replaces the content of the register at `register_path` (created when
// missing) with the database `backup_path`, through SQLite's backup API: the
// register's own journal keeps the replacement whole, and a journal beside
// the register is honoured rather than left to spoil the new content. Only
// while no desk program runs on the register. Answers the bookings of the
// restored register, checked against the backup. Throws BackupError.
long long restore_register(const std::string& backup_path, const std::string& register_path);

// --- Checks.

// What check_register found.
struct RegisterCheck {
  enum class Problem {
    kNone,        // a sound register of the program's make
    kMissing,     // no such file
    kNotSqlite,   // not an SQLite database
    kDamaged,     // SQLite finds faults in it
    kNoTable,     // a sound database without a bookings table
    kOtherTable,  // a sound register whose bookings table is not of the program's make: the desk works on
                  // it all the same, so it is counted and usable; the message says how it differs
    kUnreadable,  // could not be read (permissions, a lock, an unfinished write of a stopped program)
  };
  Problem problem = Problem::kNone;
  std::string message;      // one line saying what is wrong (how the table differs), empty for kNone
  long long bookings = -1;  // rows of the bookings table when it could be counted
};

// Checks the database file at `path`: an SQLite file, integrity_check "ok",
// a bookings table (with exactly the program's columns, or kOtherTable), and
// its row count.
RegisterCheck check_register(const std::string& path, Access access = Access::kReadOnly);

// The newest automatic copy in `folder` that is a sound register holding
// bookings.
struct GoodBackup {
  std::string path;
  long long bookings = 0;
};
std::optional<GoodBackup> newest_backup_with_bookings(const std::string& folder);

// The rows of the bookings table in the database file at `path`, read
// through a read-only connection of its own without checking the file;
// nothing when they cannot be counted.
std::optional<long long> count_register_bookings(const std::string& path);

// Whether the bookings table of `db` has exactly the columns, declarations
// and key of the program's own table. Sets `difference` to the first column
// that differs.
bool has_own_booking_columns(sqlite3* db, std::string* difference = nullptr);

// --- Rotation.

// Of the automatic copies made at `copies`, those to keep at `now`: the
// newest copy of each of the 7 most recent days that have copies, of each
// ISO week (Monday to Sunday) of the 8 up to the one of `now`, of each month
// of the 12 up to the one of `now`; always the newest copy, and every copy
// dated after `now` (the clock was set back: nothing tells how old it is).
// Newest first.
std::vector<LocalTime> backups_to_keep(const std::vector<LocalTime>& copies, const LocalTime& now);

// Deletes the automatic copies in `folder` that backups_to_keep does not
// keep, each register copy with its configuration copy; the newest copy that
// holds more bookings than the newest of all stays too. Every other file
// stays. Answers the names deleted. Throws BackupError when the folder
// cannot be read.
std::vector<std::string> rotate_backups(const std::string& folder, const LocalTime& now);

// Deletes the temporary files of the program's own files in `folder` (its
// register, configuration and their copies, the register settings, the
// status file) that will never be finished: what a write leaves behind when
// its program is killed. One that a running program may still be writing
// stays (see is_stale_temporary).
void remove_stale_temporaries(const std::string& folder, std::chrono::seconds age = std::chrono::hours(1));

}  // namespace velmora
