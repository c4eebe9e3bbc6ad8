#include "app/startup.h"

#include <filesystem>

#include "app/storage.h"

namespace velmora {

void start_core(CoreState& state) {
  // 1-3: the storage folder (resolved once for each file) and the two paths.
  DB_PATH = (std::filesystem::path(get_app_storage_dir()) / "Hospital_data_DB.db").string();
  JSON_PATH = (std::filesystem::path(get_app_storage_dir()) / "Hospital_config.json").string();
  // 4: empty configuration and QR image until they are loaded.
  state.config.HOSPITAL_DATA = Json::object();
  state.config.img_base64.clear();
  // 5: the hospital configuration and the QR image.
  initialize_config(state.config, JSON_PATH);
  // 6: the booking store.
  state.store = std::make_unique<BookingStore>(DB_PATH);
}

}  // namespace velmora
