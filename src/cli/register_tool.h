#pragma once
// velmora-register: the register's backups for the clinic's IT person (list,
// back up now, verify, restore, export as CSV), on the storage folder the desk
// program uses; and the pad layout's calibration page.
#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velmora {
namespace pad {
class PrintSystem;
}
namespace cli {

// Runs the command in `args` (the words after the program's name), writing
// what it has to say to `out` and each failure as one line to `err`. Answers
// the exit status: 0 when done, 1 when the command failed, 2 when it was
// given wrongly. `clock` names new copies.
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock);
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The same with `printers` in place of the platform's printers.
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock,
                      pad::PrintSystem& printers);

}  // namespace cli
}  // namespace velmora
