// velmora-register: the register's backups, for the clinic's IT person.
#include <iostream>

#include "app/register_tool.h"
#include "common/arguments.h"

int main(int argc, char** argv) {
  return velmora::run_register_tool(velmora::program_arguments(argc, argv), std::cout, std::cerr);
}
