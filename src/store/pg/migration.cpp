#include "store/pg/migration.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>

#include "common/errors.h"
#include "common/text.h"
#include "store/backup.h"
#include "store/pg/pg_ledger.h"
#include "store/pg/pg_link.h"
#include "store/pg/pg_name_search.h"
#include "store/pg/pg_register.h"
#include "store/pg/typed_values.h"

namespace velmora {
namespace {

// Each step of a move (one batch of records) may take this long; the move
// as a whole as long as it needs.
constexpr std::chrono::seconds kStepTime{60};
// Keeps a statement's parameters well under PostgreSQL's limit of 65535: 500 bookings of 11 values
// take 5500, 500 PHID pairs plus the desk 1001.
constexpr int kBatch = 500;

Deadline step_deadline() { return std::chrono::steady_clock::now() + kStepTime; }

struct FileRow {
  long long uhid = 0;
  Json values[11];  // phid .. conslt_fee, as stored
};

// The desk's ledger in the file, when it has one: rows of booking_payments
// (uhid, pay_mode, booked_at) and booking_corrections (uhid, field,
// old_value, new_value, corrected_at), and the doctors.
struct FileLedger {
  bool kept = false;
  std::vector<std::vector<Json>> payments, corrections;
  std::vector<Doctor> doctors;
};

struct FileRegister {
  std::vector<FileRow> rows;
  FileLedger ledger;
};

Json column_value(sqlite3_stmt* st, int c) {
  switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return static_cast<long long>(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT: return sqlite3_column_double(st, c);
    case SQLITE_NULL: return nullptr;
    default:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                         static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
  }
}

// Every row of `sql` on `db`, each as its columns' values.
std::vector<std::vector<Json>> read_all(sqlite3* db, const char* sql, const std::string& file) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
    throw Error("cannot read the register " + file + ": " + sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
  std::vector<std::vector<Json>> rows;
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<Json> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) row.push_back(column_value(st, c));
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) throw Error("cannot read the register " + file + ": " + sqlite3_errmsg(db));
  return rows;
}

FileLedger read_file_ledger(sqlite3* db, const std::string& file) {
  FileLedger l;
  l.kept = read_all(db,
                    "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                    "('booking_payments', 'doctors', 'booking_corrections')",
                    file)[0][0] == Json(3);
  if (!l.kept) return l;
  l.payments = read_all(db, "SELECT uhid, pay_mode, booked_at FROM booking_payments ORDER BY uhid", file);
  l.corrections = read_all(
      db, "SELECT uhid, field, old_value, new_value, corrected_at FROM booking_corrections ORDER BY id", file);
  for (auto& d : read_all(db, "SELECT name, degree, usual_fee, active FROM doctors ORDER BY name", file))
    l.doctors.push_back(Doctor{value_text(d[0]), d[1].is_string() ? d[1].get<std::string>() : "",
                               d[2].is_number_integer() ? d[2] : Json(nullptr), d[3] != Json(0)});
  return l;
}

FileRegister read_file(const std::string& file) {
  sqlite3* db = nullptr;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(nullptr, sqlite3_close_v2);
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  closer.reset(db);
  if (rc != SQLITE_OK) throw Error("cannot open the register " + file + ": " + sqlite3_errmsg(db));
  sqlite3_busy_timeout(db, 5000);
  // One state of the file: the ledger's rows are those of the bookings read.
  char* ignored = nullptr;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, &ignored);
  sqlite3_free(ignored);
  std::string difference;
  if (!has_own_booking_columns(db, &difference))
    throw Error(file + " is not a Velmora register: its bookings table is not the program's (" + difference + ")");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT uhid, phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname, "
                         "p_type, conslt_fee FROM bookings ORDER BY uhid",
                         -1, &st, nullptr) != SQLITE_OK)
    throw Error("cannot read the register " + file + ": " + sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(st, sqlite3_finalize);
  FileRegister out;
  std::vector<FileRow>& rows = out.rows;
  int step;
  while ((step = sqlite3_step(st)) == SQLITE_ROW) {
    FileRow row;
    row.uhid = sqlite3_column_int64(st, 0);
    for (int i = 0; i < 11; ++i) row.values[i] = column_value(st, i + 1);
    if (!row.values[1].is_string())
      throw Error("booking record " + std::to_string(sqlite3_column_int64(st, 0)) + " of " + file +
                  " has a date that is not text (" + row.values[1].dump() + "): nothing was copied");
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) throw Error("cannot read the register " + file + ": " + sqlite3_errmsg(db));
  finalizer.reset();
  out.ledger = read_file_ledger(db, file);
  return out;
}

