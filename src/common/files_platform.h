#pragma once
// What files.cpp needs of the system, given by files_posix.cpp or
// files_win.cpp.
#include <string>

namespace velmora::files_platform {

// The running process's id, as decimal text.
std::string process_id();

// Whether a process with the id `pid` runs now (an id the system may since
// have given to another process counts as running).
bool process_running(unsigned long pid);

}  // namespace velmora::files_platform
