#pragma once
// One libpq connection to the shared register's server, every wait on which
// has a deadline: a server that is down, a link that goes silent or a
// statement that waits on a lock ends the call in time, never hangs the desk.
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"

namespace velmora {

using Deadline = std::chrono::steady_clock::time_point;

// The link to the server failed (it could not be made, broke, or stopped
// answering before the deadline). A statement sent meanwhile may or may not
// have been carried out.
class LinkLost : public Error {
 public:
  using Error::Error;
};

// A statement's parameter in libpq's text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;

// The rows of a statement's answer, kept until the next one.
class Rows {
 public:
  Rows() = default;
  explicit Rows(PGresult* r) : r_(r) {}
  ~Rows() { PQclear(r_); }
  Rows(Rows&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Rows& operator=(Rows&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  int size() const { return r_ ? PQntuples(r_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  const char* text(int row, int col) const { return PQgetvalue(r_, row, col); }

 private:
  PGresult* r_ = nullptr;
};

class PgLink {
 public:
  // `options`: libpq keywords and values; `server`: the server in words.
  PgLink(std::vector<std::pair<std::string, std::string>> options, std::string server);
  ~PgLink();
  PgLink(const PgLink&) = delete;
  PgLink& operator=(const PgLink&) = delete;

  // Connects when there is no usable connection. Throws LinkLost.
  void ensure(Deadline deadline);
  // Whether a connection is open (it may still turn out broken).
  bool open() const { return conn_ != nullptr; }
  // Runs one statement (several without parameters) and answers the rows of
  // its last result. Throws LinkLost when the link fails or the deadline
  // passes (the connection is then dropped), and Error with the server's own
  // message when the statement fails.
  Rows run(const std::string& sql, const std::vector<Param>& params, Deadline deadline);
  // Drops the connection; the next ensure makes a new one.
  void drop();

  const std::string& server() const { return server_; }

 private:
  // Sends what is queued and collects the answer to the statement sent.
  Rows answer(Deadline deadline);
  void wait(bool for_read, bool for_write, Deadline deadline, const char* doing);
  [[noreturn]] void lost(const std::string& what);

  std::vector<std::pair<std::string, std::string>> options_;
  std::string server_;
  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;  // statement -> its name on conn_
};

}  // namespace velmora
