#include <windows.h>
#include <usp10.h>

#include "common/utf8.h"
#include "printouts/pdf/line_breaks.h"

namespace velmora::pdf {

void find_line_breaks(std::string_view utf8, std::vector<char>& before) {
  before.assign(utf8.size() + 1, 0);
  // The text in UTF-16, with the byte offset of each code unit.
  std::vector<wchar_t> wide;
  std::vector<std::size_t> offset;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = utf8_decode(utf8, i);
    char32_t cp = step.code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      offset.push_back(i);
      wide.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
      offset.push_back(i);
    } else {
      wide.push_back(static_cast<wchar_t>(cp));
      offset.push_back(i);
    }
    i += step.length;
  }
  if (wide.empty()) return;
  const int n = static_cast<int>(wide.size());
  std::vector<SCRIPT_ITEM> items(static_cast<std::size_t>(n) + 1);
  int count = 0;
  if (ScriptItemize(wide.data(), n, n, nullptr, nullptr, items.data(), &count) != S_OK) return;
  std::vector<SCRIPT_LOGATTR> attrs(static_cast<std::size_t>(n));
  for (int k = 0; k < count; ++k) {
    const int start = items[k].iCharPos, end = items[k + 1].iCharPos;
    if (ScriptBreak(wide.data() + start, end - start, &items[k].a, attrs.data() + start) != S_OK) continue;
    for (int i = start; i < end; ++i)
      if (i > 0 && attrs[i].fSoftBreak) before[offset[i]] = 1;
    // Each item is broken on its own, which never breaks at its start: a
    // change of script after a blank is a break too.
    if (start > 0 && (wide[start - 1] == L' ' || wide[start - 1] == 0x3000)) before[offset[start]] = 1;
  }
  // After a hyphen between letters, as UAX #14 has it (rule LB21 and, before
  // a digit, LB25), which not every Uniscribe does.
  for (int i = 1; i + 1 < n; ++i)
    if ((wide[i] == L'-' || wide[i] == 0x2010) && IsCharAlphaW(wide[i - 1]) && IsCharAlphaW(wide[i + 1]))
      before[offset[i + 1]] = 1;
}

}  // namespace velmora::pdf