// The largest whole-number PHID among `rows` (0 when none is above 0).
std::int64_t largest_whole_phid(const std::vector<FileRow>& rows) {
  std::int64_t largest = 0;
  for (const FileRow& r : rows) {
    const Json& p = r.values[0];
    if (p.is_number_integer()) {
      largest = std::max(largest, p.get<std::int64_t>());
    } else if (p.is_number_float()) {
      const double v = std::floor(p.get<double>());
      if (v > static_cast<double>(largest) && v < 9.0e18) largest = static_cast<std::int64_t>(v);
    }
  }
  return largest;
}

// Re-keys the file's payments and corrections to their bookings' new uhids
// (rows of no booking copied are left behind) and adds its doctors.
void move_ledger_in(PgLink& link, const FileLedger& l, const std::map<long long, std::string>& new_uhid) {
  auto uhid_of = [&](const Json& old) -> const std::string* {
    if (!old.is_number_integer()) return nullptr;
    auto it = new_uhid.find(old.get<long long>());
    return it == new_uhid.end() ? nullptr : &it->second;
  };
  auto text = [](const Json& v) -> Param {
    if (v.is_null()) return std::nullopt;
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  // Payments, one for each visit booked, kBatch at a time.
  std::string values;
  std::vector<Param> params;
  auto insert_payments = [&] {
    if (params.empty()) return;
    link.run("INSERT INTO booking_payments (uhid, pay_mode, booked_at) VALUES " + values, params, step_deadline());
    values.clear();
    params.clear();
  };
  for (const auto& p : l.payments) {
    const std::string* u = uhid_of(p[0]);
    if (!u) continue;
    params.insert(params.end(), {*u, text(p[1]), text(p[2])});
    const std::size_t n = params.size();
    values += (values.empty() ? "($" : ", ($") + std::to_string(n - 2) + "::bigint, $" + std::to_string(n - 1) +
              ", $" + std::to_string(n) + ")";
    if (params.size() >= 3 * kBatch) insert_payments();
  }
  insert_payments();
  for (const auto& c : l.corrections)
    if (const std::string* u = uhid_of(c[0]))
      link.run("INSERT INTO booking_corrections (uhid, field, old_value, new_value, corrected_at) "
               "VALUES ($1::bigint, $2, $3::jsonb, $4::jsonb, $5)",
               {*u, text(c[1]), to_jsonb(c[2]), to_jsonb(c[3]), text(c[4])}, step_deadline());
  add_doctors(link, l.doctors, step_deadline());
}

}  // namespace

