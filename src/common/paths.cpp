/*
 * Joins the folder names as a native path, returned as UTF-8.
 */
#include "common/paths.h"

#include <filesystem>

#include "common/native_path.h"

namespace velmora {

std::string documents_dir() { return path_utf8(utf8_path(home_dir()) / "Documents" / "Velmora"); }

}  // namespace velmora
