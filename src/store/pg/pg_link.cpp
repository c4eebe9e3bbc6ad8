/*
 * Runs SQL on one PostgreSQL connection through libpq's non-blocking calls, so that a silent
 * server cannot hold the caller without limit. A statement first makes sure of the connection, is
 * prepared if it has parameters, and is then sent and its results gathered. Each wait is bounded
 * by the caller's deadline or, when a probe is given, by checks that the session is still alive. A
 * broken link drops the connection and throws LinkLost; a statement the server refused throws
 * StatementFailed and leaves the connection open. The next statement after a drop connects anew.
 */
#include "store/pg/pg_link.h"

#include <algorithm>
#include <cstring>

#include "store/pg/pg_settings.h"
#include "store/pg/pg_socket.h"

namespace velmora {
namespace {

// libpq's messages end in a line break and may span lines: one line.
std::string one_line(const char* message) {
  std::string out;
  for (const char* p = message ? message : ""; *p; ++p) {
    const char c = *p;
    if (c == '\n' || c == '\r' || c == '\t') {
      // A run of breaks and tabs becomes one space, and none is put at the start: "a\n\tb" gives
      // "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A failed statement's SQLSTATE that means the connection is going away
// (server shut down or restarting, or a link failure).
bool is_link_failure(const std::string& sqlstate) {
  return sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03";
}

// libpq answers null for a field the server did not send, and a std::string cannot be built from
// null.
const char* field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? v : "";
}

// The columns of a unique violation's detail, "Key (phid, bdate)=(...)
// already exists.", as SQLite names them: "bookings.phid, bookings.bdate".
std::string key_columns(const std::string& table, const std::string& detail) {
  const std::size_t open = detail.find('(');
  const std::size_t close = detail.find(")=");
  // Without a detail of the expected form, the message names the table alone.
  if (open == std::string::npos || close == std::string::npos || close < open) return table;
  std::string out;
  std::size_t at = open + 1;
  while (at < close) {
    std::size_t comma = detail.find(", ", at);
    // Commas past the closing bracket belong to the key's values. For "Key (phid, bdate)=(7, x)"
    // the first pass takes "phid"; the second finds the comma after 7, is cut back to `close` and
    // takes "bdate".
    if (comma == std::string::npos || comma > close) comma = close;
    out += (out.empty() ? "" : ", ") + table + "." + detail.substr(at, comma - at);
    at = comma + 2;
  }
  return out;
}

// The desk's text for a failed statement's result.
std::string desk_text(const PGresult* r, const std::string& sqlstate, const std::string& words,
                      const std::string& server) {
  // Not-null, unique and type failures get SQLite's wording; every other failure names the server
  // and keeps its words.
  const std::string table = field(r, PG_DIAG_TABLE_NAME);
  if (sqlstate == "23502") return "NOT NULL constraint failed: " + table + "." + field(r, PG_DIAG_COLUMN_NAME);
  if (sqlstate == "23505") return "UNIQUE constraint failed: " + key_columns(table, field(r, PG_DIAG_MESSAGE_DETAIL));
  if (sqlstate == "42804") return "datatype mismatch";
  return "the shared register at " + server + ": " + words;
}

}  // namespace

// Only stores the settings; the connection is opened by the first ensure() or run().
PgLink::PgLink(std::vector<std::pair<std::string, std::string>> options, std::string server)
    : options_(std::move(options)), server_(std::move(server)) {}

PgLink::~PgLink() { drop(); }

// May be called with no connection open. Closing also ends a transaction in progress, which the
// server rolls back. The prepared names must go too, since they exist only in the session that
// made them and a new one would not know them.
void PgLink::drop() {
  if (conn_) {
    dropped_pid_ = pid_;
    PQfinish(conn_);
  }
  pid_ = 0;
  conn_ = nullptr;
  prepared_.clear();
}

// Never returns, and callers count on that. `what` is a string of its own, so it outlives the
// connection whose libpq message it may quote.
void PgLink::lost(const std::string& what) {
  drop();
  throw LinkLost("the shared register at " + server_ + " " + without_passwords(what));
}

void PgLink::wait(bool for_read, bool for_write, Deadline deadline, const char* doing) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const int ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  // Asked for on every wait, because libpq may change sockets while it is connecting.
  const int socket = PQsocket(conn_);
  if (socket < 0) lost(std::string("cannot be reached: ") + one_line(PQerrorMessage(conn_)));
  // With the deadline passed, or less than a millisecond left, this counts as a timeout without
  // looking at the socket.
  const int rc = ms > 0 ? wait_socket(socket, for_read, for_write, ms) : 0;
  if (rc == 0) lost(std::string("did not answer in time while ") + doing);
  if (rc < 0) lost(std::string("cannot be reached: waiting for the connection failed while ") + doing);
}

void PgLink::ensure(Deadline deadline) {
  if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
  drop();
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : options_) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The key and value pointers lead into options_, and both lists end in null as libpq requires.
  // The 0 keeps a dbname value from being expanded as a connection string.
  conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
  if (!conn_) throw LinkLost("the shared register at " + server_ + " cannot be reached: out of memory");
  if (PQstatus(conn_) == CONNECTION_BAD) lost("cannot be reached: " + one_line(PQerrorMessage(conn_)));
  // The server's notices ("relation ... already exists, skipping") are not
  // for the desk's console.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // libpq wants the first wait to be for writing, before PQconnectPoll has been called at all.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) lost("cannot be reached: " + one_line(PQerrorMessage(conn_)));
    wait(state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING, deadline, "connecting");
    state = PQconnectPoll(conn_);
  }
  // From here a send may leave data queued in libpq, which is why answer() begins by flushing.
  if (PQsetnonblocking(conn_, 1) != 0) lost("cannot be used: " + one_line(PQerrorMessage(conn_)));
  // Kept: libpq forgets it once the connection broke.
  pid_ = PQbackendPID(conn_);
  // The register keeps names in every script: a database in another
  // encoding would refuse some or change them.
  const char* encoding = PQparameterStatus(conn_, "server_encoding");
  const std::string database_encoding = encoding ? encoding : "unknown";
  if (database_encoding != "UTF8") {
    // Dropped before throwing: a connection left open would pass the status test at the top of the
    // next ensure(), and this check would be skipped.
    drop();
    throw Error("the shared register at " + server_ + " is a database in the encoding " + database_encoding +
                ", which cannot hold every name the desks write: make the database with --encoding=UTF8 "
                "(createdb --encoding=UTF8 --template=template0)");
  }
}

