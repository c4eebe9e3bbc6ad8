#pragma once
// Where the program keeps its data.
#include <string>

namespace velmora {

// The storage folder's own name.
extern const char* const APP_NAME;

// The storage folder: APP_NAME under the folder that APPDATA names (the
// executable's folder when APPDATA is not defined; an empty value is used as
// it is, giving a relative path). Created with its parents when nothing
// exists there. Throws StartupError when it cannot be created.
std::string get_app_storage_dir();

// The two files in the storage folder, fixed once at start-up.
struct StoragePaths {
  std::string DB_PATH;
  std::string JSON_PATH;
};

// Resolves the storage folder (once for each file) and the paths in it.
StoragePaths resolve_storage_paths();

}  // namespace velmora
