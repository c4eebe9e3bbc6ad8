#pragma once
// A mark that a Velmora program is running, for the Windows installer: it
// refuses to install or uninstall over a running program, whose files Windows
// keeps from being replaced (which would leave old and new files side by side).

namespace velmora {

// Marks this process for as long as it runs. On Windows the mark is a named
// mutex, "Velmora.Running", in the session's namespace and in the global one
// (packaging/NSIS.template.in looks for both); elsewhere there is none.
void mark_program_running();

}  // namespace velmora
