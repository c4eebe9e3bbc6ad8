#include "store/operations.h"

#include <cmath>
#include <cstdint>
#include <array>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "common/errors.h"
#include "store/page_values.h"
#include "store/patient_details.h"
#include "store/records.h"

namespace velmora {
namespace {

// Columns of a visit summary, in the order the summary sets its keys.
constexpr const char* kVisitColumns = "phid, bdate, p_name, p_age, fathername, drname, conslt_fee";

using records::record;
using records::set;

// The current row of a query over kVisitColumns as a visit summary.
Json visit_summary(const Statement& s) {
  static const char* const kKeys[] = {"phid", "date", "name", "age", "fathername", "drname", "fee"};
  Json v = record(std::size(kKeys));
  for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i) set(v, kKeys[i], s.column(i));
  return v;
}

Json all_visit_summaries(Statement& s) {
  Json out = Json::array();
  while (s.step()) out.push_back(visit_summary(s));
  return out;
}

// The number that follows the largest stored PHID. Pages save whole numbers;
// a fraction (only there when a page saved one) is followed by the next whole
// number above it.
std::int64_t next_phid(const Json& max) {
  if (max.is_null()) return 1;
  if (max.is_number_integer()) {
    auto v = max.get<std::int64_t>();
    if (v == INT64_MAX) throw Error("generate_phid: the largest stored PHID " + max.dump() + " has no successor");
    return v + 1;
  }
  if (max.is_number_float()) {
    double v = max.get<double>();
    if (std::isfinite(v) && v >= -9.0e18 && v < 9.0e18) return static_cast<std::int64_t>(std::floor(v)) + 1;
    throw Error("generate_phid: the largest stored PHID " + max.dump() + " has no whole-number successor");
  }
  throw Error("generate_phid: the largest stored PHID is not a number: " + max.dump());
}

}  // namespace

std::int64_t generate_phid(BookingStore& store) {
  Session session(store);
  // Only numbers count: text that is not a number (numeric text is stored
  // as the number) ranks above every number, so one such PHID saved in the
  // past would otherwise stand as the maximum for good. Every number ranks
  // below any text, '' included, and the index on phid still answers.
  Statement s(session, "SELECT MAX(phid) FROM bookings WHERE phid < ''");
  Json max = s.step() ? s.column(0) : Json(nullptr);
  // A table of another make may hold its PHIDs as text ("42"): those that a
  // column of numeric affinity would store as a whole number count too, so
  // that no number is handed out twice. On the program's own table only
  // text that is no number is held as text, and the index finds it.
  Statement text(session, "SELECT phid FROM bookings WHERE phid >= '' AND typeof(phid) = 'text'");
  while (text.step()) {
    const Json phid = text.column(0);
    const std::optional<NumberInText> n = number_in_text(phid.get_ref<const std::string&>());
    if (!n || !std::isfinite(n->value) || n->value != std::trunc(n->value)) continue;
    const Json number = n->whole ? Json(n->integer) : Json(n->value);
    if (max.is_null() || number.get<double>() > max.get<double>()) max = number;
  }
  return next_phid(max);
}

Json get_phid_info(BookingStore& store, const Json& phid) {
  Session session(store);
  Json result = Json::object();
  {
    Statement latest(session,
                     "SELECT p_name, p_age, gender, fathername, p_mobile, p_address FROM bookings "
                     "WHERE phid = ? ORDER BY uhid DESC LIMIT 1");
    latest.bind(1, phid);
    if (!latest.step()) {
      result["found"] = false;
      return result;
    }
    result["found"] = true;
    result["name"] = latest.column(0);
    result["age"] = latest.column(1);
    result["gender"] = latest.column(2);
    result["father"] = latest.column(3);
    result["mobile"] = latest.column(4);
    result["address"] = latest.column(5);
  }
  Statement visits(
      session, (std::string("SELECT ") + kVisitColumns + " FROM bookings WHERE phid = ? ORDER BY uhid DESC").c_str());
  visits.bind(1, phid);
  result["history"] = all_visit_summaries(visits);
  return result;
}

