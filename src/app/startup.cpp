#include "app/startup.h"

#include <exception>
#include <filesystem>

#include "app/storage.h"
#include "common/errors.h"

namespace velmora {

namespace {

void run_core_steps(CoreState& state) {
  // 1-3: the storage folder (resolved once for each file) and the two paths.
  DB_PATH = (std::filesystem::path(get_app_storage_dir()) / "Hospital_data_DB.db").string();
  JSON_PATH = (std::filesystem::path(get_app_storage_dir()) / "Hospital_config.json").string();
  // 4: empty configuration and QR image until they are loaded.
  {
    std::lock_guard guard(state.config.lock);
    state.config.HOSPITAL_DATA = Json::object();
    state.config.img_base64.clear();
  }
  // 5: the hospital configuration and the QR image.
  initialize_config(state.config, JSON_PATH);
  // 6: the booking store.
  state.store = std::make_unique<BookingStore>(DB_PATH);
}

}  // namespace

void start_core(CoreState& state) {
  try {
    run_core_steps(state);
  } catch (const StartupError&) {
    throw;
  } catch (const std::exception& e) {
    // Whatever else a step ran into still ends start-up with one clear line.
    throw StartupError(std::string("start-up failed: ") + e.what());
  }
}

}  // namespace velmora
