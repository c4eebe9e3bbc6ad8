#pragma once
#include <mutex>
#include <string>

namespace velmora {

// A local calendar date and wall-clock time.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

// Where "now" comes from. The program uses SystemClock; tests use FixedClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() const = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime now() const override;
};

// A clock that answers a set time until told otherwise. Safe to set from one
// thread while others read it.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t = {}) : t_(t) {}
  LocalTime now() const override;
  void set(LocalTime t);

 private:
  mutable std::mutex m_;
  LocalTime t_;
};

// "2025-03-07": the form of a booking's date.
std::string iso_date(const LocalTime& t);

// English month names, whatever the locale: month 1..12.
const char* month_name(int month);          // "March"
const char* month_abbreviation(int month);  // "Mar"

// strftime-like formatting with the C locale's English names, for the
// directives %Y %m %d %H %I %M %S %p %B %b %%. Other characters are copied.
std::string format_time(const LocalTime& t, const char* pattern);

}  // namespace velmora
