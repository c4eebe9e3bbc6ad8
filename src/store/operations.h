#pragma once
// The patient and booking operations of the page bridge. Each runs under the
// store lock from its first statement to its last fetch or commit.
#include "common/clock.h"
#include "common/json.h"
#include "store/booking_store.h"

namespace velmora {

Json generate_phid(BookingStore& store);
Json get_phid_info(BookingStore& store, const Json& phid);
Json save_booking(BookingStore& store, const Clock& clock, const Json& phid, const Json& P_name,
                  const Json& fathername, const Json& P_age, const Json& gender, const Json& P_mobile,
                  const Json& P_address, const Json& conslt_fee, const Json& p_type, const Json& drname);
Json savedumybooking(BookingStore& store, const Json& phid, const Json& name, const Json& age, const Json& gen);
Json mobile_history(BookingStore& store, const Json& mobile);
Json get_history(BookingStore& store, const Json& start_date, const Json& end_date, const Json& doctor_name);
// Never throws: answers the status object.
Json update_patient_details(BookingStore& store, const Clock& clock, const Json& data);

}  // namespace velmora
