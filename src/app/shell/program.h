#pragma once
// The whole run of the program: start-up, the main window, the event loop.

namespace velmora::shell {

// Returns the program's exit status. A start-up failure prints one line on
// standard error, naming what failed, and answers 1 before any window exists.
// A start on a storage folder that a running copy holds opens nothing: it
// brings that copy's window forward and answers 0.
int run_program(int argc, char** argv);

}  // namespace velmora::shell
