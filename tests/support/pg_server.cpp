#include "support/pg_server.h"

#include <memory>
#include <random>
#include <stdexcept>

#include "support/command.h"

namespace velmora::testing {
namespace {

const char* const kBin = "/usr/lib/postgresql/15/bin/";
// The unprivileged account the server runs as when the tests run as root.
const char* const kServerUser = "nobody";
const char* const kSuperuser = "velmora";

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

std::string PgServer::as_server_user(const std::string& command) const {
  if (!as_root_) return command;
  return std::string("runuser -u ") + kServerUser + " -- " + command;
}

PgServer::PgServer(bool durable, bool tls) : durable_(durable), tls_(tls) {
  // The cluster in a folder of the Linux machine that the server's user may
  // enter (this program's own temporary folder may be in a wine prefix).
  root_ = trimmed(run("mktemp -d -t velmora-pg.XXXXXX"));
  if (root_.empty()) throw std::runtime_error("cannot make the test server's folder");
  data_ = root_ + "/data";
  sockets_ = root_ + "/sockets";
  // In a folder the server's user may write.
  log_ = sockets_ + "/server.log";
  as_root_ = trimmed(run("id -u")) == "0";
  run("chmod 755 " + velmora::testing::quoted(root_) + " && mkdir " + velmora::testing::quoted(data_) + " " + velmora::testing::quoted(sockets_));
  if (as_root_) run("chown " + std::string(kServerUser) + " " + velmora::testing::quoted(data_) + " " + velmora::testing::quoted(sockets_));
  run(as_server_user(std::string(kBin) + "initdb --no-sync -A trust -E UTF8 --locale=C -U " + kSuperuser + " -D " +
                     velmora::testing::quoted(data_) + " >/dev/null 2>&1"));
  if (tls_) {
    // A CA and a certificate for localhost (scripts/demo-ca.sh); the server
    // takes connections over TCP with TLS only.
    const std::string certs = root_ + "/certs";
    run("bash " + velmora::testing::quoted(source_path("scripts/demo-ca.sh")) + " " + velmora::testing::quoted(certs) + " >/dev/null");
    run("cp " + velmora::testing::quoted(certs + "/server.pem") + " " + velmora::testing::quoted(certs + "/server.key") + " " + velmora::testing::quoted(data_) +
        (as_root_ ? " && chown " + std::string(kServerUser) + " " + velmora::testing::quoted(data_ + "/server.pem") + " " +
                        velmora::testing::quoted(data_ + "/server.key")
                  : std::string()) +
        " && chmod 600 " + velmora::testing::quoted(data_ + "/server.key"));
    run("printf '%s\\n' 'local all all trust' 'hostssl all all 127.0.0.1/32 trust' 'hostssl all all ::1/128 trust' > " +
        velmora::testing::quoted(data_ + "/pg_hba.conf"));
    ca_file_ = local_ / "ca.pem";
    write_file(ca_file_, run("cat " + velmora::testing::quoted(certs + "/ca.pem")));
  }
  start_on_free_port();
}

PgServer::~PgServer() {
  try {
    stop();
    platform::run_shell("rm -rf " + velmora::testing::quoted(root_));
  } catch (...) {
  }
}

void PgServer::start_on_free_port() {
  // Another program may take the port between the look and the start: then
  // another port.
  for (int tries = 0;; ++tries) {
    port_ = free_loopback_port();
    try {
      start();
      return;
    } catch (const std::exception&) {
      if (tries >= 4) throw;
    }
  }
}

void PgServer::start() {
  if (running_) return;
  std::string options = "-p " + std::to_string(port_) + " -k " + sockets_ +
                        " -c listen_addresses=127.0.0.1 -c max_connections=60" +
                        (durable_ ? " -c shared_buffers=256MB"
                                  : " -c fsync=off -c full_page_writes=off -c shared_buffers=32MB");
  if (tls_) options += " -c ssl=on -c ssl_cert_file=server.pem -c ssl_key_file=server.key";
  const std::string command = as_server_user(std::string(kBin) + "pg_ctl start -w -t 60 -D " + velmora::testing::quoted(data_) +
                                             " -l " + velmora::testing::quoted(log_) + " -o " + velmora::testing::quoted(options) + " >/dev/null 2>&1");
  if (platform::run_shell(command).status != 0) {
    const std::string log = platform::run_shell("cat " + velmora::testing::quoted(log_)).out;
    throw std::runtime_error("the test server did not start on port " + std::to_string(port_) + ": " + log);
  }
  running_ = true;
}

void PgServer::stop() {
  if (!running_) return;
  platform::run_shell(as_server_user(std::string(kBin) + "pg_ctl stop -w -t 60 -m fast -D " + velmora::testing::quoted(data_) +
                                     " >/dev/null 2>&1"));
  running_ = false;
}

std::string PgServer::create_database() {
  // Named after this server's folder, which no other server has.
  const std::string name = "register_" + std::to_string(std::hash<std::string>{}(root_) % 1000000000) + "_" +
                           std::to_string(++databases_);
  run(std::string(kBin) + "createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U " + kSuperuser + " " + name);
  return name;
}

std::string PgServer::connection(const std::string& database, int port) const {
  const std::string at = " port=" + std::to_string(port ? port : port_) + " dbname=" + database + " user=" + kSuperuser;
  if (!tls_) return "host=127.0.0.1" + at;
  // In a quoted value of a connection string, a quote and a backslash are escaped by a backslash.
  std::string ca;
  for (char c : ca_file_) {
    if (c == '\\' || c == '\'') ca += '\\';
    ca += c;
  }
  // The certificate names 127.0.0.1 as well as localhost: libpq matches the address too.
  return "host=127.0.0.1" + at + " sslmode=verify-full sslrootcert='" + ca + "'";
}

Json PgServer::settings(const std::string& database, int port) const {
  return Json{{"engine", "postgresql"}, {"connection", connection(database, port)}};
}

std::string PgServer::sql(const std::string& database, const std::string& statements) const {
  return run(std::string(kBin) + "psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) +
             " -U " + kSuperuser + " -d " + database + " -c " + velmora::testing::quoted(statements));
}

PgServer& shared_pg_server() {
#ifdef _WIN32
  static const std::unique_ptr<PgServer> server = std::make_unique<PgServer>(false, true);
#else
  static const std::unique_ptr<PgServer> server = std::make_unique<PgServer>();
#endif
  return *server;
}

}  // namespace velmora::testing
