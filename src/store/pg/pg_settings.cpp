#include "store/pg/pg_settings.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "common/errors.h"
#include "common/files.h"
#include "common/json_bounds.h"
#include "common/native_path.h"
#include "common/utf8.h"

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
const char* const kServerLimits = "-c statement_timeout=60000 -c lock_timeout=3000";

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Up to `n` hex digits or decimal digits at `at`, as a number; -1 when there
// is none or too many.
long digits_at(const std::string& s, std::size_t& at, int base, std::size_t n) {
  const std::size_t from = at;
  long v = 0;
  while (at < s.size() && at - from <= n) {
    const char c = s[at];
    const int d = c >= '0' && c <= '9' ? c - '0'
                  : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
    if (d < 0) break;
    v = v * base + d;
    ++at;
  }
  return at == from || at - from > n ? -1 : v;
}

// An IPv4 address in dotted-decimal form (four parts) in 127.0.0.0/8.
bool is_ipv4_loopback(const std::string& host) {
  std::size_t at = 0;
  long first = -1;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= host.size() || host[at++] != '.')) return false;
    const long v = digits_at(host, at, 10, 3);
    if (v < 0 || v > 255) return false;
    if (part == 0) first = v;
  }
  return at == host.size() && first == 127;
}

// An IPv6 address, "::" shortening allowed, equal to ::1.
bool is_ipv6_loopback(const std::string& host) {
  std::vector<long> head, tail;
  bool shortened = false;
  std::size_t at = 0;
  if (host.rfind("::", 0) == 0) {
    shortened = true;
    at = 2;
  }
  while (at < host.size()) {
    const long v = digits_at(host, at, 16, 4);
    if (v < 0) return false;
    (shortened ? tail : head).push_back(v);
    if (at == host.size()) break;
    if (host[at] != ':') return false;
    ++at;
    if (at < host.size() && host[at] == ':') {
      if (shortened) return false;
      shortened = true;
      ++at;
    } else if (at == host.size()) {
      return false;
    }
  }
  const std::size_t groups = head.size() + tail.size();
  if (shortened ? groups > 7 : groups != 8) return false;
  std::vector<long> all = head;
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (std::size_t i = 0; i < 7; ++i)
    if (all[i] != 0) return false;
  return all[7] == 1;
}

bool same_letters(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
}

// Whether `at` in `text` begins a keyword `word` (its start, or after a
// separator of a connection string or URI query).
bool keyword_at(const std::string& text, std::size_t at, const char* word) {
  const std::size_t n = std::strlen(word);
  if (text.compare(at, n, word) != 0) return false;
  if (at > 0) {
    const char before = text[at - 1];
    if (before != ' ' && before != '\t' && before != '?' && before != '&' && before != '\'' && before != '"')
      return false;
  }
  std::size_t after = at + n;
  while (after < text.size() && text[after] == ' ') ++after;
  return after < text.size() && text[after] == '=';
}

}  // namespace

std::string without_passwords(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // user:PASSWORD@ after a URI's scheme.
    if (text.compare(at, 3, "://") == 0) {
      out += "://";
      at += 3;
      const std::size_t end = text.find_first_of("/?@ \t\"'", at);
      const std::size_t colon = text.find(':', at);
      if (end != std::string::npos && text[end] == '@' && colon < end) {
        out.append(text, at, colon + 1 - at);
        out += "*****";
        at = end;
      }
      continue;
    }
    // password=VALUE and sslpassword=VALUE, quoted or not.
    if (keyword_at(text, at, "password") || keyword_at(text, at, "sslpassword")) {
      std::size_t v = text.find('=', at) + 1;
      while (v < text.size() && text[v] == ' ') ++v;
      out.append(text, at, v - at);
      if (v < text.size() && text[v] == '\'') {
        ++v;
        while (v < text.size() && text[v] != '\'') v += text[v] == '\\' ? 2 : 1;
        ++v;
      } else {
        while (v < text.size() && text[v] != ' ' && text[v] != '&' && text[v] != '"' && text[v] != '\'') ++v;
      }
      out += "*****";
      at = std::min(v, text.size());
      continue;
    }
    out += text[at++];
  }
  return out;
}

std::string quoted_start(const std::string& value) {
  constexpr std::size_t kShown = 200;
  if (utf8_length(value) <= kShown) return value;
  return utf8_prefix(value, kShown) + "...";
}

