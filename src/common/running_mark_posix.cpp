#include "common/running_mark.h"

namespace velmora {

// Only the Windows installer looks for running programs.
void mark_program_running() {}

}  // namespace velmora
