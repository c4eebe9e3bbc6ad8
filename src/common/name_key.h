#pragma once
// The form in which patients' names are compared when the desk searches for
// a part of a name: the same for every way of typing one name.
#include <string>
#include <string_view>

namespace velmora {

// `text` (UTF-8) as a search key: case-folded and in Unicode NFC, with the
// accents and other marks of Latin letters removed ("José" and "JOSE" give
// "jose"), while marks of other scripts stay (Devanagari vowel signs are
// marks and part of the name), and each run of white space one blank, none
// at either end. Text that is not UTF-8 gives its valid parts.
std::string name_search_key(std::string_view text);

}  // namespace velmora
