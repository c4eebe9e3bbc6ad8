#pragma once
// The inline markup of paragraphs:
//   <b>bold</b>                      the bold face of the current font
//   <font size=N name=F>...</font>   font size in points and/or standard font
//   <br/>                            a line break
//   &lt; &gt; &amp; &quot; &apos; &nbsp; &#N; &#xH;   characters
// Tag and attribute names are case-insensitive; attribute values may be
// quoted with " or '. Anything else that begins with "<" or "&" is an error,
// so text from outside goes through escape_markup first.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::pdf {

// A piece of paragraph text in one style. A line break is a fragment of its
// own with `line_break` set and no text.
struct Fragment {
  std::string text;  // UTF-8, entities resolved, white space as written
  bool bold = false;
  std::optional<double> size;            // from the innermost <font size>
  std::optional<std::string> font_name;  // from the innermost <font name>
  bool line_break = false;
  bool operator==(const Fragment&) const = default;
};

// Throws std::invalid_argument naming the fault and its position.
std::vector<Fragment> parse_markup(std::string_view markup);

// Text that reads back from parse_markup exactly as given: "&", "<" and ">"
// become entities.
std::string escape_markup(std::string_view text);

}  // namespace velmora::pdf
