#pragma once
// The desk's status file: a small JSON file in the storage folder's Backups
// folder where the program notes what the clinic's IT person should know (the
// last backup and its outcome, a configuration file that could not be used),
// for `velmora-register list` to show. The program keeps no log: each topic
// holds only its latest note.
#include <optional>
#include <string>

#include "common/json.h"

namespace velmora {

// The folder of the backups and the status file in the storage folder.
std::string backups_dir(const std::string& storage_dir);
std::string desk_status_file(const std::string& storage_dir);

// Sets the member `topic` of the status file to `note` (creating the folder
// and the file when missing), replacing the file whole. Safe to call from
// several threads of one process. Throws Error when the file cannot be
// written.
void record_desk_status(const std::string& storage_dir, const std::string& topic, const Json& note);

// Notes under `topic` that all is well again ({"time": time, "ok": true})
// when its latest note says otherwise; with no note of `topic`, or one that
// says so already, the file is not touched. Throws as record_desk_status.
void clear_desk_status_problem(const std::string& storage_dir, const std::string& topic, const std::string& time);

// The status file's content: an object, empty when the file is missing or
// cannot be read as one.
Json read_desk_status(const std::string& storage_dir);

}  // namespace velmora
