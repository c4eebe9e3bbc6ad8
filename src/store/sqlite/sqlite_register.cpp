// The register in the desk's own SQLite file: opening it, and the patient
// and booking operations. Each runs under the store lock from its first
// statement to its last fetch or commit.
#include "store/sqlite/sqlite_register.h"

#include <cmath>
#include <cstdint>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "common/errors.h"
#include "store/page_values.h"
#include "store/records.h"
#include "store/sqlite/indexes.h"
#include "store/sqlite/name_index.h"
#include "store/sqlite/session.h"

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

const char* const kCreateBookingsTable =
    "CREATE TABLE IF NOT EXISTS bookings (\n"
    "    uhid INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    phid INTEGER NOT NULL,\n"
    "    bdate DATE NOT NULL,\n"
    "    p_name TEXT NOT NULL,\n"
    "    fathername TEXT,\n"
    "    p_age INTEGER,\n"
    "    gender TEXT,\n"
    "    p_address TEXT,\n"
    "    p_mobile TEXT,\n"
    "    drname TEXT,\n"
    "    p_type TEXT,\n"
    "    conslt_fee INTEGER DEFAULT 0,\n"
    "    UNIQUE(phid, bdate)\n"
    ")";

SqliteRegister::SqliteRegister(const std::string& db_path)
    : connection_(std::make_unique<StoreConnection>()), path_(db_path) {
  sqlite3*& db_ = connection_->db;
  // Bridge calls use the connection from worker threads: SQLite must be built
  // for that, and the connection opened in serialised mode (FULLMUTEX). The
  // store lock above it keeps each operation's statements together.
  if (!sqlite3_threadsafe())
    throw StartupError("cannot open the booking store " + db_path + ": SQLite was built without thread support");
  int rc = sqlite3_open_v2(db_path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StartupError("cannot open the booking store " + db_path + ": " + msg);
  }
  // Another program may read the file for a moment while the desk runs (the
  // register tool's backup and export read it a step at a time): a booking
  // that commits meanwhile waits for the read to end rather than failing.
  sqlite3_busy_timeout(db_, 5000);
  // Journal: SQLite's rollback journal, at the default synchronous setting
  // (FULL), so a committed booking survives a power cut. Write-ahead logging
  // commits about four times faster (0.5-0.8 ms against 1.8-4.4 ms per
  // booking on a local ext4 disk, bench_store_journal) but keeps recent
  // bookings in a -wal file beside the database, so a copy of the database
  // file alone misses them, and it does not work on network folders; a
  // booking at the desk's pace does not need the difference.
  char* err = nullptr;
  rc = sqlite3_exec(db_, kCreateBookingsTable, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StartupError("cannot create the bookings table in " + db_path + ": " + msg);
  }
  Session session(*connection_);
  ensure_lookup_indexes(session);
  own_table_ = is_own_booking_table(session);
  ensure_name_index(session, own_table_);
}

SqliteRegister::~SqliteRegister() = default;

std::optional<std::string> SqliteRegister::write_problem() const {
  Session session(*connection_);
  sqlite3* db_ = session.db();
  // SQLite opens a file it may not write read-only without a word.
  if (sqlite3_db_readonly(db_, "main") == 1)
    return std::string("it opens read-only: the file or its folder is not writable");
  // Setting the header's user version to its own value writes the first
  // page, which needs the journal beside the file as a booking does.
  std::string version = "0";
  sqlite3_exec(
      db_, "PRAGMA user_version",
      [](void* out, int, char** values, char**) {
        if (values[0]) *static_cast<std::string*>(out) = values[0];
        return 0;
      },
      &version, nullptr);
  std::optional<std::string> problem;
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, ("PRAGMA user_version = " + version).c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    problem = sqlite3_errmsg(db_);
    if (const int err = sqlite3_system_errno(db_)) *problem += std::string(" (") + std::strerror(err) + ")";
  }
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return problem;
}

std::int64_t SqliteRegister::generate_phid() {
  Session session(*connection_);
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

Json SqliteRegister::get_phid_info(const Json& phid) {
  Session session(*connection_);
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

void insert_booking(const Session& session, const Json& bdate, const Booking& b) {
  Statement s(session,
              "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, "
              "conslt_fee, p_type, drname) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, b.phid)
      .bind(2, bdate)
      .bind(3, b.name)
      .bind(4, b.fathername)
      .bind(5, b.age)
      .bind(6, b.gender)
      .bind(7, b.address)
      .bind(8, b.mobile)
      .bind(9, b.fee)
      .bind(10, b.type)
      .bind(11, b.doctor);
  s.run();
}

void SqliteRegister::save_booking(const Clock& clock, const Booking& booking) {
  const Json today = iso_date(clock.now());
  Session session(*connection_);
  // One statement in autocommit mode: it is committed when it completes, and
  // a statement that fails leaves nothing behind.
  insert_booking(session, today, booking);
}

void SqliteRegister::save_placeholder(const Placeholder& p) {
  const Json empty = "";
  Session session(*connection_);
  Statement s(session,
              "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind(1, p.phid)
      .bind(2, empty)
      .bind(3, p.name)
      .bind(4, empty)
      .bind(5, p.age)
      .bind(6, p.gender)
      .bind(7, empty)
      .bind(8, empty)
      .bind(9, empty);
  s.run();
}

Json SqliteRegister::mobile_history(const Json& mobile) {
  Session session(*connection_);
  Statement s(
      session,
      (std::string("SELECT ") + kVisitColumns + " FROM bookings WHERE p_mobile = ? ORDER BY uhid DESC").c_str());
  s.bind(1, mobile);
  return all_visit_summaries(s);
}

void SqliteRegister::get_history(const Json& start_date, const Json& end_date, const Json& doctor_name,
                                 HistoryRows& rows) {
  const bool all = doctor_name.is_string() && doctor_name.get_ref<const std::string&>() == "all";
  Session session(*connection_);
  // All columns of the bookings whose bdate lies in the range (and whose
  // drname is the doctor's), in the table's own order, which is ascending
  // uhid. On the program's own table the inner query finds the rows from the
  // date index alone and the outer one reads them in rowid (= uhid) order, so
  // no rows are copied into a sorter. A table of another make keeps the plain
  // query, read in the table's own order rather than an index's.
  const char* sql;
  if (own_table_)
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

void SqliteRegister::update_patient_details(const Clock& clock, const PatientDetails& d) {
  const Json today = iso_date(clock.now());
  Session session(*connection_);
  Statement s(session,
              "UPDATE bookings SET p_name = ?, fathername = ?, p_age = ?, gender = ?, p_mobile = ?, "
              "p_type = ?, conslt_fee = ? WHERE phid = ? AND bdate=?");
  s.bind(1, d.name)
      .bind(2, d.fathername)
      .bind(3, d.age)
      .bind(4, d.gender)
      .bind(5, d.mobile)
      .bind(6, d.type)
      .bind(7, d.fee)
      .bind(8, d.phid)
      .bind(9, today);
  s.run();
}

Json SqliteRegister::find_patients(const Json& text) { return find_patients_by_name(*connection_, own_table_, text); }

}  // namespace velmora
