#pragma once
// The patient and booking operations of the page bridge. Each runs under the
// store lock from its first statement to its last fetch or commit, and throws
// Error (SQLite's own message where a statement failed) when it fails.
//
// The records they answer (visit summaries, fee history rows, the patient
// lookup result) are JSON objects with their keys in order, holding each
// value as it is stored.
#include <cstdint>

#include "common/clock.h"
#include "common/json.h"
#include "store/booking_store.h"

namespace velmora {

// The number after the largest stored PHID (1 for an empty table).
std::int64_t generate_phid(BookingStore& store);
Json get_phid_info(BookingStore& store, const Json& phid);
// Records today's booking; committed when it returns.
void save_booking(BookingStore& store, const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                  const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                  const Json& conslt_fee, const Json& p_type, const Json& drname);
// Inserts a booking dated `bdate` within `session`, the mobile number before
// the address as save_booking's parameters have them.
void insert_booking(const Session& session, const Json& bdate, const Json& phid, const Json& P_name,
                    const Json& fathername, const Json& P_age, const Json& gender, const Json& P_mobile,
                    const Json& P_address, const Json& conslt_fee, const Json& p_type, const Json& drname);
// Records a placeholder booking (the empty text as its date).
void savedumybooking(BookingStore& store, const Json& phid, const Json& name, const Json& age, const Json& gen);
Json mobile_history(BookingStore& store, const Json& mobile);
void get_history(BookingStore& store, const Json& start_date, const Json& end_date, const Json& doctor_name,
                 HistoryRows& rows);
// Corrects today's booking of data["phid"]. Throws Error naming a missing
// member between single quotes, or with SQLite's message.
void update_patient_details(BookingStore& store, const Clock& clock, const Json& data);

}  // namespace velmora
