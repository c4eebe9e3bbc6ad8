#include "store/pg/pg_name_search.h"

#include <set>
#include <string_view>

#include "common/errors.h"
#include "common/name_key.h"
#include "common/utf8.h"
#include "store/name_index.h"
#include "store/pg/pg_register.h"
#include "store/pg/typed_values.h"
#include "store/records.h"

namespace velmora {
namespace {

// Under the lock the shared register's tables are made with, so that desks
// starting at once do not trip over each other.
const char* const kCreateNameKeys =
    "BEGIN;\n"
    "SELECT pg_advisory_xact_lock(736542730);\n"
    "CREATE TABLE IF NOT EXISTS booking_name_keys (\n"
    "    uhid bigint PRIMARY KEY REFERENCES bookings ON DELETE CASCADE,\n"
    "    p_name jsonb,\n"
    "    name_key text COLLATE \"C\",\n"
    "    trigram_form text COLLATE \"C\"\n"
    ");\n"
    "COMMIT;";

// Both under that lock too: desks searching at once add the extension and
// the index once.
const char* const kCreateExtension =
    "BEGIN;\n"
    "SELECT pg_advisory_xact_lock(736542730);\n"
    "CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"
    "COMMIT;";
const char* const kCreateTrigramIndex =
    "BEGIN;\n"
    "SELECT pg_advisory_xact_lock(736542730);\n"
    "CREATE INDEX IF NOT EXISTS booking_name_keys_trigrams ON booking_name_keys USING gin (trigram_form gin_trgm_ops);\n"
    "COMMIT;";

// Runs `block` (statements between BEGIN and COMMIT) on `link`; the
// failure's SQLSTATE and words when the server refused it, rolled back.
std::optional<std::pair<std::string, std::string>> refused(PgLink& link, const char* block, Deadline deadline,
                                                           Probe* probe) {
  try {
    link.run(block, {}, deadline, probe);
    return std::nullopt;
  } catch (const StatementFailed& e) {
    link.run("ROLLBACK", {}, deadline);
    return std::pair{e.sqlstate().empty() ? std::string("XX000") : e.sqlstate(), e.server_words()};
  }
}

// Bookings read for their keys at a time, when catching up.
constexpr int kKeyBatch = 1000;
// Each statement of catching up may take this long.
constexpr std::chrono::seconds kStepTime{60};

// Rows of bookings read, beyond those answered, until 50 patients are found:
// one patient's several visits are one answer.
constexpr int kSearchPage = 200;
// The newest bookings read first, before the index is asked.
constexpr int kNewestRead = 5000;

std::string like_pattern(const std::string& part) {
  std::string p = "%";
  for (char c : part) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

// `text` as an SQL string literal, read the same whatever
// standard_conforming_strings says.
std::string sql_literal(const std::string& text) {
  std::string q = "E'";
  for (char c : text) {
    if (c == '\0') continue;  // never in a stored name
    if (c == '\'' || c == '\\') q += c;
    q += c;
  }
  return q + "'";
}

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

void create_name_key_table(PgLink& link, Deadline deadline) {
  try {
    link.run(kCreateNameKeys, {}, deadline);
  } catch (const StatementFailed& e) {
    link.drop();
    throw Error(std::string("cannot make the name keys of the shared register at ") + link.server() + ": " +
                e.server_words());
  }
}

std::string trigram_form(const std::string& key) {
  // A character beyond ASCII as "x" and three base-36 digits (up to
  // U+B63F: every Indian script), or "w" and four.
  std::string out;
  out.reserve(key.size() * 2);
  for (std::size_t at = 0; at < key.size();) {
    const Utf8Step step = utf8_decode_fast(key, at);
    at += step.length;
    char32_t cp = step.code_point;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int digits = cp < 36 * 36 * 36 ? 3 : 4;
    out += digits == 3 ? 'x' : 'w';
    char d[4];
    for (int i = digits - 1; i >= 0; --i, cp /= 36) d[i] = kDigits[cp % 36];
    out.append(d, static_cast<std::size_t>(digits));
  }
  return out;
}

std::pair<Param, Param> name_key_params(const Json& stored_name) {
  if (!stored_name.is_string()) return {std::nullopt, std::nullopt};
  std::string key = name_search_key(stored_name.get_ref<const std::string&>());
  std::string form = trigram_form(key);
  return {std::move(key), std::move(form)};
}

std::optional<std::string> trigram_advice(int server_version_num, const std::string& failure_sqlstate,
                                          const std::string& database) {
  if (failure_sqlstate.empty()) return std::nullopt;
  const std::string command =
      "a superuser must run \"CREATE EXTENSION pg_trgm;\" in database \"" + database + "\" on the server";
  const std::string after = ". Until then name search reads every booking, which is slow on a large register";
  if (failure_sqlstate == "58P01" || failure_sqlstate == "0A000")
    return "Name search is not indexed: the server lacks the pg_trgm extension. Install the server's contrib "
           "package (on Debian and Ubuntu: postgresql-contrib), then " +
           command + after;
  if (server_version_num < 130000)
    return "Name search is not indexed: on PostgreSQL " + std::to_string(server_version_num / 10000) +
           " pg_trgm is not yet a trusted extension (it is from version 13), so " + command + after;
  return "Name search is not indexed: this desk may not add the pg_trgm extension (it needs the database's "
         "owner or the right to create in it), so the owner or " +
         command + after;
}

void PgRegister::prepare_name_search(Deadline deadline) {
  std::lock_guard<std::mutex> hold(name_search_);
  if (name_search_ready_) return;
  with_link(
      [&](PgLink& link, Probe* probe) {
        const auto step = [] { return std::chrono::steady_clock::now() + kStepTime; };
        // The index: the extension first, made by the register's owner
        // (a trusted extension needs no more from version 13).
        std::optional<std::pair<std::string, std::string>> failure;
        if (link.run("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'", {}, deadline).size() == 0)
          failure = refused(link, kCreateExtension, deadline, probe);
        if (failure) {
          Rows v = link.run("SELECT current_setting('server_version_num'), current_database()", {}, deadline);
          name_search_advice_ = trigram_advice(std::stoi(v.text(0, 0)), failure->first, v.text(0, 1));
        } else if (auto index = refused(link, kCreateTrigramIndex, step(), probe)) {
          // The extension is there, but this desk's role may not index the
          // keys (another role made the tables).
          name_search_advice_ = "Name search is not indexed: the index of the name keys could not be made (" +
                                index->second +
                                "): run velmora-register check once as the role that made the register's tables";
        }
        // Keys of bookings written without them, or for another name, a
        // batch at a time in uhid order.
        for (std::string after = "0";;) {
          Rows behind = link.run(
              "SELECT b.uhid, b.p_name FROM bookings b LEFT JOIN booking_name_keys k ON k.uhid = b.uhid "
              "WHERE b.uhid > $1::bigint AND (k.uhid IS NULL OR k.p_name IS DISTINCT FROM b.p_name) "
              "ORDER BY b.uhid LIMIT " +
                  std::to_string(kKeyBatch),
              {after}, step(), probe);
          if (behind.size() == 0) break;
          after = behind.text(behind.size() - 1, 0);
          std::string values;
          std::vector<Param> params;
          for (int r = 0; r < behind.size(); ++r) {
            const Json name = from_jsonb(behind, r, 1);
            auto [key, form] = name_key_params(name);
            params.emplace_back(behind.text(r, 0));
            params.push_back(behind.null(r, 1) ? Param() : Param(behind.text(r, 1)));
            params.push_back(std::move(key));
            params.push_back(std::move(form));
            const std::size_t n = params.size();
            values += std::string(values.empty() ? "" : ", ") + "($" + std::to_string(n - 3) + "::bigint, $" +
                      std::to_string(n - 2) + "::jsonb, $" + std::to_string(n - 1) + ", $" + std::to_string(n) + ")";
          }
          // Only while the booking still has that name: one renamed
          // meanwhile has its key from the desk that renamed it.
          link.run("INSERT INTO booking_name_keys (uhid, p_name, name_key, trigram_form) "
                   "SELECT v.uhid, v.p_name, v.name_key, v.trigram_form FROM (VALUES " +
                       values +
                       ") v (uhid, p_name, name_key, trigram_form) "
                       "JOIN bookings b ON b.uhid = v.uhid AND b.p_name IS NOT DISTINCT FROM v.p_name "
                       "ON CONFLICT (uhid) DO UPDATE SET p_name = excluded.p_name, name_key = excluded.name_key, "
                       "trigram_form = excluded.trigram_form",
                   params, step(), probe);
        }
      },
      deadline);
  name_search_ready_ = true;
}

std::optional<std::string> PgRegister::name_search_advice() {
  prepare_name_search(std::chrono::steady_clock::now() + kOperationTime);
  std::lock_guard<std::mutex> hold(name_search_);
  return name_search_advice_;
}

Json PgRegister::find_patients(const Json& text) {
  if (!text.is_string())
    throw Error(std::string("find_patients: the name to look for is not text but ") + text.type_name());
  const std::string key = name_search_key(text.get_ref<const std::string&>());
  if (key.empty()) return Json::array();
  prepare_name_search(std::chrono::steady_clock::now() + kOperationTime);
  // The search's own time counts from here: catching up may have taken long.
  const Deadline deadline = std::chrono::steady_clock::now() + kOperationTime;
  static const char* const kKeys[] = {"phid",   "name",    "fathername", "age",   "gender",
                                      "mobile", "address", "date",       "drname"};
  // The text looked for is written into the statements, not bound: the
  // server's estimate of how many keys hold it then decides between reading
  // them all and reading the index.
  const std::string holds = "name_key LIKE " + sql_literal(like_pattern(key));
  const std::string columns =
      "b.phid, b.p_name, b.fathername, b.p_age, b.gender, b.p_mobile, b.p_address, b.bdate, b.drname, b.uhid";
  // Newest booking first; a patient once, with that booking's details.
  // Answers whether 50 patients were found among `rows` and those before.
  Json found = Json::array();
  std::set<std::string> seen;
  auto take_patients = [&](const Rows& rows) {
    for (int r = 0; r < rows.size() && found.size() < kMostFoundPatients; ++r) {
      if (!seen.insert(rows.text(r, 0)).second) continue;
      Json p = records::record(std::size(kKeys));
      for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i)
        records::set(p, kKeys[i], i == 7 ? Json(rows.text(r, i)) : from_jsonb(rows, r, i));
      found.push_back(std::move(p));
    }
    return found.size() >= kMostFoundPatients;
  };
  // A part of many names is found among the newest bookings: those are read
  // first, a bounded amount of work whatever the text.
  Rows newest = run_again_if_lost(
      "WITH newest AS MATERIALIZED (SELECT uhid, name_key FROM booking_name_keys ORDER BY uhid DESC LIMIT " +
          std::to_string(kNewestRead) + ") SELECT " + columns + " FROM newest k JOIN bookings b ON b.uhid = k.uhid WHERE k." +
          holds + " ORDER BY k.uhid DESC LIMIT " + std::to_string(kSearchPage),
      {}, deadline);
  if (take_patients(newest)) return found;
  // Otherwise the text is rare: the index finds every key that holds it,
  // a page of the newest at a time.
  found = Json::array();
  seen.clear();
  const std::string trigrams = "trigram_form LIKE " + sql_literal(like_pattern(trigram_form(key)));
  std::string below;  // the uhid the next page starts under
  while (true) {
    Rows rows = run_again_if_lost(
        "WITH matches AS MATERIALIZED (SELECT uhid FROM booking_name_keys WHERE " + trigrams + " AND " + holds +
            (below.empty() ? "" : " AND uhid < " + below) +
            "), page AS (SELECT uhid FROM matches ORDER BY uhid DESC LIMIT " + std::to_string(kSearchPage) +
            ") SELECT " + columns + " FROM page k JOIN bookings b ON b.uhid = k.uhid ORDER BY k.uhid DESC",
        {}, deadline);
    if (take_patients(rows) || rows.size() < kSearchPage) break;
    below = rows.text(rows.size() - 1, 9);
  }
  return found;
}

}  // namespace velmora
