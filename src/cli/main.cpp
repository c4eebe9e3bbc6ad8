// velmora-register: the register's backups, for the clinic's IT person.
#include <iostream>

#include "cli/register_tool.h"
#include "common/arguments.h"
#include "common/files.h"
#include "common/running_mark.h"

int main(int argc, char** argv) {
  velmora::mark_program_running();
  // The backups, exports and restored registers it writes hold patient data.
  velmora::keep_new_files_private();
  return velmora::cli::run_register_tool(velmora::program_arguments(argc, argv), std::cout, std::cerr);
}
