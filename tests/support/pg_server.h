#pragma once
// A PostgreSQL server of the tests' own: a new cluster in a temporary folder
// of the Linux machine, run as an unprivileged user (the server refuses root)
// and listening on a free loopback port, stopped and removed at the end. A
// test can stop it and start it again on the same port, and makes a database
// of its own in it. The server is started through the machine's POSIX shell
// (platform::run_shell), so that the Windows build's tests, under wine, use
// the same Linux server.
#include <string>

#include "common/json.h"
#include "support/temp_dir.h"

namespace velmora::testing {

class PgServer {
 public:
  // Makes the cluster and starts the server; throws std::runtime_error with
  // the server's log when that fails. A server for tests does not flush to
  // disk; a `durable` one does, as a clinic's would (for benchmarks). A `tls`
  // one takes connections over TLS only, with a certificate for localhost
  // from a CA of its own (ca_file()); its connection strings ask for
  // sslmode=verify-full against that CA, as a desk's for a server on another
  // computer does.
  explicit PgServer(bool durable = false, bool tls = false);
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  int port() const { return port_; }
  // Stops the server ("fast": sessions are ended, nothing committed is
  // lost) and starts it again on the same port.
  void stop();
  void start();

  // A new, empty database; its name.
  std::string create_database();
  // A libpq connection string for `database`, through `port` (the server's
  // own when 0, or a proxy's).
  std::string connection(const std::string& database, int port = 0) const;
  // Register settings (Register.json's content) for `database`.
  Json settings(const std::string& database, int port = 0) const;
  // The CA that signed a `tls` server's certificate, a PEM file this program reads.
  const std::string& ca_file() const { return ca_file_; }
  // Runs SQL on `database` with psql; its output (unaligned, tuples only).
  std::string sql(const std::string& database, const std::string& statements) const;

 private:
  void start_on_free_port();
  std::string as_server_user(const std::string& command) const;

  TempDir local_;  // this program's copy of the CA
  std::string root_, data_, sockets_, log_, ca_file_;  // root_ and below: the Linux machine's paths
  int port_ = 0;
  bool durable_ = false;
  bool tls_ = false;
  bool as_root_ = false;
  bool running_ = false;
  int databases_ = 0;
};

// The server a test program shares among its tests (each test makes its own
// database); started on first use. In the Windows build it is a `tls` one:
// those tests then also show libpq's TLS at work on Windows.
PgServer& shared_pg_server();

// A loopback port that nothing listened on a moment ago.
int free_loopback_port();

}  // namespace velmora::testing