// After a LinkLost the next call runs in a new session, so a caller that was in a transaction must
// start again from BEGIN.
Rows PgLink::run(const std::string& sql, const std::vector<Param>& params, Deadline deadline, Probe* probe) {
  ensure(deadline);
  if (params.empty()) {
    if (!PQsendQuery(conn_, sql.c_str())) lost("cannot be reached: " + one_line(PQerrorMessage(conn_)));
    return answer(deadline, probe);
  }
  // Statements with parameters are prepared once on each connection: the
  // server then plans each lookup once, not on every call.
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    // Names stay unique within a session because entries are added one at a time and removed only
    // all together, in drop().
    const std::string name = "velmora_" + std::to_string(prepared_.size() + 1);
    if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(params.size()), nullptr))
      lost("cannot be reached: " + one_line(PQerrorMessage(conn_)));
    // The reply to the prepare must be read to its end before the next send. If it fails, nothing
    // is recorded and the next call prepares again.
    answer(deadline, nullptr);
    it = prepared_.emplace(sql, name).first;
  }
  std::vector<const char*> values;
  // A parameter without a value is sent as SQL NULL; the others go as text.
  for (const Param& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (!PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                           0))
    lost("cannot be reached: " + one_line(PQerrorMessage(conn_)));
  return answer(deadline, probe);
}

