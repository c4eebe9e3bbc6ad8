#include "app/storage.h"

#include <filesystem>
#include <system_error>

#include "common/env.h"
#include "common/errors.h"
#include "common/native_path.h"
#include "common/paths.h"
#include "config/hospital_config.h"

namespace velmora {
namespace fs = std::filesystem;

const char* const APP_NAME = "Velmora";

std::string get_app_storage_dir() {
  std::string base = env_var("APPDATA").value_or(executable_dir());  // an empty value stays empty
  const fs::path folder = base.empty() ? utf8_path(APP_NAME) : utf8_path(base) / APP_NAME;
  const std::string dir = path_utf8(folder);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) {
    fs::create_directories(folder, ec);
    if (ec && !fs::is_directory(folder))
      throw StartupError("cannot create the storage folder " + dir + ": " + ec.message());
    // It holds patient data: its user's alone (a folder made meanwhile by
    // another start gets the same).
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  return dir;
}

StoragePaths resolve_storage_paths() {
  StoragePaths paths;
  paths.DB_PATH = path_utf8(utf8_path(get_app_storage_dir()) / "Hospital_data_DB.db");
  paths.JSON_PATH = path_utf8(utf8_path(get_app_storage_dir()) / "Hospital_config.json");
  return paths;
}

std::string find_qr_image(const std::string& program_dir) {
  std::error_code ec;
  // The bare name is relative to the working folder; with `ec` a failed lookup counts as absent
  // and does not throw.
  if (fs::is_regular_file(utf8_path(QR_IMAGE_FILE), ec)) return QR_IMAGE_FILE;
  const fs::path beside = utf8_path(program_dir) / QR_IMAGE_FILE;
  if (fs::is_regular_file(beside, ec)) return path_utf8(beside);
  // An installed program lives in <prefix>/bin and its data in <prefix>/share/velmora.
  const fs::path installed = utf8_path(program_dir).parent_path() / "share" / "velmora" / QR_IMAGE_FILE;
  if (fs::is_regular_file(installed, ec)) return path_utf8(installed);
  return path_utf8(beside);
}

}  // namespace velmora