MoveReport move_register_in(const std::string& file, const RegisterSettings& to, const std::string& desk) {
  if (desk.empty()) throw Error("the desk needs a name");
  const FileRegister from = read_file(file);
  const std::vector<FileRow>& rows = from.rows;
  PgLink link(to.options, to.server);
  link.ensure(step_deadline());
  create_shared_register_tables(link, step_deadline());
  create_name_key_table(link, step_deadline());
  if (from.ledger.kept) create_ledger_tables(link, step_deadline());

  MoveReport report;
  report.server = to.server;
  report.bookings = static_cast<long long>(rows.size());
  // Patients in the order first booked.
  std::map<std::string, std::int64_t> number_of;  // old PHID (JSON text) -> new number
  std::vector<std::string> patients;
  for (const FileRow& r : rows) {
    const std::string key = r.values[0].dump();
    if (number_of.emplace(key, 0).second) patients.push_back(key);
  }
  report.patients = static_cast<long long>(patients.size());

  try {
    link.run("BEGIN", {}, step_deadline());
    // One move at a time; a desk booking meanwhile only waits for the
    // numbers taken below.
    link.run("SELECT pg_advisory_xact_lock(736542731)", {}, step_deadline());
    Rows earlier = link.run("SELECT moved_at::text FROM register_desks WHERE desk = $1", {desk}, step_deadline());
    if (earlier.size() > 0)
      throw Error("desk \"" + desk + "\" was moved into the shared register at " + to.server + " before (" +
                  earlier.text(0, 0) + "): nothing was copied");
    // A desk keeps its PHIDs only while the shared register has never handed
    // out a number nor stored one. It then claims its numbers in the move's
    // transaction: a desk asking for one meanwhile waits for the move and
    // gets one above them.
    Rows claimed = link.run(
        "UPDATE booking_phids SET last_handed = $1::bigint WHERE last_handed = 0 AND NOT EXISTS "
        "(SELECT 1 FROM bookings) RETURNING last_handed",
        {std::to_string(largest_whole_phid(rows))}, step_deadline());
    report.kept_phids = claimed.size() > 0;
    if (!report.kept_phids && !patients.empty()) {
      // Numbers no desk has been handed, taken as generate_phid takes one and
      // on a connection of their own, outside the move's transaction: the
      // desks asking for numbers meanwhile wait a moment, not for the whole
      // move. Should the move fail, they are a gap.
      const std::string n = std::to_string(patients.size());
      PgLink numbers(to.options, to.server);
      Rows last = numbers.run(
          "UPDATE booking_phids SET last_handed = GREATEST(last_handed, COALESCE("
          "(SELECT floor(max((phid)::numeric)) FROM bookings WHERE jsonb_typeof(phid) = 'number'), 0))::bigint + " +
              n + " RETURNING last_handed",
          {}, step_deadline());
      report.last_new = std::stoll(last.text(0, 0));
      report.first_new = report.last_new - static_cast<std::int64_t>(patients.size()) + 1;
      for (std::size_t i = 0; i < patients.size(); ++i)
        number_of[patients[i]] = report.first_new + static_cast<std::int64_t>(i);
    }
    link.run("INSERT INTO register_desks (desk, kept_phids, bookings) VALUES ($1, $2, $3)",
             {desk, report.kept_phids ? "true" : "false", std::to_string(report.bookings)}, step_deadline());
    if (!report.kept_phids) {
      for (std::size_t start = 0; start < patients.size(); start += kBatch) {
        std::string sql = "INSERT INTO register_moves (desk, old_phid, new_phid) VALUES ";
        std::vector<Param> params{desk};
        for (std::size_t i = start; i < patients.size() && i < start + kBatch; ++i) {
          const Json old = Json::parse(patients[i]);
          params.push_back(to_jsonb(old));
          params.push_back(std::to_string(number_of[patients[i]]));
          sql += (i > start ? ", " : "") + std::string("($1, $") + std::to_string(params.size() - 1) + "::jsonb, $" +
                 std::to_string(params.size()) + "::bigint)";
        }
        link.run(sql, params, step_deadline());
      }
    }
    std::map<long long, std::string> new_uhid;  // the file's uhid -> the shared register's
    for (std::size_t start = 0; start < rows.size(); start += kBatch) {
      std::string sql =
          "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, p_mobile, drname, p_type, "
          "conslt_fee) VALUES ";
      std::vector<Param> params;
      for (std::size_t i = start; i < rows.size() && i < start + kBatch; ++i) {
        const FileRow& r = rows[i];
        sql += i > start ? ", (" : "(";
        for (int c = 0; c < 11; ++c) {
          if (c == 0 && !report.kept_phids)
            params.push_back(std::to_string(number_of[r.values[0].dump()]));
          else if (c == 1)
            params.push_back(r.values[1].get<std::string>());
          else
            params.push_back(to_jsonb(r.values[c]));
          sql += (c ? ", $" : "$") + std::to_string(params.size()) + (c == 1 ? "" : "::jsonb");
        }
        sql += ")";
      }
      // The new uhids in the order of the rows given.
      Rows uhids = link.run(sql + " RETURNING uhid", params, step_deadline());
      std::string keys = "INSERT INTO booking_name_keys (uhid, p_name, name_key, trigram_form) VALUES ";
      std::vector<Param> key_params;
      for (int i = 0; i < uhids.size(); ++i) {
        const FileRow& r = rows[start + static_cast<std::size_t>(i)];
        new_uhid[r.uhid] = uhids.text(i, 0);
        auto [key, form] = name_key_params(r.values[2]);
        key_params.insert(key_params.end(), {std::string(uhids.text(i, 0)), to_jsonb(r.values[2]), key, form});
        const std::size_t n = key_params.size();
        keys += (i ? ", ($" : "($") + std::to_string(n - 3) + "::bigint, $" + std::to_string(n - 2) + "::jsonb, $" +
                std::to_string(n - 1) + ", $" + std::to_string(n) + ")";
      }
      if (uhids.size() > 0) link.run(keys, key_params, step_deadline());
    }
    if (from.ledger.kept) move_ledger_in(link, from.ledger, new_uhid);
  } catch (const LinkLost&) {
    throw;
  } catch (const Error&) {
    link.drop();  // the transaction ends with the connection: nothing was copied
    throw;
  }
  try {
    link.run("COMMIT", {}, step_deadline());
  } catch (const LinkLost& e) {
    // The answer to COMMIT was lost: the desk's row says whether it happened.
    PgLink again(to.options, to.server);
    Rows there = again.run("SELECT 1 FROM register_desks WHERE desk = $1", {desk}, step_deadline());
    if (there.size() == 0) throw Error(std::string(e.what()) + ": nothing was copied");
  }
  return report;
}

