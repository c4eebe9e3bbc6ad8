/*
 * Turns the command line into one call of a command function, and its outcome into an exit status.
 * The public overloads differ only in the clock and printers they supply and all end in run_tool.
 * That looks the first word up in kCommands, takes the command's option out of the remaining
 * words, answers --help, checks the number of arguments and runs the command with a Context.
 * Commands report failure by throwing, which run_tool turns into one line on the error stream and
 * a status. Since the count is checked first, a command may index its arguments up to its declared
 * number.
 */
#include "cli/register_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/command.h"
#include "common/files.h"

namespace velmora::cli {
namespace {

// One row of the command table: print_usage reads the texts, run_tool the name, the argument
// count, the option and the function.
struct Command {
  const char* name;
  const char* synopsis;  // the command with its arguments
  const char* summary;   // one line for the overview
  const char* help;      // what `<command> --help` adds
  // The exact number of words after the command's name, fixed words such as --csv included and the
  // option left out: "export --csv FILE --force" counts 2.
  std::size_t arguments;
  void (*run)(Context&);
  // When null, a word such as --force is counted as an ordinary argument, so "list --force" is
  // refused as unexpected.
  const char* option = nullptr;  // a flag the command takes anywhere among its arguments ("--force")
};

// The usage text lists the commands in this order. Names must differ, because the lookup keeps the
// last match. Each count must cover the highest index its function reads: migrate reads args[3],
// so it declares 4.
const Command kCommands[] = {
    {"list", "list", "the backups, with their date, size and bookings, and the desk's last notes",
     "Lists the copies of the register in the Backups folder of the storage folder, newest first: the automatic\n"
     "copies and those a restore kept, each with the date and time it was made, its size and its bookings. Then\n"
     "the notes the desk program keeps there: its last backup and whether it worked, and a configuration file it\n"
     "could not use.\n",
     0, list},
    {"backup", "backup", "back the register up now (also while the desk program runs)",
     "Makes a checked copy of the register and of the configuration file in the Backups folder, named by the date\n"
     "and time, as the desk program does each day. It can run while the desk program runs: the copy is\n"
     "consistent, and bookings saved meanwhile wait a moment at most.\n",
     0, backup},
    {"verify", "verify FILE", "check that FILE is a sound Velmora register, and count its bookings",
     "Checks that FILE is an SQLite database that SQLite finds no fault in, with a bookings table of the desk\n"
     "program's make, and says how many bookings it holds.\n",
     1, verify},
    {"restore", "restore FILE", "put the backup FILE in the register's place (close the desk program first)",
     "Replaces the register with the backup FILE, after checking FILE as verify does. The register as it was is\n"
     "kept first in the Backups folder, as \"Hospital_data_DB before restore <date> <time>.db\". Refused while the\n"
     "desk program runs on the same storage folder. The configuration file is not changed: its copy beside the\n"
     "backup can be copied back by hand.\n",
     1, restore},
    {"export", "export --csv FILE [--force]", "write every booking of the register to FILE as CSV",
     "Writes every booking of the register to FILE as CSV (RFC 4180, UTF-8; a file starts with a byte-order mark,\n"
     "which Excel needs to read it as UTF-8, a stream has none): a header row with the column names,\n"
     "then one row per booking in the order they were saved, every column in the table's order. Fields with a\n"
     "comma, a double quote or a line break are in double quotes, a double quote in them doubled.\n"
     "FILE \"-\" is standard output; a device or pipe is written as it is. An existing file is replaced only with\n"
     "--force, and never the register, its configuration or anything in the Backups folder.\n",
     2, export_csv, "--force"},
    {"check", "check", "say which register this desk uses, and whether a shared register's server answers",
     "Reads Register.json in the storage folder. Without it the desk uses its own file, whose bookings are\n"
     "counted. With it, connects to the shared register's server as the desk program would (the same time\n"
     "limits and TLS rules), makes its tables when they are missing, and counts its bookings.\n",
     0, check},
    {"migrate", "migrate --to SETTINGS --desk NAME", "copy this desk's register into the shared register SETTINGS",
     "Copies every booking of this desk's own register into the shared register that the settings file SETTINGS\n"
     "names (a Register.json), in one transaction, as desk NAME. Into an empty shared register the PHIDs are\n"
     "kept; otherwise every patient of this desk gets a new PHID above the shared register's highest, and the\n"
     "old and new numbers are kept there for \"moved\". A desk is moved in once. Then SETTINGS is put in the\n"
     "storage folder as Register.json, so the desk books on the shared register from its next start. Refused\n"
     "while the desk program runs on the same storage folder.\n",
     4, migrate},
    {"moved", "moved OLD --desk NAME", "the new PHID of patient OLD of the moved-in desk NAME",
     "Answers the PHID that patient OLD of desk NAME has on the shared register since the desk was moved in\n"
     "(for a patient who brings a slip with the old number).\n",
     3, moved},
    {"pad-calibration", "pad-calibration", "print the pad layout's calibration page on the default printer",
     "Prints one page on the default printer: millimetre rulers along the top and left edges of the printable\n"
     "area, and each line of the pad layout (the layout section of the configuration file) as its label at its\n"
     "position plus the layout's offset, with a small cross at the label's top-left corner. Held over a pad, it\n"
     "shows where the printer puts each line: move the positions, or the whole layout with the offset\n"
     "([x, y] in millimetres), by what the rulers read. The desk program need not be closed.\n",
     0, pad_calibration},
};

void print_usage(std::ostream& out) {
  out << "Usage: " << kProgram << " <command> [arguments]\n\n"
      << "Looks after the desk's register of bookings (Hospital_data_DB.db) and its backups in the storage\n"
      << "folder of the desk program: Velmora in the folder APPDATA names (beside the program when APPDATA is\n"
      << "not set). Backups are in its Backups folder.\n\nCommands:\n";
  for (const Command& command : kCommands) {
    // snprintf cuts a longer line, its line break included: beside a synopsis of up to 18
    // characters, a summary has room for 137.
    char line[160];
    // A synopsis too long for the column has its summary on a line of its own.
    if (std::strlen(command.synopsis) > 18) out << "  " << command.synopsis << "\n";
    // An empty synopsis is still padded to 18 characters, so a summary on its own line starts in
    // the same column as the others.
    std::snprintf(line, sizeof line, "  %-18s %s\n", std::strlen(command.synopsis) > 18 ? "" : command.synopsis,
                  command.summary);
    out << line;
  }
  out << "\n\"" << kProgram << " <command> --help\" tells more about a command.\n";
}

// `message` on one line.
std::string one_line(std::string message) {
  // Replaced one for one, so the length stays the same and CR LF becomes two spaces.
  for (char& ch : message)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return message;
}

// Answers the exit status; a Failure or standard exception thrown by a command ends here rather
// than in the caller. `printers` may be null and is handed on as it is.
int run_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock,
             pad::PrintSystem* printers) {
  let_writes_beyond_size_limit_fail();
  try {
    if (args.empty()) misused("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
      print_usage(out);
      return 0;
    }
    // Stays null for an unknown name; misused does not return, so the code after the check can
    // rely on a command.
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
      if (args[0] == candidate.name) command = &candidate;
    if (!command) misused("unknown command \"" + args[0] + "\"");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    bool force = false;
    if (command->option) {
      // Takes out every occurrence wherever it stands: "--csv --force a.csv" becomes "--csv a.csv"
      // with `force` true, and giving it twice does no harm.
      const auto given = std::remove(rest.begin(), rest.end(), command->option);
      force = given != rest.end();
      rest.erase(given, rest.end());
    }
    // Looked for before the arguments are counted, so "verify --help" works without a FILE. It
    // also means --help is never taken as an argument's value.
    if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
      out << "Usage: " << kProgram << " " << command->synopsis << "\n\n" << command->help;
      return 0;
    }
    if (rest.size() < command->arguments)
      misused(std::string(command->name) + ": missing argument: " + command->synopsis);
    // rest[command->arguments] is the first word too many: for "verify a b", with one argument
    // declared, it names "b".
    if (rest.size() > command->arguments)
      misused(std::string(command->name) + ": unexpected argument \"" + rest[command->arguments] + "\"");
    // The Context refers to `rest`, the streams and the clock without owning them, so they must
    // outlive the run.
    Context context{rest, out, err, clock, printers, force};
    command->run(context);
    // A command returns nothing, so returning at all counts as success: one that cannot do its
    // work has to throw.
    return 0;
  } catch (const Failure& f) {
    // Failure does not derive from std::exception, so it needs this handler of its own, which
    // keeps the status it carries (1 or 2).
    err << kProgram << ": " << one_line(f.message) << std::endl;
    return f.status;
  } catch (const std::exception& e) {
    // Whatever else a command lets through counts as a failed command, never as a misused one.
    err << kProgram << ": " << one_line(e.what()) << std::endl;
    return 1;
  }
}

}  // namespace

// The null printers make pad_calibration create the platform's print system, and only when that
// command runs.
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock) {
  return run_tool(args, out, err, clock, nullptr);
}

int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const Clock& clock,
                      pad::PrintSystem& printers) {
  return run_tool(args, out, err, clock, &printers);
}

// The clock can be a local because it is used only until the call returns.
int run_register_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  SystemClock clock;
  return run_register_tool(args, out, err, clock);
}

}  // namespace velmora::cli
