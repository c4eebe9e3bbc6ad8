/*
 * Keeps one JSON object in the Backups folder, with one member per topic. Writers read the whole
 * object, replace their topic and write it back atomically, so a reader finds either the old file
 * or the new one. A file that is missing or unusable reads as an empty object, and the next note
 * starts it afresh.
 */
#include "app/desk_status.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/errors.h"
#include "common/native_path.h"
#include "common/files.h"
#include "common/json_bounds.h"

namespace velmora {
namespace fs = std::filesystem;

namespace {
// Held over the whole read, change and write of record_desk_status; without it two threads noting
// different topics could each write back a copy lacking the other's note.
std::mutex status_lock;
}

std::string backups_dir(const std::string& storage_dir) { return path_utf8(utf8_path(storage_dir) / "Backups"); }

std::string desk_status_file(const std::string& storage_dir) {
  return path_utf8(utf8_path(backups_dir(storage_dir)) / "status.json");
}

Json read_desk_status(const std::string& storage_dir) {
  const std::optional<std::string> text = read_file(desk_status_file(storage_dir));
  if (!text) return Json::object();
  // Written back with each note: a file nested too deep is read as none.
  JsonCut read = parse_json_cut(*text, kMaxJsonDepth);
  return read.value.is_object() && !read.cut ? std::move(read.value) : Json::object();
}

void record_desk_status(const std::string& storage_dir, const std::string& topic, const Json& note) {
  std::lock_guard guard(status_lock);
  std::error_code ec;
  fs::create_directories(utf8_path(backups_dir(storage_dir)), ec);
  if (ec) throw Error("cannot create the folder " + backups_dir(storage_dir) + ": " + ec.message());
  Json status = read_desk_status(storage_dir);
  status[topic] = note;
  try {
    write_file_atomically(desk_status_file(storage_dir), status.dump(2) + "\n");
  } catch (const std::exception& e) {
    throw Error("cannot write the status file " + desk_status_file(storage_dir) + ": " + e.what());
  }
}

// Must not hold status_lock itself: record_desk_status takes it, and a std::mutex cannot be locked
// twice by one thread. A note that is not an object, or lacks a true "ok", counts as a problem and
// is replaced.
void clear_desk_status_problem(const std::string& storage_dir, const std::string& topic, const std::string& time) {
  const Json status = read_desk_status(storage_dir);
  const auto earlier = status.find(topic);
  if (earlier == status.end()) return;
  if (earlier->is_object() && earlier->value("ok", Json()) == Json(true)) return;
  record_desk_status(storage_dir, topic, {{"time", time}, {"ok", true}});
}

}  // namespace velmora
