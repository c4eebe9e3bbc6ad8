#pragma once
// The PHIDs and fees a page may give the register, checked the same way
// whichever engine keeps it: a page's numbers are doubles, so a number is
// only kept when a page can hold it exactly, and text is judged as a column
// of numeric affinity stores it.
#include <optional>
#include <string_view>

#include "common/json.h"

namespace velmora {

// 2^53: the largest magnitude below which a page's number holds every whole
// number exactly.
inline constexpr long long kLargestExactNumber = 9007199254740992LL;

// The number that `text` is stored as by a column of numeric affinity
// (SQLite's rule: an integer or real literal, blanks around it allowed), or
// nothing when it stays text. `whole` tells an integer literal within the
// 64-bit range, whose value is `integer` exactly.
struct NumberInText {
  double value = 0;
  bool whole = false;
  long long integer = 0;
};
std::optional<NumberInText> number_in_text(std::string_view text);

// The PHID to store for `phid`: a whole number within kLargestExactNumber,
// given as a number or as text the column stores as that number, is answered
// as that number. Null and true/false are left to the table's rules and the
// binding, and answered unchanged. Anything else throws Error saying, after
// `method` and a colon, which value and why.
Json phid_to_store(const char* method, const Json& phid);

// Throws Error (after `method` and a colon, the value and why) for a fee that
// is a number, or text stored as a number, that is not finite or whose
// magnitude exceeds kLargestExactNumber: no printout could total it. Null
// and every other text pass.
void check_fee(const char* method, const Json& fee);

// The value as a message shows it: its JSON text, shortened.
std::string shown_value(const Json& v);

}  // namespace velmora
