// One booking inserted and committed, with the rollback journal (SQLite's
// default, which the store keeps) and with write-ahead logging, both at the
// default synchronous setting so that a committed booking survives a power
// cut. The database lives under TMPDIR (or /tmp): run it on the disk the
// desk would use, since the cost is mostly the flushes to disk.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "store/sqlite/session.h"
#include "store/sqlite/sqlite_register.h"
#include "support/temp_folder.h"

namespace {
namespace fs = std::filesystem;

std::string pragma_text(const velmora::SqliteRegister& store, const char* sql) {
  velmora::Session session(store.connection());
  velmora::Statement s(session, sql);
  return s.step() ? s.column(0).dump() : "";
}

void insert_and_commit(benchmark::State& state, const char* journal_mode) {
  velmora::bench::TempFolder dir;
  velmora::SqliteRegister store(dir.path() + "/Hospital_data_DB.db");
  {
    velmora::Session session(store.connection());
    velmora::Statement mode(session, (std::string("PRAGMA journal_mode=") + journal_mode).c_str());
    mode.step();
  }
  long long phid = 1;
  for (auto _ : state) {
    velmora::Session session(store.connection());
    velmora::Statement s(session,
                         "INSERT INTO bookings (phid, bdate, p_name, fathername, p_age, gender, p_address, "
                         "p_mobile, conslt_fee, p_type, drname) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, phid++)
        .bind(2, "2025-03-14")
        .bind(3, "Asha Verma")
        .bind(4, "Ravi Verma")
        .bind(5, 34)
        .bind(6, "F")
        .bind(7, "12 Lake Road, Pune")
        .bind(8, "9876543210")
        .bind(9, 300)
        .bind(10, "New")
        .bind(11, "Dr. Mehta");
    s.run();  // autocommit: the insert is committed (and flushed) here
  }
  state.SetLabel("journal_mode=" + pragma_text(store, "PRAGMA journal_mode") +
                 " synchronous=" + pragma_text(store, "PRAGMA synchronous"));
}

void BM_InsertCommit_RollbackJournal(benchmark::State& state) { insert_and_commit(state, "DELETE"); }
void BM_InsertCommit_Wal(benchmark::State& state) { insert_and_commit(state, "WAL"); }

BENCHMARK(BM_InsertCommit_RollbackJournal)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_InsertCommit_Wal)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace
