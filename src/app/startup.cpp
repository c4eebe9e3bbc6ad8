#include "app/startup.h"

#include <exception>

#include "app/storage.h"
#include "common/errors.h"

namespace velmora {

namespace {

void run_core_steps(CoreState& state) {
  // 1-3: the storage folder (resolved once for each file) and the two paths.
  state.paths = resolve_storage_paths();
  // 4: empty configuration and QR image until they are loaded.
  state.config.replace(Json::object());
  state.config.set_img_base64("");
  // 5: the hospital configuration and the QR image.
  initialize_config(state.config, state.paths.JSON_PATH);
  // 6: the booking store.
  state.store = std::make_unique<BookingStore>(state.paths.DB_PATH);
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
