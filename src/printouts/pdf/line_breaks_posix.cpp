#include <linebreak.h>

#include <mutex>

#include "printouts/pdf/line_breaks.h"

namespace velmora::pdf {

void find_line_breaks(std::string_view utf8, std::vector<char>& before) {
  static std::once_flag once;
  std::call_once(once, init_linebreak);
  before.assign(utf8.size() + 1, 0);
  if (utf8.empty()) return;
  // libunibreak marks the last byte of each character with what may follow it.
  std::vector<char> after(utf8.size());
  set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(utf8.data()), utf8.size(), nullptr, after.data());
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) before[i + 1] = after[i] == LINEBREAK_ALLOWBREAK;
}

}  // namespace velmora::pdf
