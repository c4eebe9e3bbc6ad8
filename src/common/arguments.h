#pragma once
// A program's command-line arguments as UTF-8 text.
#include <string>
#include <vector>

namespace velmora {

// The arguments after the program's name. Elsewhere they are main()'s argv as
// given; on Windows main()'s argv is in the ANSI code page, which turns every
// character outside it into '?', so the arguments are read from the process's
// UTF-16 command line (GetCommandLineW) instead and argv is not looked at.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace velmora
