/*
 * Builds the register for the configured engine; only the SQLite branch probes whether a booking
 * can be written.
 */
#include "store/open/open_register.h"

#include "store/pg/pg_register.h"
#include "store/sqlite/sqlite_register.h"

namespace velmora {

OpenRegister open_register(const RegisterSettings& settings, const std::string& db_path) {
  OpenRegister opened;
  if (settings.engine == RegisterSettings::Engine::kPostgres) {
    opened.bookings = std::make_unique<PgRegister>(settings);
    opened.server = settings.server;
    return opened;
  }
  auto file = std::make_unique<SqliteRegister>(db_path);
  // Taken before the move below empties `file`; it does not own the register and is valid only
  // while bookings lives.
  opened.own_file = file.get();
  opened.write_problem = file->write_problem();
  opened.bookings = std::move(file);
  return opened;
}

}  // namespace velmora