void insert_booking(const Session& session, const Json& bdate, const Json& phid, const Json& P_name,
                    const Json& fathername, const Json& P_age, const Json& gender, const Json& P_mobile,
                    const Json& P_address, const Json& conslt_fee, const Json& p_type, const Json& drname) {
  Statement s(session,
              "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, "
              "conslt_fee, p_type, drname) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, phid)
      .bind(2, bdate)
      .bind(3, P_name)
      .bind(4, fathername)
      .bind(5, P_age)
      .bind(6, gender)
      .bind(7, P_address)
      .bind(8, P_mobile)
      .bind(9, conslt_fee)
      .bind(10, p_type)
      .bind(11, drname);
  s.run();
}

void save_booking(BookingStore& store, const Clock& clock, const Json& phid, const Json& P_name, const Json& fathername,
                  const Json& P_age, const Json& gender, const Json& P_mobile, const Json& P_address,
                  const Json& conslt_fee, const Json& p_type, const Json& drname) {
  const Json today = iso_date(clock.now());
  Session session(store);
  // One statement in autocommit mode: it is committed when it completes, and
  // a statement that fails leaves nothing behind.
  insert_booking(session, today, phid, P_name, fathername, P_age, gender, P_mobile, P_address, conslt_fee, p_type,
                 drname);
}

void savedumybooking(BookingStore& store, const Json& phid, const Json& name, const Json& age, const Json& gen) {
  const Json empty = "";
  Session session(store);
  Statement s(session,
              "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, phid)
      .bind(2, empty)
      .bind(3, name)
      .bind(4, empty)
      .bind(5, age)
      .bind(6, gen)
      .bind(7, empty)
      .bind(8, empty)
      .bind(9, empty);
  s.run();
}

Json mobile_history(BookingStore& store, const Json& mobile) {
  Session session(store);
  Statement s(
      session,
      (std::string("SELECT ") + kVisitColumns + " FROM bookings WHERE p_mobile = ? ORDER BY uhid DESC").c_str());
  s.bind(1, mobile);
  return all_visit_summaries(s);
}

void get_history(BookingStore& store, const Json& start_date, const Json& end_date, const Json& doctor_name,
                 HistoryRows& rows) {
  const bool all = doctor_name.is_string() && doctor_name.get_ref<const std::string&>() == "all";
  Session session(store);
  // All columns of the bookings whose bdate lies in the range (and whose
  // drname is the doctor's), in the table's own order, which is ascending
  // uhid. On the program's own table the inner query finds the rows from the
  // date index alone and the outer one reads them in rowid (= uhid) order, so
  // no rows are copied into a sorter. A table of another make keeps the plain
  // query, read in the table's own order rather than an index's.
  const char* sql;
  if (store.has_booking_table())
    sql = all ? "SELECT * FROM bookings WHERE rowid IN "
                "(SELECT rowid FROM bookings WHERE bdate BETWEEN ? AND ?) ORDER BY uhid"
              : "SELECT * FROM bookings WHERE rowid IN "
                "(SELECT rowid FROM bookings WHERE bdate BETWEEN ? AND ? AND drname = ?) ORDER BY uhid";
  else
    sql = all ? "SELECT * FROM bookings NOT INDEXED WHERE bdate BETWEEN ? AND ?"
              : "SELECT * FROM bookings NOT INDEXED WHERE bdate BETWEEN ? AND ? AND drname = ?";
  Statement s(session, sql);
  s.bind(1, start_date).bind(2, end_date);
  if (!all) s.bind(3, doctor_name);
  constexpr int kColumns = 1 + static_cast<int>(kHistoryKeys.size());
  std::array<Json, kHistoryKeys.size()> values;
  while (s.step()) {
    if (s.column_count() < kColumns)
      throw Error("get_history: the bookings table has " + std::to_string(s.column_count()) + " columns, not the " +
                  std::to_string(kColumns) + " of a booking record");
    for (int i = 1; i < kColumns; ++i) values[i - 1] = s.column(i);
    rows.add(values);
  }
}

void update_patient_details(BookingStore& store, const Clock& clock, const Json& data) {
  const Json today = iso_date(clock.now());
  const PatientDetails d = patient_details_of(data);
  Session session(store);
  Statement s(session,
              "UPDATE bookings SET p_name = ?, fathername = ?, p_age = ?, gender = ?, p_mobile = ?, "
              "p_type = ?, conslt_fee = ? WHERE phid = ? AND bdate=?");
  s.bind(1, d.pname)
      .bind(2, d.pfhname)
      .bind(3, d.age)
      .bind(4, d.gender)
      .bind(5, d.mobile)
      .bind(6, d.ptype)
      .bind(7, d.conslt_fee)
      .bind(8, d.phid)
      .bind(9, today);
  s.run();
}

}  // namespace velmora
