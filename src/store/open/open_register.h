#pragma once
// Opening the register that the register settings name: the desk's own
// SQLite file, or the shared register on a PostgreSQL server. Callers hold
// it as a Register; neither engine's library header reaches them.
#include <memory>
#include <optional>
#include <string>

#include "store/pg/pg_settings.h"
#include "store/register.h"

namespace velmora {

class SqliteRegister;

struct OpenRegister {
  std::unique_ptr<Register> bookings;
  // The same register when it is the desk's own file (for its backups);
  // null for a shared register.
  SqliteRegister* own_file = nullptr;
  // The shared register's server in words; empty for the desk's own file.
  std::string server;
  // Why a booking cannot be saved in the desk's own file now (see
  // SqliteRegister::write_problem); nothing when it can, and for a shared
  // register.
  std::optional<std::string> write_problem;
};

// The register `settings` name; the desk's own file is the one at `db_path`.
// A shared register connects on first use, so a desk starts while its server
// is down. Throws StartupError when the desk's file cannot be opened.
OpenRegister open_register(const RegisterSettings& settings, const std::string& db_path);

}  // namespace velmora