void PgLink::await_answer(Deadline deadline, Probe* probe) {
  // Without a probe the deadline holds. With one, the deadline no longer limits this wait, and
  // kLongestAnswer counted from the sending does.
  if (!probe) return wait(true, false, deadline, "waiting for an answer");
  // The statement may run long on a live server: the wait goes on in slices
  // while a probe finds the session alive.
  const auto until = sent_at_ + kLongestAnswer;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) lost("did not answer in time while waiting for an answer");
    const auto slice = std::min(until, next_probe_);
    const int ms = static_cast<int>(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(slice - now).count()));
    const int rc = ms > 0 ? wait_socket(PQsocket(conn_), true, false, ms) : 0;
    if (rc > 0) {
      // Part of the answer came: the link is alive for another while.
      next_probe_ = std::chrono::steady_clock::now() + kProbeEvery;
      failed_probes_ = 0;
      return;
    }
    if (rc < 0) lost("cannot be reached: waiting for the connection failed while waiting for an answer");
    // Milliseconds are rounded down, so the wait can end just before the probe is due; the loop
    // then goes round again.
    if (std::chrono::steady_clock::now() < next_probe_) continue;
    const auto probed_at = std::chrono::steady_clock::now();
    // Only two failures in a row end the wait, as a successful probe or arriving data sets the
    // count back to 0.
    failed_probes_ = probe->alive(pid_) ? 0 : failed_probes_ + 1;
    if (failed_probes_ >= 2) lost("stopped answering while waiting for an answer (two checks on a second connection went unanswered)");
    next_probe_ = probed_at + kProbeEvery;
  }
}

Rows PgLink::answer(Deadline deadline, Probe* probe) {
  int flushed;
  while ((flushed = PQflush(conn_)) == 1) {
    // Waits for reading as well as writing: the server may be sending too, and if neither side
    // read, both could stall with full buffers.
    wait(true, true, deadline, "sending a statement");
    if (!PQconsumeInput(conn_)) lost("broke off the connection: " + one_line(PQerrorMessage(conn_)));
  }
  if (flushed < 0) lost("broke off the connection: " + one_line(PQerrorMessage(conn_)));
  sent_at_ = std::chrono::steady_clock::now();
  next_probe_ = sent_at_ + kProbeEvery;
  failed_probes_ = 0;

  PGresult* last = nullptr;
  std::string error, sqlstate, text;
  while (true) {
    // PQgetResult blocks while libpq is busy, so input is awaited here, where the time limits
    // apply.
    while (PQisBusy(conn_)) {
      try {
        await_answer(deadline, probe);
      } catch (...) {
        PQclear(last);
        throw;
      }
      if (!PQconsumeInput(conn_)) {
        PQclear(last);
        lost("broke off the connection: " + one_line(PQerrorMessage(conn_)));
      }
    }
    // Results are read until null, even after an error, because libpq accepts no new statement
    // before that.
    PGresult* r = PQgetResult(conn_);
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
      // The first error is the one reported. Its fields are copied out before the result is
      // cleared.
      if (error.empty() && status != PGRES_NONFATAL_ERROR) {
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        error = one_line(primary ? primary : PQresultErrorMessage(r));
        sqlstate = state ? state : "";
        text = desk_text(r, sqlstate, error, server_);
      }
      PQclear(r);
      continue;
    }
    // When one text holds several statements, only the last result is kept.
    PQclear(last);
    last = r;
  }
  // Tested before the statement's own error, so a server shutting down is reported as a lost link
  // and the connection is not used again.
  if (PQstatus(conn_) == CONNECTION_BAD || is_link_failure(sqlstate)) {
    PQclear(last);
    lost("broke off the connection: " + (error.empty() ? one_line(PQerrorMessage(conn_)) : error));
  }
  if (!error.empty()) {
    PQclear(last);
    throw StatementFailed(text, sqlstate, error);
  }
  return Rows(last);
}

}  // namespace velmora