bool is_local_host_list(const std::string& hosts) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = hosts.find(',', start);
    const std::string host = trimmed(hosts.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const bool local = host.empty() || same_letters(host, "localhost") || is_ipv4_loopback(host) ||
                       is_ipv6_loopback(host) || host[0] == '/' || host[0] == '@';
    if (!local) return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

namespace {

void refuse_unknown_members(const Json& settings) {
  if (!settings.is_object())
    throw Error("the register settings must be a JSON object, not " + quoted_start(settings.dump()));
  for (const auto& [key, value] : settings.items())
    if (key != "engine" && key != "connection" && key != "service" && key != "sslmode")
      throw Error("the register settings have an unknown member \"" + quoted_start(key) +
                  "\" (known: engine, connection, service, sslmode)");
}

// libpq's keywords and values as the settings give them: those of the
// connection string, or the service alone. Refuses a password or a key's
// passphrase in them.
std::map<std::string, std::string> given_options(const std::string* connection, const std::string* service) {
  std::map<std::string, std::string> given;
  if (connection) {
    char* err = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(connection->c_str(), &err);
    if (!parsed) {
      std::string msg = err ? err : "out of memory";
      PQfreemem(err);
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      throw Error("the register settings' connection string cannot be read: " + quoted_start(without_passwords(msg)));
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
  if (given.count("sslpassword") && !given["sslpassword"].empty())
    throw Error("the register settings hold the passphrase of a client key (sslpassword): remove it and give the "
                "desk a client key without a passphrase, readable only by the desk's own user");
  return given;
}

// The server's hosts as far as the desk knows them: the settings' or
// PGHOST's; a service's are only known to libpq.
struct KnownHosts {
  std::string list;
  bool known = false;
};

KnownHosts known_hosts(const std::map<std::string, std::string>& given) {
  if (auto it = given.find("host"); it != given.end()) return {it->second, true};
  if (auto it = given.find("hostaddr"); it != given.end()) return {it->second, true};
  if (const char* env = std::getenv("PGHOST")) return {env, true};
  return {};
}

// What the desk adds to the options: TLS with a verified server certificate
// for a server on another computer (unless the settings choose otherwise; a
// service counts as another computer unless its settings here give
// sslmode), the time limits, its name, and UTF-8 for every text to and from
// the server, whatever the settings, the service file or PGCLIENTENCODING say.
void add_desk_options(std::map<std::string, std::string>& given, const KnownHosts& hosts) {
  const bool remote = hosts.known ? !is_local_host_list(hosts.list) : given.count("service") > 0;
  if (remote && !given.count("sslmode")) given["sslmode"] = "verify-full";
  for (const auto& [key, value] : kTimeLimits)
    if (!given.count(key)) given[key] = value;
  given["options"] = given.count("options") ? given["options"] + " " + kServerLimits : kServerLimits;
  if (!given.count("application_name")) given["application_name"] = "velmora";
  given["client_encoding"] = "UTF8";
}

// The server as messages name it.
std::string server_name(std::map<std::string, std::string>& given, const KnownHosts& hosts) {
  if (given.count("service") && !hosts.known) return "service " + given["service"];
  std::string server = hosts.known && !hosts.list.empty() ? hosts.list : "the local server";
  if (given.count("port")) server += ":" + given["port"];
  if (given.count("dbname")) server += ", database " + given["dbname"];
  if (given.count("service")) server += " (service " + given["service"] + ")";
  return server;
}

}  // namespace

RegisterSettings parse_register_settings(const Json& settings) {
  refuse_unknown_members(settings);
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
    throw Error("the register settings name an unknown engine \"" + quoted_start(*engine) +
                "\" (\"sqlite\" or \"postgresql\")");
  out.engine = RegisterSettings::Engine::kPostgres;
  const std::string* connection = text("connection");
  const std::string* service = text("service");
  const std::string* sslmode = text("sslmode");
  if ((connection != nullptr) == (service != nullptr))
    throw Error("the register settings name the server by exactly one of \"connection\" (a libpq connection string) "
                "or \"service\" (a pg_service.conf entry)");

  std::map<std::string, std::string> given = given_options(connection, service);
  if (sslmode) given["sslmode"] = *sslmode;
  const KnownHosts hosts = known_hosts(given);
  add_desk_options(given, hosts);
  for (const auto& [key, value] : given) out.options.emplace_back(key, value);
  out.server = server_name(given, hosts);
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
    throw Error("the register settings " + path + " are not valid JSON: " + quoted_start(without_passwords(e.what())));
  }
  try {
    return parse_register_settings(settings);
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

}  // namespace velmora
