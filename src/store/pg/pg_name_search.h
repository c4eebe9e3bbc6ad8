#pragma once
// Finding patients by a part of their name on the shared register, with the
// desk's own file's keys and answers (store/name_index.h). The server has no
// utf8proc, so the program works out each booking's search key
// (common/name_key.h) when it writes the booking, and keeps it in a table of
// its own beside bookings, which keeps its columns exactly:
//   booking_name_keys(uhid, p_name, name_key, trigram_form)
// p_name is the name the key was made from, so that a key left behind by a
// program that changed the name without it is found and made again. The
// index is pg_trgm's, on trigram_form: the key with every character beyond
// ASCII written as a few ASCII letters and digits, since pg_trgm takes only
// the letters of the database's locale into its trigrams (none beyond ASCII
// in the "C" locale). A part of a key is a part of its trigram form, so the
// index finds every booking whose key holds the text looked for; the key
// itself then decides.
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"
#include "store/pg/pg_link.h"

namespace velmora {

// Makes booking_name_keys when missing. Throws as PgLink::run.
void create_name_key_table(PgLink& link, Deadline deadline);

// `key` as its trigram form.
std::string trigram_form(const std::string& key);

// The name_key and trigram_form parameters for a booking whose p_name is
// stored as `stored_name`: both SQL NULL for a name that is not text.
std::pair<Param, Param> name_key_params(const Json& stored_name);

// What a superuser must do so that name search is indexed, on a server of
// version `server_version_num` (as the server's setting of that name gives
// it) where "CREATE EXTENSION pg_trgm" failed with `failure_sqlstate` in
// database `database`; nothing when it did not fail (an empty SQLSTATE).
std::optional<std::string> trigram_advice(int server_version_num, const std::string& failure_sqlstate,
                                          const std::string& database);

}  // namespace velmora
