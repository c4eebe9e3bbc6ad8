#pragma once
// Peak resident memory that a piece of work adds, on Linux: made just before
// the work, it returns freed heap memory to the system (so that reuse of it
// is not hidden), resets the peak mark to the current size (clear_refs) and
// reads the resident size; growth_mb() then reads the peak since.
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora::bench {

class PeakMemory {
 public:
  PeakMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    std::ofstream("/proc/self/clear_refs") << "5";
    before_kb_ = status_kb("VmRSS");
  }

  // The highest resident size since construction less the size then, in
  // MiB; -1 where the system does not say.
  double growth_mb() const {
    const long peak_kb = status_kb("VmHWM");
    return before_kb_ < 0 || peak_kb < 0 ? -1 : static_cast<double>(peak_kb - before_kb_) / 1024.0;
  }

 private:
  // A "<field>: <n> kB" line of /proc/self/status, or -1.
  static long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
  }

  long before_kb_;
};

}  // namespace velmora::bench
