#pragma once
// Where a line of text may break, by the rules of UAX #14: after a blank or
// a hyphen, between ideographs, never inside a word of letters. The rules
// are the platform's library's: libunibreak, or Uniscribe's ScriptBreak on
// Windows.
#include <string_view>
#include <vector>

namespace velmora::pdf {

// For each byte offset k of a well-formed UTF-8 text, from 0 to its size:
// `before[k]` is true when a line may break before the character that starts
// at byte k. Never at 0 or at the text's end, nor at a mandatory break (a
// line break character), which the caller handles itself.
void find_line_breaks(std::string_view utf8, std::vector<char>& before);

}  // namespace velmora::pdf
