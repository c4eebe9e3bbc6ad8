#pragma once
#include <string>

namespace velmora {

// The folder that holds the running program's executable file.
std::string executable_dir();

// The user's home folder: USERPROFILE on Windows, HOME elsewhere.
std::string home_dir();

// The documents folder of the printouts: "Velmora" under "Documents" in the
// user's home folder. Not created here; each printout creates what it needs.
std::string documents_dir();

}  // namespace velmora
