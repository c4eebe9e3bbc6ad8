// Prints each of its arguments, as the program's argument reader gives them,
// on a line of its own (for arguments_test.cpp). Like the test programs, it
// has no application manifest: on Windows its ANSI code page is the
// machine's, not UTF-8.
#include <cstdio>
#include <string>

#include "common/arguments.h"

int main(int argc, char** argv) {
  for (const std::string& a : velmora::program_arguments(argc, argv)) std::printf("[%s]\n", a.c_str());
  return 0;
}
