#include "app/shell/sandbox.h"

namespace velmora::shell {

// An administrator's account on Windows runs the sandbox like any other.
void relax_sandbox_for_root() {}

}  // namespace velmora::shell
