/*
 * Builds the one-line backup state the operator reads, together with the JSON fields behind it.
 * snapshot takes the time once, picks a backup note (this run's own first, then the one in the
 * status file), words it with when and grouped_number, and puts any reason why bookings cannot be
 * saved in front. With a shared server no note is looked up, so "backup" stays null.
 */
#include "app/desk_state.h"

#include <cstdio>

#include "app/desk_status.h"
#include "store/backup.h"

namespace velmora {
namespace {

// The note's time ("2026-12-20 09:30:15") as the operator reads it against
// `now`: "today 09:30", "yesterday 09:30", or "2026-12-18 09:30".
std::string when(const std::string& time, const LocalTime& now) {
  int y = 0, m = 0, d = 0;
  // Text too short to hold "HH:MM" at position 11, or without a leading date, is returned
  // unchanged, which also keeps the substr calls below in range.
  if (time.size() < 16 || std::sscanf(time.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return time;
  const std::string clock = time.substr(11, 5);
  // Each side is cut to whole days before subtracting, so calendar days count, not elapsed hours:
  // a note of 23:50 read at 00:10 is "yesterday". A note dated after today gives a negative number
  // and is shown with its date.
  const long long days = local_seconds(now) / 86400 - local_seconds(LocalTime{y, m, d, 0, 0, 0}) / 86400;
  if (days == 0) return "today " + clock;
  if (days == 1) return "yesterday " + clock;
  return time.substr(0, 10) + " " + clock;
}

}  // namespace

std::string grouped_number(long long n) {
  // Adding 1 before negating keeps the smallest long long from overflowing; -5 becomes 4, then 5.
  std::string digits = std::to_string(n < 0 ? -(n + 1) + 1ULL : static_cast<unsigned long long>(n));
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: "1234567" gets one at i = 1 and i
    // = 4. The i > 0 test keeps "123456" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

DeskState::DeskState(std::string storage_dir, std::string register_unwritable, std::string shared_server,
                     const Clock& clock, std::function<Json()> last_backup)
    : storage_dir_(std::move(storage_dir)),
      register_unwritable_(std::move(register_unwritable)),
      shared_server_(std::move(shared_server)),
      clock_(clock),
      last_backup_(std::move(last_backup)) {}

Json DeskState::snapshot() const {
  const LocalTime now = clock_.now();
  std::string line;
  bool alert = false;
  Json backup = nullptr;
  if (!shared_server_.empty()) {
    line = "Shared register at " + shared_server_ + ", backed up on its server";
  } else {
    if (last_backup_) backup = last_backup_();
    if (!backup.is_object()) {
      backup = nullptr;
      const Json status = read_desk_status(storage_dir_);
      if (auto it = status.find("backup"); it != status.end() && it->is_object()) backup = *it;
    }
    if (backup.is_null()) {
      line = "Not backed up yet";
    } else {
      // Fetched as Json first, because value() with a std::string default throws when the member
      // has another type.
      const std::string time = backup.value("time", Json("")).is_string() ? backup.value("time", std::string()) : "";
      // Anything but a true boolean counts as a failure, also a missing "ok".
      if (backup.value("ok", Json(false)) == Json(true)) {
        const Json bookings = backup.value("bookings", Json());
        line = "Backed up " + when(time, now);
        if (bookings.is_number_integer()) line += ", " + grouped_number(bookings.get<long long>()) + " bookings";
      } else {
        const Json message = backup.value("message", Json(""));
        line = "Backup failed " + when(time, now) +
               (message.is_string() && !message.get_ref<const std::string&>().empty()
                    ? ": " + message.get<std::string>()
                    : std::string());
        alert = true;
      }
    }
  }
  if (!register_unwritable_.empty()) {
    line = "Bookings cannot be saved: " + register_unwritable_ + "  |  " + line;
    alert = true;
  }
  Json out = Json::object();
  out["line"] = line;
  out["alert"] = alert;
  out["bookings_can_be_saved"] = register_unwritable_.empty();
  out["problem"] = register_unwritable_.empty() ? Json(nullptr) : Json(register_unwritable_);
  out["backup"] = backup;
  return out;
}

}  // namespace velmora
