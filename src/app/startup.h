#pragma once
// The Qt-free steps of start-up, in their order.
#include <memory>
#include <ostream>
#include <string>

#include "app/storage.h"
#include "common/clock.h"
#include "config/hospital_config.h"
#include "store/register.h"

namespace velmora {

class SqliteRegister;

struct CoreState {
  StoragePaths paths;
  HospitalConfig config;
  // The register the page's operations use: the desk's own SQLite file, or
  // the shared register on a server when the register settings file in the
  // storage folder names one.
  std::unique_ptr<Register> opened;
  // The desk's own file (the same register as `opened`); null for a shared
  // register.
  SqliteRegister* store = nullptr;
  // Why bookings cannot be saved in the desk's own file, found at start
  // (a read-only file or folder); empty when they can. The desk starts all
  // the same: lookups work.
  std::string register_unwritable;
  // The shared register's server in words; empty for the desk's own file.
  std::string shared_server;

  Register* bookings() const { return opened.get(); }
};

// The start-up before any window: storage folder and paths, the configuration, the store.
// The store is the SQLite file DB_PATH unless the storage folder holds the
// register settings file (Register.json, see store/pg/pg_settings.h) naming
// a PostgreSQL server; that register connects on first use, so the desk
// starts while the server is down. Throws StartupError naming what failed
// (also a settings file that cannot be used).
// A configuration file that could not be used (moved aside, or left as it is
// because it cannot be read) is not a failure of start-up: it is said once,
// as one line "velmora: ..." on `notices`, and as the note of the topic
// "configuration" in the desk's status file ({"time", "problem", "kept_as":
// the moved file's path or null}), since a Windows desk shows no console.
// A register file that cannot be written is no failure either: said once on
// `notices`, and kept in register_unwritable.
// When the file is fine, an earlier start's note is replaced by {"time",
// "ok": true}; with no earlier note the status file is not touched. `clock`
// names a moved file and dates the note.
void start_core(CoreState& state, const Clock& clock, std::ostream& notices);
// The same with the system clock and standard error.
void start_core(CoreState& state);

// Notes a start's outcome in the desk's status file in `storage_dir`, topic
// "startup": a start that failed as {"time", "problem": the sentence the
// operator was shown}; a start that succeeded replaces an earlier failure's
// note with {"time", "ok": true} (with no earlier note the file is not
// touched). Never throws: where the folder cannot be written there is no
// note.
void note_startup_outcome(const std::string& storage_dir, const Clock& clock, const std::string& problem);

}  // namespace velmora
