#pragma once
// The register of bookings as the page bridge sees it: the seven patient and
// booking operations, whichever engine keeps the bookings (the desk's own
// SQLite file, or a PostgreSQL server that several desks share). Each
// operation throws Error when it fails; the records it answers are those of
// store/operations.h.
#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/errors.h"
#include "common/json.h"
#include "store/history_rows.h"

namespace velmora {

// An operation failed because of the register's file or its disk (full,
// read-only, damaged, not there): what() is the engine's own text, exactly,
// file() the register's path and reason() the system's words for the
// failure when it gave any ("File too large"), for a message that says
// which file and why.
class RegisterFileError : public Error {
 public:
  RegisterFileError(const std::string& message, std::string file, std::string reason)
      : Error(message), file_(std::move(file)), reason_(std::move(reason)) {}
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, reason_;
};

class Register {
 public:
  virtual ~Register() = default;

  // A number for a new patient: on a desk's own file the number after the
  // largest stored PHID; on a shared register one no other desk was handed.
  virtual std::int64_t generate_phid() = 0;
  virtual Json get_phid_info(const Json& phid) = 0;
  virtual void save_booking(const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                            const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                            const Json& conslt_fee, const Json& p_type, const Json& drname) = 0;
  virtual void savedumybooking(const Json& phid, const Json& name, const Json& age, const Json& gen) = 0;
  virtual Json mobile_history(const Json& mobile) = 0;
  // The bookings dated from `start_date` to `end_date` (of `doctor_name`,
  // or of every doctor for "all"), ascending uhid, into `rows`.
  virtual void get_history(const Json& start_date, const Json& end_date, const Json& doctor_name,
                           HistoryRows& rows) = 0;
  virtual void update_patient_details(const Clock& clock, const Json& data) = 0;
  // The patients whose name holds `text`, newest booking first, at most 50
  // (store/name_index.h gives the records and the comparison).
  virtual Json find_patients(const Json& text) = 0;

  // The desk's ledger beside the bookings (store/desk_ledger.h).
  // Books a whole visit (a Visit object) in one transaction, adding a doctor
  // typed anew to the list; answers the stored booking as a day's booking row.
  virtual Json book_visit(const Clock& clock, const Json& visit) = 0;
  // The bookings dated `date` (placeholders included when it is the empty
  // text), ascending uhid, each with its time, payment mode and corrections.
  virtual Json day_bookings(const Json& date) = 0;
  // The doctors' list, by name.
  virtual Json doctors() = 0;
  // Adds or replaces the doctor of that name; answers it as stored.
  virtual Json save_doctor(const Json& doctor) = 0;
  // Corrects today's booking of data["phid"] (a Correction), keeping each
  // changed value's old and new value. False when there is no such booking.
  virtual bool correct_booking(const Clock& clock, const Json& data) = 0;
};

// The operations by register, so that callers read the same whether they hold
// the desk's own store or any register.
inline std::int64_t generate_phid(Register& r) { return r.generate_phid(); }
inline Json get_phid_info(Register& r, const Json& phid) { return r.get_phid_info(phid); }
inline void save_booking(Register& r, const Clock& clock, const Json& phid, const Json& P_name,
                         const Json& fathername, const Json& P_age, const Json& gender, const Json& P_mobile,
                         const Json& P_address, const Json& conslt_fee, const Json& p_type, const Json& drname) {
  r.save_booking(clock, phid, P_name, fathername, P_age, gender, P_mobile, P_address, conslt_fee, p_type, drname);
}
inline void savedumybooking(Register& r, const Json& phid, const Json& name, const Json& age, const Json& gen) {
  r.savedumybooking(phid, name, age, gen);
}
inline Json mobile_history(Register& r, const Json& mobile) { return r.mobile_history(mobile); }
inline Json get_history(Register& r, const Json& start_date, const Json& end_date, const Json& doctor_name) {
  HistoryRecords rows;
  r.get_history(start_date, end_date, doctor_name, rows);
  return rows.take();
}
// get_history's answer as its JSON text, written straight from the rows.
inline std::string get_history_text(Register& r, const Json& start_date, const Json& end_date,
                                    const Json& doctor_name) {
  HistoryText rows;
  r.get_history(start_date, end_date, doctor_name, rows);
  return rows.take();
}
// The same text into `pieces` as it is written, in pieces of about
// `piece_size` bytes.
inline void get_history_text(Register& r, const Json& start_date, const Json& end_date, const Json& doctor_name,
                             const JsonPieceSink& pieces, std::size_t piece_size) {
  HistoryText rows(pieces, piece_size);
  r.get_history(start_date, end_date, doctor_name, rows);
  rows.take();
}
inline void update_patient_details(Register& r, const Clock& clock, const Json& data) {
  r.update_patient_details(clock, data);
}
inline Json find_patients(Register& r, const Json& text) { return r.find_patients(text); }

}  // namespace velmora
