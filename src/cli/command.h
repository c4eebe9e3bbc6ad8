#pragma once
// What velmora-register's commands share: how a command fails, what it is
// given, and the register settings of the desk's storage folder. Each group
// of commands has a file of its own: backups.cpp (list, backup, verify,
// restore), export.cpp, shared_register.cpp (check, migrate, moved) and
// pad_calibration.cpp; register_tool.cpp lists them and runs one.
#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "store/pg/pg_settings.h"

namespace velmora {
namespace pad {
class PrintSystem;
}
namespace cli {

constexpr const char* kProgram = "velmora-register";

// A command that cannot be done: `status` 1 when it failed, 2 when it was
// given wrongly.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(std::string message);
// Says how to ask for the command's help after `message`.
[[noreturn]] void misused(std::string message);

struct Context {
  const std::vector<std::string>& args;  // after the command's name, without its option
  std::ostream& out;
  std::ostream& err;
  const Clock& clock;
  pad::PrintSystem* printers;  // null: the platform's
  bool force = false;          // the command's option was given
};

// The storage folder's register settings (Register.json).
RegisterSettings desk_register_settings();

// The program's own copies are of a desk's own file: a shared register is
// backed up on its server.
void refuse_when_shared(const char* command);

// What killed writes left in the storage folder and its backups folder
// (never a file that a running desk or tool is still writing).
void remove_leftovers(const std::string& storage);

void list(Context& c);
void backup(Context& c);
void verify(Context& c);
void restore(Context& c);
void export_csv(Context& c);
void check(Context& c);
void migrate(Context& c);
void moved(Context& c);
void pad_calibration(Context& c);

}  // namespace cli
}  // namespace velmora
