#include <windows.h>

#include "common/running_mark.h"

namespace velmora {

void mark_program_running() {
  // The handles stay open until the process ends, in whatever way it ends.
  // The global name may be refused (a restricted session): the session's
  // own is the one an installer started by the same user sees.
  CreateMutexW(nullptr, FALSE, L"Velmora.Running");
  CreateMutexW(nullptr, FALSE, L"Global\\Velmora.Running");
}

}  // namespace velmora
