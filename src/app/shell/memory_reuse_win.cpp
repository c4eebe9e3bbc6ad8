/*
 * Does nothing, so that callers need no platform check.
 */
#include "app/shell/memory_reuse.h"

namespace velmora::shell {

void keep_freed_memory_for_reuse() {}

}  // namespace velmora::shell
