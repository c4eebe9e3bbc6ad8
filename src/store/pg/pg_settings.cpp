#include "store/pg/pg_settings.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "common/errors.h"
#include "common/files.h"
#include "common/json_bounds.h"
#include "common/native_path.h"

namespace velmora {

const char* const kRegisterSettingsFile = "Register.json";

namespace {

// How long libpq may take to set up a connection and the server a statement,
// so that an operation ends in time even before the program's own limit on
// each wait (see pg_link.h) comes in; and TCP keepalives with a user timeout,
// so that a link that goes silent is noticed by the operating system too.
const std::pair<const char*, const char*> kTimeLimits[] = {
    {"connect_timeout", "4"},     {"keepalives", "1"},       {"keepalives_idle", "5"},
    {"keepalives_interval", "2"}, {"keepalives_count", "2"}, {"tcp_user_timeout", "4000"},
};
const char* const kServerLimits = "-c statement_timeout=4000 -c lock_timeout=3000";

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

bool is_local_host_list(const std::string& hosts) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = hosts.find(',', start);
    const std::string host = trimmed(hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const bool local = host.empty() || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 ||
                       host[0] == '/' || host[0] == '@';
    if (!local) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

RegisterSettings parse_register_settings(const Json& settings) {
  if (!settings.is_object()) throw Error("the register settings must be a JSON object, not " + settings.dump());
  for (const auto& [key, value] : settings.items())
    if (key != "engine" && key != "connection" && key != "service" && key != "sslmode")
      throw Error("the register settings have an unknown member \"" + key +
                  "\" (known: engine, connection, service, sslmode)");
  auto text = [&](const char* key) -> const std::string* {
    auto it = settings.find(key);
    if (it == settings.end()) return nullptr;
    if (!it->is_string()) throw Error(std::string("the register settings' \"") + key + "\" must be text");
    return &it->get_ref<const std::string&>();
  };
  const std::string* engine = text("engine");
  RegisterSettings out;
  if (!engine) throw Error("the register settings do not say the engine (\"sqlite\" or \"postgresql\")");
  if (*engine == "sqlite") {
    if (settings.size() > 1) throw Error("the register settings for the engine \"sqlite\" take nothing else");
    return out;
  }
  if (*engine != "postgresql")
    throw Error("the register settings name an unknown engine \"" + *engine + "\" (\"sqlite\" or \"postgresql\")");
  out.engine = RegisterSettings::Engine::kPostgres;
  const std::string* connection = text("connection");
  const std::string* service = text("service");
  const std::string* sslmode = text("sslmode");
  if ((connection != nullptr) == (service != nullptr))
    throw Error("the register settings name the server by exactly one of \"connection\" (a libpq connection string) "
                "or \"service\" (a pg_service.conf entry)");

  std::map<std::string, std::string> given;
  if (connection) {
    char* err = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(connection->c_str(), &err);
    if (!parsed) {
      std::string msg = err ? err : "out of memory";
      PQfreemem(err);
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      throw Error("the register settings' connection string cannot be read: " + msg);
    }
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> holder(parsed, PQconninfoFree);
    for (PQconninfoOption* o = parsed; o->keyword; ++o)
      if (o->val) given[o->keyword] = o->val;
  } else {
    given["service"] = *service;
  }
  if (given.count("password") && !given["password"].empty())
    throw Error("the register settings hold a password: remove it and give it in libpq's password file "
                "(pgpass) or use a client certificate instead");
  if (sslmode) given["sslmode"] = *sslmode;

  // TLS with a verified server certificate for a server on another computer,
  // unless the settings choose otherwise. A service's host is only known to
  // libpq, so a service counts as another computer unless its settings here
  // give sslmode.
  std::string hosts = given.count("host") ? given["host"] : (given.count("hostaddr") ? given["hostaddr"] : "");
  bool host_known = given.count("host") || given.count("hostaddr");
  if (!host_known) {
    if (const char* env = std::getenv("PGHOST")) {
      hosts = env;
      host_known = true;
    }
  }
  const bool remote = host_known ? !is_local_host_list(hosts) : given.count("service") > 0;
  if (remote && !given.count("sslmode")) given["sslmode"] = "verify-full";

  for (const auto& [key, value] : kTimeLimits)
    if (!given.count(key)) given[key] = value;
  given["options"] = given.count("options") ? given["options"] + " " + kServerLimits : kServerLimits;
  if (!given.count("application_name")) given["application_name"] = "velmora";
  for (const auto& [key, value] : given) out.options.emplace_back(key, value);

  if (given.count("service") && !host_known) {
    out.server = "service " + given["service"];
  } else {
    out.server = host_known && !hosts.empty() ? hosts : "the local server";
    if (given.count("port")) out.server += ":" + given["port"];
    if (given.count("dbname")) out.server += ", database " + given["dbname"];
    if (given.count("service")) out.server += " (service " + given["service"] + ")";
  }
  return out;
}

RegisterSettings read_register_settings(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(utf8_path(path), ec) && !ec) return RegisterSettings{};
  const std::optional<std::string> content = read_file(path);
  if (!content) throw Error("cannot read the register settings " + path);
  Json settings;
  try {
    settings = parse_json_bounded(*content);
  } catch (const std::exception& e) {
    throw Error("the register settings " + path + " are not valid JSON: " + e.what());
  }
  try {
    return parse_register_settings(settings);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

}  // namespace velmora
