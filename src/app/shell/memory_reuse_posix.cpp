/*
 * Raises glibc's mmap and trim thresholds; setting either stops their automatic adjustment.
 */
#include <malloc.h>

#include "app/shell/memory_reuse.h"

namespace velmora::shell {

void keep_freed_memory_for_reuse() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace velmora::shell
