#pragma once
// The day close: for one day (and a span of hours, for a shift), per doctor
// and for all doctors, the bookings and their fees by booking type and by
// payment mode; on screen, as an A4 PDF in the daily fee report's style, and
// as a workbook sheet (printouts/workbook/day_close_sheet.h).
#include <string>

#include "common/clock.h"
#include "common/json.h"
#include "config/hospital_config.h"

namespace velmora {

// The close of `rows` (a day's booking rows, as Register::day_bookings
// answers them) for `query`: {date, from?, to?, doctor?} with from and to as
// "HH:MM" or "HH:MM:SS" (from included, to not) and doctor a name or "all"
// (the default). Answers
//   {date, from, to, doctor,
//    doctors: [summary...] (by name), all: summary,
//    time_not_recorded: {bookings, fees},
//    not_counted: [{phid, drname, fee}...]}
// where a summary is {drname, bookings, fees, by_type: [{btype, bookings,
// fees}...], by_mode: [{pay_mode, bookings, fees}...]}, a missing type or
// mode being "not recorded". Fees are read as whole numbers (the report's
// reading); one that cannot be read is counted as a booking, not added, and
// listed under not_counted. With a span of hours, bookings without a time
// are left out of every summary and counted under time_not_recorded; without
// one they are in the summaries and time_not_recorded counts them as well.
// Throws Error for a query it cannot read.
Json close_day(const Json& rows, const Json& query);

// The text a close uses for a missing booking type or payment mode.
extern const char* const kNotRecorded;

// Writes the close (as close_day answers it) as an A4 PDF in
// documents_dir/<year>/<month>/, named "<dd Mon yyyy>_<doctor's file form>_day_close.pdf"
// ("..._<from>-<to>_day_close.pdf" with a span of hours, as HHMM); answers its
// path. Throws Error.
std::string write_day_close_pdf(const HospitalConfig& config, const Clock& clock, const std::string& documents_dir,
                                const Json& close);

}  // namespace velmora
