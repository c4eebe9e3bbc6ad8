/*
 * Answers name searches from an FTS5 index when there is one and from the bookings themselves
 * otherwise. ensure_name_index has to run first on the connection, since it registers the SQL
 * function that the triggers, the rebuild and the unindexed search call. Stored names and the
 * searched text go through the same name_search_key, so both sides compare in one form.
 * find_patients_by_name then picks one of three queries by the presence of the index and the
 * length of the key.
 */
#include "store/sqlite/name_index.h"

#include <set>
#include <string>

#include "common/errors.h"
#include "common/name_key.h"
#include "common/utf8.h"
#include "store/records.h"

namespace velmora {
namespace {

// Null stays null. The text is fetched before its byte count, so the count is that of the UTF-8
// form, and SQLITE_TRANSIENT makes SQLite copy the key before the local string ends.
void name_key_function(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  const std::string key =
      name_search_key(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
  sqlite3_result_text(context, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// Asked at each search, because creating the index may have failed without an error.
bool has_index(const Session& session) {
  Statement s(session, "SELECT 1 FROM sqlite_schema WHERE name = 'booking_names' AND type = 'table'");
  return s.step();
}

// The columns of a found patient, from the bookings table `b`.
constexpr const char* kPatientColumns =
    "b.phid, b.p_name, b.fathername, b.p_age, b.gender, b.p_mobile, b.p_address, b.bdate, b.drname";

// Keys and columns are paired by position: kKeys must keep the order of kPatientColumns.
Json patient(const Statement& s) {
  static const char* const kKeys[] = {"phid",   "name",    "fathername", "age",   "gender",
                                      "mobile", "address", "date",       "drname"};
  Json p = records::record(std::size(kKeys));
  for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i) records::set(p, kKeys[i], s.column(i));
  return p;
}

// The FTS5 query for `key`: one phrase, its quotes doubled.
std::string phrase(const std::string& key) {
  // The key a"b becomes "a""b". Inside the quotes FTS5 takes words such as OR and signs such as *
  // as plain text.
  std::string q = "\"";
  for (char c : key) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

}  // namespace

void ensure_name_index(const Session& session, bool own_table) {
  sqlite3* db = session.db();
  // Registered before the own_table check, since searches on a table of another make call it too.
  sqlite3_create_function_v2(db, "velmora_name_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                             name_key_function, nullptr, nullptr, nullptr);
  if (!own_table) return;
  // The index only makes searches fast: without it (no FTS5, a read-only
  // file) every answer is the same, read from the bookings.
  auto run = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; };
  if (!run("CREATE VIRTUAL TABLE IF NOT EXISTS booking_names USING fts5(name_key, tokenize = 'trigram')")) return;
  // Triggers of this connection only: another program that writes bookings
  // does not know the function; its rows are indexed at the next start.
  run("CREATE TEMP TRIGGER IF NOT EXISTS booking_names_insert AFTER INSERT ON main.bookings BEGIN "
      "INSERT INTO booking_names(rowid, name_key) VALUES (new.uhid, velmora_name_key(new.p_name)); END");
  // Covers uhid as well as the name, because the index row is found by uhid: the old entry goes
  // and one under the new uhid is added.
  run("CREATE TEMP TRIGGER IF NOT EXISTS booking_names_update AFTER UPDATE OF p_name, uhid ON main.bookings BEGIN "
      "DELETE FROM booking_names WHERE rowid = old.uhid; "
      "INSERT INTO booking_names(rowid, name_key) VALUES (new.uhid, velmora_name_key(new.p_name)); END");
  run("CREATE TEMP TRIGGER IF NOT EXISTS booking_names_delete AFTER DELETE ON main.bookings BEGIN "
      "DELETE FROM booking_names WHERE rowid = old.uhid; END");
  // Bookings the index lacks: those written without these triggers.
  bool behind = true;
  {
    // Count and highest uhid are both compared. With bookings 1 to 10 indexed, deleting 3 and
    // adding 11 elsewhere leaves both counts at 10, but the maxima 11 and 10 differ. The coalesce
    // lets two empty tables compare as equal.
    Statement s(session,
                "SELECT (SELECT count(*) FROM bookings) = (SELECT count(*) FROM booking_names) AND "
                "coalesce((SELECT max(uhid) FROM bookings), 0) = coalesce((SELECT max(rowid) FROM booking_names), 0)");
    if (s.step()) behind = s.column(0) != Json(1);
  }
  // Emptying and refilling share a transaction, so a failed rebuild keeps the previous entries.
  if (behind && run("BEGIN")) {
    if (run("DELETE FROM booking_names") &&
        run("INSERT INTO booking_names(rowid, name_key) SELECT uhid, velmora_name_key(p_name) FROM bookings"))
      run("COMMIT");
    else
      run("ROLLBACK");
  }
}

Json find_patients_by_name(const StoreConnection& connection, bool own_table, const Json& text) {
  if (!text.is_string())
    throw Error(std::string("find_patients: the name to look for is not text but ") + text.type_name());
  const std::string key = name_search_key(text.get_ref<const std::string&>());
  Json found = Json::array();
  if (key.empty()) return found;
  Session session(connection);
  std::string sql;
  const bool indexed = own_table && has_index(session);
  // Trigrams need three characters, so a key like "an" can match nothing through MATCH and is
  // looked for with instr instead.
  if (indexed && utf8_length(key) >= 3)
    sql = std::string("SELECT ") + kPatientColumns +
          " FROM booking_names n JOIN bookings b ON b.uhid = n.rowid WHERE booking_names MATCH ?"
          " ORDER BY n.rowid DESC";
  else if (indexed)
    sql = std::string("SELECT ") + kPatientColumns +
          " FROM booking_names n JOIN bookings b ON b.uhid = n.rowid WHERE instr(n.name_key, ?) > 0"
          " ORDER BY n.rowid DESC";
  else
    sql = std::string("SELECT ") + kPatientColumns +
          " FROM bookings b WHERE instr(velmora_name_key(b.p_name), ?) > 0 ORDER BY b.uhid DESC";
  Statement s(session, sql.c_str());
  // Only MATCH takes the quoted phrase; instr needs the bare key.
  s.bind(1, Json(indexed && utf8_length(key) >= 3 ? phrase(key) : key));
  std::set<std::string> seen;
  while (found.size() < kMostFoundPatients && s.step()) {
    // Rows come newest first, so the first one seen for a PHID is kept and older ones are skipped.
    // dump() keeps the number 42 and the text "42" apart.
    if (!seen.insert(s.column(0).dump()).second) continue;
    found.push_back(patient(s));
  }
  return found;
}

}  // namespace velmora
