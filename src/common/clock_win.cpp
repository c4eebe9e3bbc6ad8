/*
 * Reads the system time as local time, converting tm's years since 1900 and zero-based months.
 */
#include <ctime>

#include "common/clock.h"

namespace velmora {

LocalTime SystemClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_s(&tm, &t);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace velmora
