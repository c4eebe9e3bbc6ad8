// The ledger's tables in the desk's own SQLite file.
#include <algorithm>
#include <map>

#include "common/errors.h"
#include "store/desk_ledger.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"

namespace velmora {
namespace {

// The tables beside bookings. booking_payments and booking_corrections are
// keyed by the booking's uhid; old_value and new_value have no declared type,
// so they keep each value as the bookings table stored it.
const char* const kCreateLedgerTables =
    "CREATE TABLE IF NOT EXISTS booking_payments (\n"
    "    uhid INTEGER PRIMARY KEY,\n"
    "    pay_mode TEXT,\n"
    "    booked_at TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS doctors (\n"
    "    name TEXT PRIMARY KEY,\n"
    "    degree TEXT NOT NULL DEFAULT '',\n"
    "    usual_fee INTEGER,\n"
    "    active INTEGER NOT NULL DEFAULT 1\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS booking_corrections (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    uhid INTEGER NOT NULL,\n"
    "    field TEXT NOT NULL,\n"
    "    old_value,\n"
    "    new_value,\n"
    "    corrected_at TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS booking_corrections_uhid ON booking_corrections(uhid);";

// Adds a doctor named at booking or in a correction to the list, unless it is
// there already; refuses a name of a listed doctor's file form.
void note_doctor(const Session& session, const Doctor& d) {
  if (d.name.empty()) return;
  std::vector<std::string> listed;
  {
    Statement s(session, "SELECT name FROM doctors");
    while (s.step()) listed.push_back(s.column(0).get<std::string>());
  }
  // An exact match returns before the clash check and the insert, so a listed doctor's degree, fee
  // and active flag stay as they were saved.
  if (std::find(listed.begin(), listed.end(), d.name) != listed.end()) return;
  check_doctor_clash(d.name, listed);
  Statement s(session, "INSERT INTO doctors (name, degree, usual_fee, active) VALUES (?, ?, ?, ?)");
  s.bind(1, d.name).bind(2, d.degree).bind(3, d.usual_fee).bind(4, d.active);
  s.run();
}

// The day's booking rows that `where` selects (bound to `value`), with their
// corrections.
Json booking_rows(const Session& session, const char* where, const Json& value) {
  // Two queries share one `where`, so it must name its column through the alias b, which both give
  // to bookings. It is joined into the SQL as text; only `value` is bound. The LEFT JOIN keeps a
  // booking that has no payment row, with nulls in that row's columns.
  Json rows = Json::array();
  std::map<long long, std::size_t> by_uhid;
  {
    Statement s(session, (std::string("SELECT ") + kDayBookingColumns +
                          " FROM bookings b LEFT JOIN booking_payments p ON p.uhid = b.uhid WHERE " + where +
                          " ORDER BY b.uhid")
                             .c_str());
    s.bind(1, value);
    std::vector<Json> values(kDayBookingColumnCount);
    while (s.step()) {
      for (int i = 0; i < kDayBookingColumnCount; ++i) values[i] = s.column(i);
      // The position is noted before the row is appended, so the first booking maps to 0.
      // Corrections find their row through this map.
      if (values[0].is_number_integer()) by_uhid[values[0].get<long long>()] = rows.size();
      rows.push_back(day_booking_row(values));
    }
  }
  // Ordered by id, so each booking lists its corrections in the order they were recorded.
  Statement c(session, (std::string("SELECT c.uhid, c.field, c.old_value, c.new_value, c.corrected_at "
                                    "FROM booking_corrections c JOIN bookings b ON b.uhid = c.uhid WHERE ") +
                        where + " ORDER BY c.id")
                           .c_str());
  c.bind(1, value);
  while (c.step()) {
    auto it = by_uhid.find(c.column(0).get<long long>());
    if (it == by_uhid.end()) continue;
    rows[it->second]["corrections"].push_back(correction_json(c.column(1), c.column(2), c.column(3), c.column(4)));
  }
  return rows;
}

}  // namespace

// Creates the ledger tables on first use. It opens a transaction of its own, so it has to run
// before the caller's Transaction: SQLite refuses a BEGIN inside another. The flag is set only
// after COMMIT; when a statement fails, exec throws and the next operation tries again.
void SqliteRegister::ensure_ledger(const Session& session) {
  if (ledger_ready_) return;
  exec(session, "BEGIN IMMEDIATE");
  exec(session, kCreateLedgerTables);
  exec(session, "COMMIT");
  ledger_ready_ = true;
}

// Adds the doctor, the booking and its payment row in one transaction, so a failure in any of them
// leaves none behind. The clock is read once, which keeps bdate and booked_at on the same moment
// even around midnight.
Json SqliteRegister::book_visit(const Clock& clock, const Visit& v) {
  const LocalTime now = clock.now();
  const Json today = iso_date(now);
  Session session(*connection_);
  ensure_ledger(session);
  Transaction t(session);
  note_doctor(session, doctor_from_booking(v.booking.doctor, v.booking.fee));
  insert_booking(session, today, v.booking);
  // Read straight after the booking's insert. A doctor's insert also sets the last rowid, which is
  // why note_doctor runs before insert_booking and not between it and this line.
  const Json uhid = static_cast<long long>(sqlite3_last_insert_rowid(session.db()));
  {
    Statement s(session, "INSERT INTO booking_payments (uhid, pay_mode, booked_at) VALUES (?, ?, ?)");
    s.bind(1, uhid).bind(2, v.pay_mode).bind(3, booking_time(now));
    s.run();
  }
  t.commit();
  // Read back under the same session, so the caller gets the booking as stored and in the form
  // day_bookings returns; null if the row is not found.
  Json rows = booking_rows(session, "b.uhid = ?", uhid);
  return rows.empty() ? Json(nullptr) : rows[0];
}

// The ledger tables must exist first even for this read, because booking_rows joins them.
Json SqliteRegister::day_bookings(const Json& date) {
  Session session(*connection_);
  ensure_ledger(session);
  return booking_rows(session, "b.bdate = ?", date);
}

Json SqliteRegister::doctors() {
  Session session(*connection_);
  ensure_ledger(session);
  Statement s(session, "SELECT name, degree, usual_fee, active FROM doctors ORDER BY name");
  Json out = Json::array();
  while (s.step()) {
    // A degree that is not text becomes "", and any active value other than 0 counts as active.
    Doctor d{s.column(0).get<std::string>(), s.column(1).is_string() ? s.column(1).get<std::string>() : "",
             s.column(2), s.column(3) != Json(0)};
    out.push_back(doctor_json(d));
  }
  return out;
}

Json SqliteRegister::save_doctor(const Json& doctor) {
  const Doctor d = doctor_of(doctor);
  Session session(*connection_);
  ensure_ledger(session);
  Transaction t(session);
  std::vector<std::string> listed;
  {
    // Read inside the immediate transaction, so no other connection can add a doctor between this
    // check and the insert. When a doctor is being updated, the list holds that doctor's own name
    // too.
    Statement s(session, "SELECT name FROM doctors");
    while (s.step()) listed.push_back(s.column(0).get<std::string>());
  }
  check_doctor_clash(d.name, listed);
  Statement s(session,
              "INSERT INTO doctors (name, degree, usual_fee, active) VALUES (?, ?, ?, ?) ON CONFLICT(name) DO "
              "UPDATE SET degree = excluded.degree, usual_fee = excluded.usual_fee, active = excluded.active");
  s.bind(1, d.name).bind(2, d.degree).bind(3, d.usual_fee).bind(4, d.active);
  s.run();
  t.commit();
  return doctor_json(d);
}

// Corrects today's booking of one PHID and records each value that really changed. All changes
// share one transaction and one timestamp, so they are stored together or not at all.
bool SqliteRegister::correct_booking(const Clock& clock, const Json& data) {
  const LocalTime now = clock.now();
  const Json today = iso_date(now);
  const Json at = today.get<std::string>() + " " + booking_time(now);
  const Correction c = correction_of(data);
  Session session(*connection_);
  ensure_ledger(session);
  Transaction t(session);
  Json uhid;
  {
    Statement s(session, "SELECT uhid FROM bookings WHERE phid = ? AND bdate = ?");
    s.bind(1, c.phid).bind(2, today);
    // Without a booking today nothing is written; leaving here lets the Transaction roll back.
    if (!s.step()) return false;
    uhid = s.column(0);
  }
  // The column names below are this code's own; every value is bound.
  auto value_of = [&](const std::string& field) {
    // The payment mode lives in booking_payments, the other fields in bookings. A booking without
    // a payment row gives null.
    Statement s(session, field == "pay_mode" ? "SELECT pay_mode FROM booking_payments WHERE uhid = ?"
                                             : ("SELECT " + field + " FROM bookings WHERE uhid = ?").c_str());
    s.bind(1, uhid);
    return s.step() ? s.column(0) : Json(nullptr);
  };
  for (const auto& [field, value] : c.changes) {
    if (field == "drname") note_doctor(session, doctor_from_booking(value, Json(nullptr)));
    const Json old_value = value_of(field);
    {
      // Numbered parameters let the UPDATE take the same bind order as the insert: uhid first,
      // then the value. A booking without a payment row gets one here, with booked_at left null.
      Statement s(session, field == "pay_mode"
                               ? "INSERT INTO booking_payments (uhid, pay_mode) VALUES (?, ?) "
                                 "ON CONFLICT(uhid) DO UPDATE SET pay_mode = excluded.pay_mode"
                               : ("UPDATE bookings SET " + field + " = ?2 WHERE uhid = ?1").c_str());
      s.bind(1, uhid).bind(2, value);
      s.run();
    }
    // Read again after the write, because the column's type may change the value: text "42"
    // written to the INTEGER column p_age comes back as 42. If the old value was 42 as well, no
    // correction is recorded.
    const Json new_value = value_of(field);
    if (new_value == old_value) continue;
    Statement s(session,
                "INSERT INTO booking_corrections (uhid, field, old_value, new_value, corrected_at) "
                "VALUES (?, ?, ?, ?, ?)");
    s.bind(1, uhid).bind(2, field).bind(3, old_value).bind(4, new_value).bind(5, at);
    s.run();
  }
  t.commit();
  return true;
}

}  // namespace velmora
