#pragma once
// The whole run of the program: start-up, the main window, the event loop.

namespace velmora::shell {

// Returns the program's exit status. A start-up failure prints one line on
// standard error, naming what failed, and answers 1 before any window exists.
int run_program(int argc, char** argv);

}  // namespace velmora::shell
