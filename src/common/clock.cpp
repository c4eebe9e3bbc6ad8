/*
 * Turns a LocalTime into text without the C library's locale, and holds the settable clock.
 * format_time walks the pattern once, copying plain characters and expanding each directive from
 * the fields as they are, with no check that they form a real date.
 */
#include "common/clock.h"

#include <cstdio>
#include <ctime>

namespace velmora {

LocalTime FixedClock::now() const {
  // The lock keeps a reader from seeing a time half replaced by set().
  std::lock_guard<std::mutex> g(m_);
  return t_;
}

void FixedClock::set(LocalTime t) {
  std::lock_guard<std::mutex> g(m_);
  t_ = t;
}

static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
static const char* const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The range check keeps a bad month from reading outside the table.
const char* month_name(int month) { return (month >= 1 && month <= 12) ? kMonths[month - 1] : "?"; }
const char* month_abbreviation(int month) { return (month >= 1 && month <= 12) ? kMonthsShort[month - 1] : "?"; }

static void append_num(std::string& out, int v, int width) {
  char buf[16];
  // The width is a minimum: 7 at width 2 gives "07", while a longer number keeps its digits.
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  out += buf;
}

std::string format_time(const LocalTime& t, const char* p) {
  std::string out;
  for (; *p; ++p) {
    // A lone % at the end is copied, which also keeps the step below from passing the terminator.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'Y': append_num(out, t.year, 4); break;
      case 'm': append_num(out, t.month, 2); break;
      case 'd': append_num(out, t.day, 2); break;
      case 'H': append_num(out, t.hour, 2); break;
      // Hours 0 and 12 both give 12, and 13 gives 01.
      case 'I': append_num(out, t.hour % 12 == 0 ? 12 : t.hour % 12, 2); break;
      case 'M': append_num(out, t.minute, 2); break;
      case 'S': append_num(out, t.second, 2); break;
      case 'p': out += t.hour < 12 ? "AM" : "PM"; break;
      case 'B': out += month_name(t.month); break;
      case 'b': out += month_abbreviation(t.month); break;
      case '%': out += '%'; break;
      // An unknown directive stays as written, so "%j" comes out as "%j".
      default:
        out += '%';
        out += *p;
        break;
    }
  }
  return out;
}

std::string iso_date(const LocalTime& t) { return format_time(t, "%Y-%m-%d"); }

}  // namespace velmora