// Answers in one of three ways: desks filled when the desk is unknown, now set to the PHID in the
// shared register, or now left as constructed when the PHID is not found. One deadline covers all
// the queries.
MovedPhid moved_phid(const RegisterSettings& shared, const std::string& desk, const Json& old_phid) {
  PgLink link(shared.options, shared.server);
  const Deadline deadline = std::chrono::steady_clock::now() + kOperationTime;
  create_shared_register_tables(link, deadline);
  MovedPhid out;
  Rows d = link.run("SELECT kept_phids FROM register_desks WHERE desk = $1", {desk}, deadline);
  if (d.size() == 0) {
    Rows all = link.run("SELECT desk FROM register_desks ORDER BY desk", {}, deadline);
    for (int i = 0; i < all.size(); ++i) out.desks.emplace_back(all.text(i, 0));
    return out;
  }
  out.desk_known = true;
  TypedValues typed;
  const Json stored = typed.as_stored({"phid"}, {&old_phid})[0];
  if (d.text(0, 0)[0] == 't') {
    out.kept = true;
    // Kept PHIDs have no register_moves rows, so the bookings themselves show whether this one
    // exists.
    Rows there = link.run("SELECT 1 FROM bookings WHERE phid = $1::jsonb LIMIT 1", {to_jsonb(stored)}, deadline);
    if (there.size() > 0) out.now = stored;
    return out;
  }
  Rows m = link.run("SELECT new_phid FROM register_moves WHERE desk = $1 AND old_phid = $2::jsonb",
                    {desk, to_jsonb(stored)}, deadline);
  if (m.size() > 0) out.now = Json(std::stoll(m.text(0, 0)));
  return out;
}

}  // namespace velmora
