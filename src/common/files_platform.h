#pragma once
// What files.cpp needs of the system, given by files_posix.cpp or
// files_win.cpp.
#include <string>

namespace velmora::files_platform {

// The running process's id, as decimal text.
std::string process_id();

}  // namespace velmora::files_platform
