#pragma once
// What the shared register's tests do to a register over and over: book a
// patient with the usual details, and run a call for its failure's message.
#include <exception>
#include <functional>
#include <string>

#include "common/clock.h"
#include "store/register.h"

namespace velmora::testing {

inline const LocalTime kBookingDay{2025, 3, 7, 10, 30, 0};

// Today's booking of `phid` under `name`, with the same other details each
// time.
inline void book(Register& r, const Clock& clock, const Json& phid, const Json& name = "Asha Rao") {
  r.save_booking(clock, {phid, name, "Ravi Rao", 34, "Female", "9876543210", "12 Lake Road", 300, "New", "Dr. Mehta"});
}

// The message `call` fails with; the empty text when it does not fail.
inline std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace velmora::testing
