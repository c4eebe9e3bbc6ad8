#pragma once
// How a desk reaches a shared register on a PostgreSQL server: the settings
// file Register.json in the storage folder, and the libpq connection made
// from it.
#include <string>
#include <utility>
#include <vector>

#include "common/json.h"

namespace velmora {

// The settings file's name in the storage folder.
extern const char* const kRegisterSettingsFile;

struct RegisterSettings {
  enum class Engine { kSqlite, kPostgres };
  Engine engine = Engine::kSqlite;
  // libpq's connection options, keyword by keyword, with the program's own
  // time limits and (for a server on another computer) TLS with a verified
  // server added where the settings leave them open.
  std::vector<std::pair<std::string, std::string>> options;
  // The server and database in words, for messages: "db.clinic:5432, database
  // velmora" or "service velmora".
  std::string server;
};

// The settings a file's content gives. {"engine": "sqlite"} (or no file at
// all, see read_register_settings) is the desk's own SQLite file; a shared
// register is
//   {"engine": "postgresql", "connection": "host=... dbname=... user=..."}
// or {"engine": "postgresql", "service": "NAME"} (a pg_service.conf entry),
// with an optional "sslmode" that overrides the connection's. Throws Error
// naming what is wrong: an unknown member or engine, both or neither of
// connection and service, a connection string libpq cannot read, or a
// password or a key's passphrase in it (passwords belong in libpq's password
// file, never in the program's files).
RegisterSettings parse_register_settings(const Json& settings);
// The settings of the file at `path`: the desk's own SQLite file when there
// is none; Error naming the file when it cannot be read or used.
RegisterSettings read_register_settings(const std::string& path);

// Whether every host of a libpq host list names this computer (localhost, a
// loopback address or a Unix socket folder). The empty list is libpq's
// default, the local server.
bool is_local_host_list(const std::string& hosts);

// `text` with every password it may hold (a URI's user:PASSWORD@,
// password=VALUE, sslpassword=VALUE) replaced by asterisks: for any text the
// program shows or writes that may echo a connection string.
std::string without_passwords(const std::string& text);

// The first 200 characters of a value from outside, and "..." when there is
// more: what a message quotes of it.
std::string quoted_start(const std::string& value);

}  // namespace velmora
