// The desk's own SQLite file as a register: each operation is the one of
// store/operations.h on this store.
#include "store/booking_store.h"
#include "store/name_index.h"
#include "store/operations.h"

namespace velmora {

// The velmora:: qualifier is needed here and in the methods below: inside a member, the
// unqualified name finds the member itself, which hides the free function and takes no store
// argument.
std::int64_t BookingStore::generate_phid() { return velmora::generate_phid(*this); }

Json BookingStore::get_phid_info(const Json& phid) { return velmora::get_phid_info(*this, phid); }

// All ten values after the clock are Json, so two swapped arguments would still compile; keep this
// order the same in the signature and in the call below.
void BookingStore::save_booking(const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                                const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                                const Json& conslt_fee, const Json& p_type, const Json& drname) {
  velmora::save_booking(*this, clock, phid, P_name, fathername, P_age, gender, P_mobile, P_address, conslt_fee, p_type,
                        drname);
}

// Unlike save_booking and update_patient_details, this takes no clock, so the caller's time never
// reaches the operation.
void BookingStore::savedumybooking(const Json& phid, const Json& name, const Json& age, const Json& gen) {
  velmora::savedumybooking(*this, phid, name, age, gen);
}

Json BookingStore::mobile_history(const Json& mobile) { return velmora::mobile_history(*this, mobile); }

// Results go out through the caller's rows object, passed on by reference; nothing is returned.
void BookingStore::get_history(const Json& start_date, const Json& end_date, const Json& doctor_name,
                               HistoryRows& rows) {
  velmora::get_history(*this, start_date, end_date, doctor_name, rows);
}

Json BookingStore::find_patients(const Json& text) { return velmora::find_patients(*this, text); }

void BookingStore::update_patient_details(const Clock& clock, const Json& data) {
  velmora::update_patient_details(*this, clock, data);
}

}  // namespace velmora
