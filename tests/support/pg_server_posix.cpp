/*
 * Builds a cluster with initdb and drives it through pg_ctl, createdb and psql command lines. The
 * constructor prepares the folders, then picks a port and starts the server; later stop() and
 * start() calls keep port_ and the data folder, so connection strings handed out earlier stay
 * valid. running_ turns a repeated start() or stop() into a no-op. initdb and pg_ctl go through
 * as_server_user(), while createdb and psql run as the current user and connect over loopback TCP.
 */
#include "support/pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "support/command.h"

namespace velmora::testing {
namespace {

const char* const kBin = "/usr/lib/postgresql/15/bin/";
// The unprivileged account the server runs as when the tests run as root.
const char* const kServerUser = "nobody";
const char* const kSuperuser = "velmora";

}  // namespace

int free_loopback_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() then tells which port it chose.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) ::close(s);
    throw std::runtime_error("no free loopback port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

std::string PgServer::as_server_user(const std::string& command) const {
  // The prefix covers one simple command: in "a && b", b would still run as root.
  if (::geteuid() != 0) return command;
  return std::string("runuser -u ") + kServerUser + " -- " + command;
}

PgServer::PgServer(bool durable) : durable_(durable) {
  namespace fs = std::filesystem;
  data_ = dir_ / "data";
  sockets_ = dir_ / "sockets";
  // In a folder the server's user may write.
  log_ = sockets_ + "/server.log";
  // Mode 0755 lets the server's account pass through this folder to the two it owns inside.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(data_);
  fs::create_directory(sockets_);
  if (::geteuid() == 0) run("chown " + std::string(kServerUser) + " " + velmora::testing::quoted(data_) + " " + velmora::testing::quoted(sockets_));
  // Trust authentication is why connection() carries no password.
  run(as_server_user(std::string(kBin) + "initdb --no-sync -A trust -E UTF8 --locale=C -U " + kSuperuser + " -D " +
                     velmora::testing::quoted(data_) + " >/dev/null 2>&1"));
  start_on_free_port();
}

PgServer::~PgServer() {
  // An exception leaving a destructor would end the program. dir_ is destroyed after this body, so
  // the server is stopped before its folder goes.
  try {
    stop();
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
      // Any failed start is retried, not just a taken port; tries counts from 0, so the fifth
      // failure is rethrown.
      if (tries >= 4) throw;
    }
  }
}

void PgServer::start() {
  if (running_) return;
  const std::string options = "-p " + std::to_string(port_) + " -k " + sockets_ +
                              " -c listen_addresses=127.0.0.1 -c max_connections=60" +
                              (durable_ ? " -c shared_buffers=256MB"
                                        : " -c fsync=off -c full_page_writes=off -c shared_buffers=32MB");
  // -w makes pg_ctl wait, up to 60 seconds, until the server accepts connections, so clients can
  // connect once start() returns.
  const std::string command = as_server_user(std::string(kBin) + "pg_ctl start -w -t 60 -D " + velmora::testing::quoted(data_) + " -l " +
                                             velmora::testing::quoted(log_) + " -o " + velmora::testing::quoted(options) + " >/dev/null 2>&1");
  if (std::system(command.c_str()) != 0) {
    const std::string log = read_file(log_);
    throw std::runtime_error("the test server did not start on port " + std::to_string(port_) + ": " + log);
  }
  running_ = true;
}

void PgServer::stop() {
  if (!running_) return;
  std::system(as_server_user(std::string(kBin) + "pg_ctl stop -w -t 60 -m fast -D " + velmora::testing::quoted(data_) + " >/dev/null 2>&1")
                  .c_str());
  running_ = false;
}

std::string PgServer::create_database() {
  // In process 4312 the third call gives register_4312_3, a name that needs no quoting in the
  // shell or in SQL.
  const std::string name = "register_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
  run(std::string(kBin) + "createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U " + kSuperuser + " " + name);
  return name;
}

std::string PgServer::connection(const std::string& database, int port) const {
  return "host=127.0.0.1 port=" + std::to_string(port ? port : port_) + " dbname=" + database + " user=" + kSuperuser;
}

Json PgServer::settings(const std::string& database, int port) const {
  return Json{{"engine", "postgresql"}, {"connection", connection(database, port)}};
}

std::string PgServer::sql(const std::string& database, const std::string& statements) const {
  // -X keeps a user's psqlrc from changing the output, and ON_ERROR_STOP makes an SQL error show
  // in psql's exit status.
  return run(std::string(kBin) + "psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) +
             " -U " + kSuperuser + " -d " + database + " -c " + velmora::testing::quoted(statements));
}

PgServer& shared_pg_server() {
  // Built on the first call and destroyed at normal program exit, which stops the server; if
  // construction throws, the next call tries again.
  static const std::unique_ptr<PgServer> server = std::make_unique<PgServer>();
  return *server;
}

}  // namespace velmora::testing
