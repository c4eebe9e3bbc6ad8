#include "store/pg/typed_values.h"

#include "store/sqlite/session.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <cstdlib>
#include <cstring>

namespace velmora {

TypedValues::TypedValues() : memory_(":memory:") {
  Session session(memory_.connection());
  exec(session,
       "CREATE TABLE typed (phid INTEGER, bdate DATE, p_name TEXT, fathername TEXT, p_age INTEGER, gender TEXT, "
       "p_address TEXT, p_mobile TEXT, drname TEXT, p_type TEXT, conslt_fee INTEGER, bdate_to DATE)");
}

namespace {

// Whether affinity leaves `v` as it is in `column`: null anywhere, text in a
// TEXT column, a whole number in an INTEGER one (the common case: a page
// sends names as text and PHIDs, ages and fees as numbers).
bool kept_as_it_is(const char* column, const Json& v) {
  if (v.is_null()) return true;
  static const char* const kInteger[] = {"phid", "p_age", "conslt_fee"};
  static const char* const kText[] = {"p_name", "fathername", "gender", "p_address", "p_mobile", "drname", "p_type"};
  const std::string_view c(column);
  for (const char* t : kText)
    if (c == t) return v.is_string();
  for (const char* i : kInteger)
    if (c == i) return v.is_number_integer() && (!v.is_number_unsigned() || v.get<std::uint64_t>() <= INT64_MAX);
  if ((c == "bdate" || c == "bdate_to") && v.is_string()) {
    // The empty text and a date such as 2025-03-07 are no numbers: DATE's
    // numeric affinity leaves them text.
    const std::string& t = v.get_ref<const std::string&>();
    if (t.empty()) return true;
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
    for (std::size_t k = 0; k < t.size(); ++k)
      if (k != 4 && k != 7 && (t[k] < '0' || t[k] > '9')) return false;
    return true;
  }
  return false;
}

}  // namespace

std::vector<Json> TypedValues::as_stored(const std::vector<const char*>& columns,
                                         const std::vector<const Json*>& values, int first_index) {
  bool all_kept = true;
  for (std::size_t i = 0; i < values.size() && all_kept; ++i) all_kept = kept_as_it_is(columns[i], *values[i]);
  if (all_kept) {
    std::vector<Json> out;
    out.reserve(values.size());
    for (const Json* v : values) out.push_back(v->is_number_unsigned() ? Json(v->get<std::int64_t>()) : *v);
    return out;
  }
  std::string names, marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + std::string(columns[i]);
    marks += (i ? ", ?" : "?");
  }
  Session session(memory_.connection());
  std::vector<Json> out;
  {
    Statement insert(session, ("INSERT INTO typed (" + names + ") VALUES (" + marks + ")").c_str());
    // Unbound parameters are NULL: each value is bound under its own number
    // so that a failure names the parameter the SQLite store would name.
    for (std::size_t i = 0; i < values.size(); ++i) {
      try {
        insert.bind(static_cast<int>(i) + 1, *values[i]);
      } catch (const Error& e) {
        const std::string own = "Error binding parameter " + std::to_string(i + 1) + ":";
        std::string msg = e.what();
        if (msg.rfind(own, 0) == 0)
          msg = "Error binding parameter " + std::to_string(static_cast<int>(i) + first_index) + ":" +
                msg.substr(own.size());
        throw Error(msg);
      }
    }
    insert.run();
  }
  {
    Statement select(session, ("SELECT " + names + " FROM typed").c_str());
    select.step();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) out.push_back(select.column(i));
  }
  exec(session, "DELETE FROM typed");
  return out;
}

Param to_jsonb(const Json& stored) {
  if (stored.is_null()) return std::nullopt;
  if (stored.is_number_float()) {
    const double v = stored.get<double>();
    Json real = Json::object();
    real["r"] = std::isfinite(v) ? Json(v).dump() : (v > 0 ? "inf" : "-inf");
    return real.dump();
  }
  return stored.dump();
}

Json from_jsonb(const Rows& rows, int row, int col) {
  if (rows.null(row, col)) return Json(nullptr);
  const char* text = rows.text(row, col);
  const std::size_t size = std::strlen(text);
  // The usual values need no JSON parser: the server writes text without
  // escapes as it is between its quotes (other characters than the quote,
  // the backslash and control characters are never escaped), and whole
  // numbers as plain digits. A fee history of a day reads thousands.
  if (size >= 2 && text[0] == '"' && text[size - 1] == '"' && !std::memchr(text, '\\', size))
    return Json(std::string(text + 1, size - 2));
  if (size > 0 && size < 19 && std::strspn(text + (text[0] == '-'), "0123456789") == size - (text[0] == '-') &&
      size > static_cast<std::size_t>(text[0] == '-'))
    return Json(static_cast<long long>(std::strtoll(text, nullptr, 10)));
  Json v = Json::parse(text, text + size);
  if (v.is_object()) {
    auto it = v.find("r");
    if (it != v.end() && it->is_string()) return Json(std::strtod(it->get_ref<const std::string&>().c_str(), nullptr));
  }
  return v;
}

}  // namespace velmora
