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

// The slip's QR image: QR_IMAGE_FILE in the working folder when it is there,
// otherwise the one beside the program in `program_dir` (where the build puts
// it), otherwise the installed one in `program_dir`/../share/velmora (where
// the packages put it), so that a slip never shows a broken image merely
// because the program was started from another folder. With none of them
// there, the name beside the program.
std::string find_qr_image(const std::string& program_dir);

}  // namespace velmora
