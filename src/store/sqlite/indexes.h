#pragma once
// Indexes for the lookups that would otherwise read every booking: visits by
// mobile number and fee history by date (and doctor).
#include "store/sqlite/session.h"

namespace velmora {

// Creates the lookup indexes when missing. An index whose columns the
// existing bookings table lacks is left out, and a failure to create one is
// ignored: the indexes only make lookups fast, every answer is the same
// without them.
void ensure_lookup_indexes(const Session& session);

// Whether the bookings table is one of the program's own make: a table whose
// uhid is its rowid (INTEGER PRIMARY KEY), with bdate and drname columns.
// Lookups may then read rows in rowid order for ascending uhid.
bool is_own_booking_table(const Session& session);

// The indexes ensure_lookup_indexes creates, by name.
extern const char* const kMobileIndex;
extern const char* const kDateIndex;

}  // namespace velmora
