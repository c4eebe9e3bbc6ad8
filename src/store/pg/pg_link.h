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

// A statement the server refused. what() is the text the desk shows: for a
// NOT NULL or UNIQUE violation and a datatype mismatch the words the desk's
// own SQLite file uses for the same failure ("NOT NULL constraint failed:
// bookings.p_name"), since pages may match on them; for any other failure
// the server's own words behind the server's name.
class StatementFailed : public Error {
 public:
  StatementFailed(const std::string& text, std::string sqlstate, std::string server_words)
      : Error(text), sqlstate_(std::move(sqlstate)), server_words_(std::move(server_words)) {}
  const std::string& sqlstate() const { return sqlstate_; }
  // The server's own message.
  const std::string& server_words() const { return server_words_; }

 private:
  std::string sqlstate_, server_words_;
};

// Asks, on a connection of its own, whether the server still runs the
// session `backend_pid` while a statement's answer is awaited. It answers
// within kProbeTime, false when the server cannot say so in that time.
class Probe {
 public:
  virtual ~Probe() = default;
  virtual bool alive(int backend_pid) = 0;
};

// How often a statement that has not answered yet is probed, and how long
// a probe may take.
constexpr std::chrono::milliseconds kProbeEvery{2000};
constexpr std::chrono::milliseconds kProbeTime{2000};
// The longest a statement may run on a live server (its statement_timeout),
// and how long past that its answer is awaited.
constexpr std::chrono::milliseconds kLongestStatement{60000};
constexpr std::chrono::milliseconds kLongestAnswer{62000};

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

  // Connects when there is no usable connection. Throws LinkLost, or Error
  // for a database whose encoding is not UTF8.
  void ensure(Deadline deadline);
  // Whether a connection is open (it may still turn out broken).
  bool open() const { return conn_ != nullptr; }
  // Runs one statement (several without parameters) and answers the rows of
  // its last result. Throws LinkLost when the link fails (the connection is
  // then dropped), and StatementFailed when the statement fails. Connecting
  // and sending must be done by `deadline`; so must the answer, unless a
  // `probe` is given: then the answer is awaited for as long as either part
  // of it comes, or a probe after each kProbeEvery in which none came finds
  // the session alive (two failed probes in a row end the wait), up to
  // kLongestAnswer.
  Rows run(const std::string& sql, const std::vector<Param>& params, Deadline deadline, Probe* probe = nullptr);
  // Drops the connection; the next ensure makes a new one.
  void drop();
  // The server process of the connection dropped last (0 if none): after a
  // lost answer, the session whose statement may still be running.
  int dropped_pid() const { return dropped_pid_; }

  const std::string& server() const { return server_; }

 private:
  // Sends what is queued and collects the answer to the statement sent.
  Rows answer(Deadline deadline, Probe* probe);
  void wait(bool for_read, bool for_write, Deadline deadline, const char* doing);
  void await_answer(Deadline deadline, Probe* probe);
  [[noreturn]] void lost(const std::string& what);

  std::vector<std::pair<std::string, std::string>> options_;
  std::string server_;
  PGconn* conn_ = nullptr;
  int pid_ = 0;  // the server process of conn_
  int dropped_pid_ = 0;
  // The statement awaited: when it was sent, when it is probed next, and how
  // many probes in a row failed.
  std::chrono::steady_clock::time_point sent_at_, next_probe_;
  int failed_probes_ = 0;
  std::map<std::string, std::string> prepared_;  // statement -> its name on conn_
};

}  // namespace velmora
