#pragma once
// The desk's ledger beside the bookings: how each booking was paid and when it
// was booked, the doctors the desk knows, and the corrections made to today's
// bookings. Each lives in a table of its own keyed by the booking's uhid, so
// that the bookings table keeps its columns exactly (get_history reads its
// rows by position). What both engines read from a call, and the rules they
// share, are here; the tables are in sqlite/ledger.cpp and pg/pg_ledger.cpp.
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "store/booking.h"

namespace velmora {

// Member `name` of `object`; a missing one fails with its name between
// single quotes.
const Json& required_member(const Json& object, const char* name);

// The visit in `visit`, whose members are named as save_booking's
// parameters, and pay_mode. Every member is required (a missing one fails
// with its name between single quotes); pay_mode must be text that is not
// empty.
Visit visit_of(const Json& visit);

// A doctor of the desk's list.
struct Doctor {
  std::string name;    // as typed, not empty
  std::string degree;  // "" when none
  Json usual_fee;      // a whole number, or null
  bool active = true;
};

// The doctor in `doctor` ({name, degree?, usual_fee?, active?}).
Doctor doctor_of(const Json& doctor);
Json doctor_json(const Doctor& d);

// The form a doctor's name takes in a report's file name: two names of one
// form would write one file.
std::string doctor_file_form(const std::string& name);

// Refuses `name` when a listed doctor of another name has its file form:
// Error "Same as <listed name>".
void check_doctor_clash(const std::string& name, const std::vector<std::string>& listed);

// A doctor typed anew at booking, as the list keeps it: no degree, the
// booking's fee as usual fee when it reads as a whole number, active.
// The name is empty when the booking names no doctor as text.
Doctor doctor_from_booking(const Json& drname, const Json& fee);

// A correction of today's booking: the PHID and the changes, each a field
// name (drname, conslt_fee, p_type or pay_mode) and its new value, in that
// order. At least one field is required; phid is required.
struct Correction {
  Json phid;
  std::vector<std::pair<std::string, Json>> changes;
};
Correction correction_of(const Json& data);

// The status message of a correction that found no booking.
std::string no_booking_today(const Json& phid);

// The local time a visit is booked at: "HH:MM:SS".
std::string booking_time(const LocalTime& t);

// The columns a day's booking row is made of, in order (bookings.* then the
// payment's booked_at and pay_mode), and the row made of their values: uhid,
// then the fee history row's keys, then time, pay_mode and an empty
// corrections array.
extern const char* const kDayBookingColumns;
constexpr int kDayBookingColumnCount = 14;
Json day_booking_row(const std::vector<Json>& values);

// One correction as a day's booking row lists it.
Json correction_json(Json field, Json old_value, Json new_value, Json at);

}  // namespace velmora
