#pragma once
// Finding patients by a part of their name: an index of each booking's name
// as a search key (common/name_key.h), searched by trigrams (SQLite FTS5's
// trigram tokenizer: any substring of three characters or more, in any
// script).
#include <cstddef>

#include "common/json.h"
#include "store/register.h"
#include "store/sqlite/session.h"

namespace velmora {

// On the session's connection: the SQL function velmora_name_key(text), the
// index table booking_names (rowid = the booking's uhid) when missing, and
// triggers of this connection alone that keep it in step with the bookings
// table. An index behind the table (bookings written by another program) is
// rebuilt. On a table of another make (`own_table` false), or when SQLite
// lacks FTS5, there is no index and searches read every booking.
void ensure_name_index(const Session& session, bool own_table);

// The patients with a booking whose name holds `text` (compared as search
// keys), newest booking first, each once with the details of that newest
// booking: phid, name, fathername, age, gender, mobile, address, date (its
// bdate), drname. At most kMostFoundPatients. A key of fewer than three
// characters is looked for by reading the index's keys in turn; an empty
// key finds nobody. Throws Error when `text` is not text. `own_table` as for
// ensure_name_index; a session on `connection` is taken once `text` has been
// checked.
Json find_patients_by_name(const StoreConnection& connection, bool own_table, const Json& text);

}  // namespace velmora
