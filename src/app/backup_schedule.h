#pragma once
// The desk's automatic backups: a thread of their own that backs the register
// up when started and then every 24 hours, notes each outcome in the desk's
// status file and rotates the old copies. A backup never stops or slows the
// desk: it holds the store lock for one step of the copy at a time, and a
// failure is only noted.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/storage.h"
#include "common/clock.h"
#include "store/backup.h"
#include "store/sqlite/sqlite_register.h"

namespace velmora {

class BackupSchedule {
 public:
  // How often a backup runs, in local wall-clock seconds.
  static constexpr long long kInterval = 24 * 60 * 60;

  // Starts the thread, which backs up `store` (with the configuration file
  // at `config_path`) into backups_dir(storage_dir) at once and then each
  // time kInterval has passed on `clock` since the last backup. The store
  // and the clock must outlive the schedule.
  BackupSchedule(const SqliteRegister& store, std::string config_path, std::string storage_dir, const Clock& clock,
                 CopySettings settings = {});
  // Stops the thread: a backup under way is given up after its current step
  // (its temporary files removed), and the thread is joined.
  ~BackupSchedule();
  BackupSchedule(const BackupSchedule&) = delete;
  BackupSchedule& operator=(const BackupSchedule&) = delete;

  // Makes the thread look at the clock again now, and waits until it has
  // (and has finished the backup that was then due, if any). The thread
  // looks by itself every few minutes; this is for a clock that is moved by
  // hand.
  void tick();

  // The note of the last backup this run, as noted in the status file (null
  // before the first one ends): also when the status file could not be
  // written.
  Json last_note() const;

 private:
  void loop();
  void back_up(const LocalTime& now);

  const SqliteRegister& store_;
  const std::string config_path_;
  const std::string storage_dir_;
  const Clock& clock_;
  CopySettings settings_;

  mutable std::mutex note_lock_;
  Json last_note_;
  std::mutex m_;
  std::condition_variable wake_;     // stop, or a tick
  std::condition_variable handled_;  // the thread has looked at the clock
  bool stop_ = false;
  unsigned long long ticks_asked_ = 0, ticks_handled_ = 0;
  std::atomic<bool> stopping_{false};  // read between the steps of a copy
  std::thread thread_;                 // last: starts once everything above is set
};

// Starts the desk's automatic backups of the register, for start-up to call
// once the store is open. Backups go to backups_dir(storage_dir); the status
// file notes each one under the topic "backup".
std::unique_ptr<BackupSchedule> start_backups(SqliteRegister& store, const StoragePaths& paths,
                                              const std::string& storage_dir, const Clock& clock);

}  // namespace velmora
