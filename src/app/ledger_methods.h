#pragma once
// The bridge's methods over the desk's ledger (store/desk_ledger.h) that do
// more than hand the call to the register.
#include "app/api.h"

namespace velmora {

// Books a whole visit and answers the stored booking.
Json book_visit(const ApiContext& c, const Json& visit);

// Corrects today's booking: a status object of update_patient_details' form;
// "No booking of PHID <n> today" when there is none, and the failure's text
// when it fails.
Json correct_booking(const ApiContext& c, const Json& data);

}  // namespace velmora
