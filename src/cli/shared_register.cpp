// The shared register: which register the desk uses, moving a desk's own
// register into a shared one, and the numbers its patients got there.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/instance_lock.h"
#include "app/storage.h"
#include "cli/command.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/native_path.h"
#include "store/backup.h"
#include "store/pg/migration.h"
#include "store/pg/pg_register.h"
#include "store/pg/pg_settings.h"

namespace velmora::cli {
namespace fs = std::filesystem;

// Only a PostgreSQL engine in the settings leads to a server; otherwise the desk's own file is
// reported.
void check(Context& c) {
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine != RegisterSettings::Engine::kPostgres) {
    const StoragePaths paths = resolve_storage_paths();
    // Without a count the line is still printed, just without the number of bookings, and the
    // command succeeds.
    const std::optional<long long> n = count_register_bookings(paths.DB_PATH);
    c.out << "This desk's register is its own file " << paths.DB_PATH << " (no Register.json naming a server)";
    if (n) c.out << ": " << *n << " bookings";
    c.out << "\n";
    return;
  }
  PgRegister shared(settings);
  try {
    // Comes before the count, which needs the bookings table to exist.
    shared.prepare();
    const long long n = shared.count_bookings();
    c.out << "The shared register at " << settings.server << " answers: its tables are ready and it holds " << n
          << " bookings\n";
    if (const std::optional<std::string> advice = shared.name_search_advice()) c.out << *advice << "\n";
  } catch (const Error& e) {
    fail(e.what());
  }
}

// Checks all it can before copying: the settings, the register file, then the lock. The settings
// are installed last, so a copy that fails by throwing leaves the desk on its own file.
void migrate(Context& c) {
  // Safe to index, as run_tool has made sure of exactly four words; here only the fixed words at 0
  // and 2 are checked.
  if (c.args[0] != "--to" || c.args[2] != "--desk") misused("migrate: migrate --to SETTINGS --desk NAME");
  const std::string& settings_file = c.args[1];
  const std::string& desk = c.args[3];
  RegisterSettings to;
  try {
    to = read_register_settings(settings_file);
  } catch (const Error& e) {
    fail(e.what());
  }
  if (to.engine != RegisterSettings::Engine::kPostgres)
    fail(settings_file + " does not name a shared register (\"engine\": \"postgresql\")");
  const std::string storage = get_app_storage_dir();
  const StoragePaths paths = resolve_storage_paths();
  std::error_code ec;
  if (!fs::exists(utf8_path(paths.DB_PATH), ec)) fail("there is no register at " + paths.DB_PATH);
  // Held until the move is done: no booking is made on the file meanwhile.
  const std::unique_ptr<InstanceLock> lock = InstanceLock::try_acquire(storage);
  if (!lock) fail("the desk program is running on " + storage + ": close it first, then migrate");

  const MoveReport report = move_register_in(paths.DB_PATH, to, desk);
  c.out << "Copied " << report.bookings << " bookings of " << report.patients << " patients from " << paths.DB_PATH
        << " into the shared register at " << report.server << " as desk \"" << desk << "\".\n";
  // A range of new numbers is named only when there are patients who were given one.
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
  // SETTINGS may already be the installed Register.json, and then there is nothing to write. A
  // comparison that fails counts as different, so the file is written.
  if (!fs::exists(utf8_path(installed), ec) || !fs::equivalent(utf8_path(settings_file), utf8_path(installed), ec)) {
    // The file's own text is installed, not one rebuilt from the parsed settings.
    const std::optional<std::string> content = read_file(settings_file);
    if (!content) fail("cannot read " + settings_file + " again to put it in " + installed);
    try {
      write_file_atomically(installed, *content);
    } catch (const std::exception& e) {
      // The bookings are already in the shared register at this point and are not taken back, so
      // the message tells the two steps apart.
      fail(std::string("the register was copied, but the desk is not pointed at it yet: ") + e.what());
    }
  }
  c.out << "This desk now uses the shared register (" << installed << "); " << paths.DB_PATH
        << " is no longer used.\n";
}

// Separates three outcomes: a desk that was never moved in, one that kept its PHIDs, and one whose
// patients were renumbered. The desk is checked first, so a mistyped name is not reported as an
// unknown patient.
void moved(Context& c) {
  if (c.args[1] != "--desk") misused("moved: moved OLD --desk NAME");
  const std::string& old = c.args[0];
  const std::string& desk = c.args[2];
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine != RegisterSettings::Engine::kPostgres)
    fail("this desk's register is its own file: there is no shared register to ask (see Register.json)");
  MovedPhid answer;
  try {
    // The old number is handed over as JSON text, just as it was typed: 12 goes in as "12".
    answer = moved_phid(settings, desk, Json(old));
  } catch (const Error& e) {
    fail(e.what());
  }
  if (!answer.desk_known) {
    std::string known;
    // Puts a comma before each name but the first: desks A and B give "A", "B". An empty result
    // means that no desk was moved in.
    for (const auto& d : answer.desks) known += (known.empty() ? "" : ", ") + ("\"" + d + "\"");
    fail("no desk \"" + desk + "\" was moved into the shared register at " + settings.server +
         (known.empty() ? " (none was)" : " (moved in: " + known + ")"));
  }
  if (answer.kept) {
    if (!answer.now) fail("desk \"" + desk + "\" kept its PHIDs, and none of its patients had PHID " + old);
    // dump() would put quotes around a PHID held as text, so text is printed directly and only
    // other values are dumped.
    c.out << "PHID " << old << " of desk \"" << desk << "\" is still "
          << (answer.now->is_string() ? answer.now->get<std::string>() : answer.now->dump()) << "\n";
    return;
  }
  if (!answer.now) fail("desk \"" + desk + "\" had no patient with PHID " + old);
  c.out << "PHID " << old << " of desk \"" << desk << "\" is now " << answer.now->dump() << "\n";
}

}  // namespace velmora::cli
