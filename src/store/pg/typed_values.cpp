#include "store/pg/typed_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmora {

TypedValues::TypedValues() : memory_(":memory:") {
  Session session(memory_);
  exec(session,
       "CREATE TABLE typed (phid INTEGER, bdate DATE, p_name TEXT, fathername TEXT, p_age INTEGER, gender TEXT, "
       "p_address TEXT, p_mobile TEXT, drname TEXT, p_type TEXT, conslt_fee INTEGER, bdate_to DATE)");
}

std::vector<Json> TypedValues::as_stored(const std::vector<const char*>& columns,
                                         const std::vector<const Json*>& values, int first_index) {
  std::string names, marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + std::string(columns[i]);
    marks += (i ? ", ?" : "?");
  }
  Session session(memory_);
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
