#include "app/backup_schedule.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/desk_status.h"
#include "common/native_path.h"

namespace velmora {

namespace {

// How long the thread sleeps at most before it looks at the clock again: the
// wall clock may jump (set by hand, a machine waking from sleep, which a
// timed wait does not count), so a backup is at most this late.
constexpr std::chrono::minutes kLookAgain{5};

}  // namespace

BackupSchedule::BackupSchedule(const SqliteRegister& store, std::string config_path, std::string storage_dir,
                               const Clock& clock, CopySettings settings)
    : store_(store),
      config_path_(std::move(config_path)),
      storage_dir_(std::move(storage_dir)),
      clock_(clock),
      settings_(std::move(settings)) {
  auto outer = settings_.between_steps;
  settings_.between_steps = [this, outer] {
    const bool go_on = !outer || outer();
    return go_on && !stopping_.load();
  };
  thread_ = std::thread([this] { loop(); });
}

BackupSchedule::~BackupSchedule() {
  {
    std::lock_guard<std::mutex> guard(m_);
    stop_ = true;
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void BackupSchedule::tick() {
  std::unique_lock<std::mutex> lock(m_);
  const unsigned long long ticket = ++ticks_asked_;
  wake_.notify_all();
  handled_.wait(lock, [&] { return ticks_handled_ >= ticket || stop_; });
}

void BackupSchedule::loop() {
  std::optional<long long> last;  // local_seconds of the last backup's start
  std::unique_lock<std::mutex> lock(m_);
  while (!stop_) {
    const unsigned long long seen = ticks_asked_;
    lock.unlock();
    const LocalTime now = clock_.now();
    const long long seconds = local_seconds(now);
    // A clock set back starts the day again from its new time.
    if (last && seconds < *last) last = seconds;
    if (!last || seconds - *last >= kInterval) {
      last = seconds;
      back_up(now);
    }
    const long long due_in = *last + kInterval - seconds;
    lock.lock();
    ticks_handled_ = seen;
    handled_.notify_all();
    if (stop_ || ticks_asked_ != seen) continue;
    const auto wait = std::min<std::chrono::seconds>(std::chrono::seconds(std::max(due_in, 1LL)), kLookAgain);
    wake_.wait_for(lock, wait, [&] { return stop_ || ticks_asked_ != seen; });
  }
  ticks_handled_ = ticks_asked_;
  handled_.notify_all();
}

void BackupSchedule::back_up(const LocalTime& now) {
  const std::string folder = backups_dir(storage_dir_);
  Json note = Json::object();
  note["time"] = format_time(now, "%Y-%m-%d %H:%M:%S");
  try {
    remove_stale_temporaries(folder);
    const BackupResult result = back_up_store(store_, config_path_, folder, now, settings_);
    note["ok"] = true;
    note["file"] = path_utf8(utf8_path(result.db_file).filename());
    note["bookings"] = result.bookings;
    note["message"] = "";
  } catch (const BackupStopped&) {
    return;  // the program is ending: nothing to note
  } catch (const std::exception& e) {
    note["ok"] = false;
    note["file"] = "";
    note["bookings"] = nullptr;
    note["message"] = e.what();
  }
  // Old copies go also after a failed backup: the newest copy always stays.
  try {
    rotate_backups(folder, now);
  } catch (const std::exception& e) {
    std::string message = note["message"].get<std::string>();
    note["message"] = message + (message.empty() ? "" : "; ") + "old backups could not be removed: " + e.what();
  }
  {
    std::lock_guard guard(note_lock_);
    last_note_ = note;
  }
  // The program keeps no log: a note that cannot be written is only shown
  // in the window (last_note).
  try {
    record_desk_status(storage_dir_, "backup", note);
  } catch (const std::exception&) {
  }
}

Json BackupSchedule::last_note() const {
  std::lock_guard guard(note_lock_);
  return last_note_;
}

std::unique_ptr<BackupSchedule> start_backups(SqliteRegister& store, const StoragePaths& paths,
                                              const std::string& storage_dir, const Clock& clock) {
  return std::make_unique<BackupSchedule>(store, paths.JSON_PATH, storage_dir, clock);
}

}  // namespace velmora
