#include "cli/command.h"

#include <filesystem>
#include <string>
#include <utility>

#include "app/desk_status.h"
#include "app/storage.h"
#include "common/errors.h"
#include "common/native_path.h"
#include "store/backup.h"

namespace velmora::cli {

[[noreturn]] void fail(std::string message) { throw Failure{1, std::move(message)}; }

[[noreturn]] void misused(std::string message) {
  throw Failure{2, std::move(message) + " (see " + kProgram + " --help)"};
}

// The storage folder's register settings (Register.json).
RegisterSettings desk_register_settings() {
  try {
    return read_register_settings(path_utf8(utf8_path(get_app_storage_dir()) / kRegisterSettingsFile));
  } catch (const Error& e) {
    fail(e.what());
  }
}

// The program's own copies are of a desk's own file: a shared register is
// backed up on its server.
void refuse_when_shared(const char* command) {
  const RegisterSettings settings = desk_register_settings();
  if (settings.engine != RegisterSettings::Engine::kPostgres) return;
  fail(std::string(command) + ": this desk's register is the shared register at " + settings.server +
       " (see Register.json in " + get_app_storage_dir() +
       "): back it up on the server with pg_dump; the program's own backups are for a desk's own register file");
}

// What killed writes left in the storage folder and its backups folder
// (never a file that a running desk or tool is still writing).
void remove_leftovers(const std::string& storage) {
  remove_stale_temporaries(storage);
  remove_stale_temporaries(backups_dir(storage));
}

}  // namespace velmora::cli
