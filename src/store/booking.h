#pragma once
// A booking's values as the register takes them. Each value is kept as it
// was given, of whatever JSON type: the bookings table stores a value by its
// column's affinity (numeric text in phid becomes a number, a number in a
// name column text, ...), and both engines answer it back as stored, so no
// value is converted before it reaches the engine.
#include "common/json.h"

namespace velmora {

// One booking of a patient.
struct Booking {
  Json phid, name, fathername, age, gender, mobile, address, fee, type, doctor;
};

// A whole visit to book: the booking and its payment mode (text, not
// empty).
struct Visit {
  Booking booking;
  Json pay_mode;
};

// A placeholder booking: one with no date, whose father's name, address,
// mobile number and doctor are the empty text, and whose fee and type are
// the table's defaults.
struct Placeholder {
  Json phid, name, age, gender;
};

// The details that a correction of today's booking of `phid` sets.
struct PatientDetails {
  Json name, fathername, age, gender, mobile, type, fee, phid;
};

}  // namespace velmora
