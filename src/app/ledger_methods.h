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

// The day close of query {date, from?, to?, doctor?} over the register's
// bookings of that date (printouts/report/day_close.h).
Json day_close(const ApiContext& c, const Json& query);

// Writes the day close of `query` as "pdf" or "xlsx": {status: "success",
// file} or {status: "error", message}.
Json save_day_close(const ApiContext& c, const Json& query, const Json& form);

// Opens a printout of the documents folder with the system's viewer:
// {status: "success", file} or {status: "error", message} for any other path.
Json open_document(const ApiContext& c, const Json& path);

}  // namespace velmora
