#pragma once
// The register's state as the operator sees it in the main window's status
// bar, and as the read-only bridge method desk_status answers it: the last
// automatic backup (from the desk's status file) and whether bookings can be
// saved at all.
#include <functional>
#include <string>

#include "common/clock.h"
#include "common/json.h"

namespace velmora {

class DeskState {
 public:
  // `storage_dir` holds the status file; `register_unwritable` is start-up's
  // reason why bookings cannot be saved (empty when they can); `shared_server`
  // names the shared register's server (empty for the desk's own file, which
  // the desk backs up itself).
  // `last_backup`, when given, answers this run's last backup note (null
  // before one), which stands before the status file's: the file may be
  // what could not be written.
  DeskState(std::string storage_dir, std::string register_unwritable, std::string shared_server, const Clock& clock,
            std::function<Json()> last_backup = {});

  // The state now: {"line": the status bar's one line, "alert": whether it
  // tells of a fault (shown in red), "bookings_can_be_saved": bool,
  // "problem": why not, or null, "backup": the last backup's note as the
  // status file holds it ({"time", "ok", "file", "bookings", "message"}), or
  // null when there was none}. Safe to call from any thread.
  Json snapshot() const;

 private:
  std::string storage_dir_;
  std::string register_unwritable_;
  std::string shared_server_;
  const Clock& clock_;
  std::function<Json()> last_backup_;
};

// "1,234,567".
std::string grouped_number(long long n);

}  // namespace velmora
