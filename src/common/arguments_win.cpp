/*
 * Splits the process's command line into words and returns those after the program's name as
 * UTF-8.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "common/arguments.h"
#include "common/native_path.h"

namespace velmora {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!words) return args;
  for (int i = 1; i < count; ++i) args.push_back(wide_to_utf8(words[i]));
  // The words share one block allocated by CommandLineToArgvW.
  LocalFree(words);
  return args;
}

}  // namespace velmora
