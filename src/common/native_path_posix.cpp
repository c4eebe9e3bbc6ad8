#include "common/native_path.h"

namespace velmora {

std::FILE* open_file(const std::string& utf8, const char* mode) { return std::fopen(utf8.c_str(), mode); }

// Paths are bytes here: fopen() takes the program's own text as it is.
std::optional<std::string> narrow_library_path(const std::string& utf8) { return utf8; }

}  // namespace velmora
