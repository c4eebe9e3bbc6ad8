// velmora-register: the register's backups, for the clinic's IT person.
#include <iostream>
#include <string>
#include <vector>

#include "app/register_tool.h"
#include "common/files.h"

int main(int argc, char** argv) {
  // The backups, exports and restored registers it writes hold patient data.
  velmora::keep_new_files_private();
  return velmora::run_register_tool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
