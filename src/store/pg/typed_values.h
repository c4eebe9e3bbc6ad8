#pragma once
// Booking values on a server without type affinity. The desk's SQLite file
// stores each value as its column's affinity makes it (numeric text given
// for phid, p_age or conslt_fee becomes a number, a number given for a text
// column becomes text, ...) and answers it back as stored. The shared
// register stores the value SQLite would have stored, with its type, so that
// both answer the same:
//   - every column but uhid and bdate is jsonb: a whole number as a JSON
//     number, text as a JSON string, null as SQL NULL, and a real (never a
//     whole number once affinity has been applied to an INTEGER column) as
//     {"r": "<shortest decimal that reads back as the same double>"}, since
//     jsonb numbers would not keep 2.0e19 apart from the integer it equals;
//   - bdate is text in the "C" collation: the program writes only date text
//     and the empty text there, and compares it byte by byte as SQLite does.
// Affinity itself is applied by SQLite, on a table in memory with the
// bookings table's declarations, so the rules are SQLite's own.
#include <string>
#include <vector>

#include "common/json.h"
#include "store/pg/pg_link.h"
#include "store/sqlite/sqlite_register.h"

namespace velmora {

class TypedValues {
 public:
  TypedValues();

  // The values as SQLite stores them in `columns` (bookings column names,
  // "bdate", or "bdate_to" for a second date), binding them as the SQLite store binds its parameters, so
  // a value it cannot bind fails with the same Error. `first_index` numbers
  // the first parameter in those messages.
  std::vector<Json> as_stored(const std::vector<const char*>& columns, const std::vector<const Json*>& values,
                              int first_index = 1);

 private:
  SqliteRegister memory_;
};

// A stored value as a jsonb parameter; a null as SQL NULL.
Param to_jsonb(const Json& stored);
// A jsonb column's text (or SQL NULL) as the stored value.
Json from_jsonb(const Rows& rows, int row, int col);

}  // namespace velmora
