#include "app/storage.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/errors.h"
#include "common/paths.h"
#include "config/hospital_config.h"

namespace velmora {
namespace fs = std::filesystem;

const char* const APP_NAME = "Velmora";

std::string get_app_storage_dir() {
  std::string base = executable_dir();
  if (const char* appdata = std::getenv("APPDATA")) base = appdata;  // an empty value stays empty
  std::string dir = base.empty() ? std::string(APP_NAME) : (fs::path(base) / APP_NAME).string();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    fs::create_directories(dir, ec);
    if (ec && !fs::is_directory(dir))
      throw StartupError("cannot create the storage folder " + dir + ": " + ec.message());
  }
  return dir;
}

StoragePaths resolve_storage_paths() {
  StoragePaths paths;
  paths.DB_PATH = (fs::path(get_app_storage_dir()) / "Hospital_data_DB.db").string();
  paths.JSON_PATH = (fs::path(get_app_storage_dir()) / "Hospital_config.json").string();
  return paths;
}

std::string find_qr_image(const std::string& program_dir) {
  std::error_code ec;
  if (fs::is_regular_file(QR_IMAGE_FILE, ec)) return QR_IMAGE_FILE;
  const fs::path beside = fs::path(program_dir) / QR_IMAGE_FILE;
  if (fs::is_regular_file(beside, ec)) return beside.string();
  // An installed program lives in <prefix>/bin and its data in <prefix>/share/velmora.
  const fs::path installed = fs::path(program_dir).parent_path() / "share" / "velmora" / QR_IMAGE_FILE;
  if (fs::is_regular_file(installed, ec)) return installed.string();
  return beside.string();
}

}  // namespace velmora
