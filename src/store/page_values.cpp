/*
 * Checks the numbers a page gives as a PHID or a fee, and the texts that read as numbers, and
 * throws an Error showing the value when one is unfit. Text first goes through number_in_text,
 * which tells an exact 64-bit integer from a number known only as a double. phid_to_store and
 * check_fee then hold both kinds to the same bound, comparing integers as integers and the rest as
 * doubles. A PHID comes back converted, while a fee is only checked.
 */
#include "store/page_values.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/errors.h"
#include "common/utf8.h"

namespace velmora {
namespace {

// SQLite's blanks around a number in text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

const std::string kLargest = std::to_string(kLargestExactNumber);

}  // namespace

std::optional<NumberInText> number_in_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // [+-] digits [. digits] [(e|E) [+-] digits], with a digit before or after the point.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  bool integer_literal = true;
  if (i < text.size() && text[i] == '.') {
    integer_literal = false;
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" are numbers, while "." and "-"
  // stay text.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    integer_literal = false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Anything left over makes the whole text no number: "12 3" and "0x10" both stop after their
  // first digits.
  if (i != text.size()) return std::nullopt;
  // from_chars reads no "+" and, unlike strtod, no locale's decimal comma.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  NumberInText n;
  if (const auto [end, ec] = std::from_chars(first, last, n.value); ec == std::errc::result_out_of_range) {
    // Beyond a double's range: infinite, or next to nothing for a negative exponent.
    const std::size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    n.value = tiny ? 0.0 : (text[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  // An integer literal past 64 bits, such as 9223372036854775808, leaves `whole` false, and
  // callers then judge it by its double.
  if (integer_literal) {
    const auto [end, ec] = std::from_chars(first, last, n.integer);
    n.whole = ec == std::errc() && end == last;
  }
  return n;
}

std::string shown_value(const Json& v) {
  // With `replace`, bytes that are not UTF-8 are substituted; the default handler would throw
  // here, while an error message is being built.
  std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  return utf8_length(s) > 40 ? utf8_prefix(s, 40) + "..." : s;
}

Json phid_to_store(const char* method, const Json& phid) {
  // Always throws; the Json return type only lets the checks below write `return refuse(...)`.
  auto refuse = [&](const std::string& why) -> Json {
    throw Error(std::string(method) + ": the PHID is " + why);
  };
  const std::string too_large = "too large: " + shown_value(phid) + " (a PHID lies within -" + kLargest + " and " +
                                kLargest + ", the whole numbers a page holds exactly)";
  const std::string not_whole = "not a whole number: " + shown_value(phid);
  auto whole_in_range = [&](double d) -> Json {
    // The finite test is needed because infinity equals its own trunc. The text "1e999" arrives
    // here as infinity and is refused as not whole.
    if (!std::isfinite(d) || d != std::trunc(d)) return refuse(not_whole);
    if (std::fabs(d) > static_cast<double>(kLargestExactNumber)) return refuse(too_large);
    return Json(static_cast<long long>(d));
  };
  // Unsigned values are taken first because is_number_integer is true for them too:
  // 18446744073709551615 read as a long long would become -1 and pass the range check.
  if (phid.is_number_unsigned()) {
    if (phid.get<unsigned long long>() > static_cast<unsigned long long>(kLargestExactNumber)) return refuse(too_large);
    return Json(static_cast<long long>(phid.get<unsigned long long>()));
  }
  if (phid.is_number_integer()) {
    const long long v = phid.get<long long>();
    if (v > kLargestExactNumber || v < -kLargestExactNumber) return refuse(too_large);
    return phid;
  }
  if (phid.is_number_float()) return whole_in_range(phid.get<double>());
  if (phid.is_string()) {
    const std::optional<NumberInText> n = number_in_text(phid.get_ref<const std::string&>());
    if (!n) return refuse(not_whole);
    // Compared as an integer, since 9007199254740993 as a double rounds to 9007199254740992 and
    // would slip within the bound.
    if (n->whole) {
      if (n->integer > kLargestExactNumber || n->integer < -kLargestExactNumber) return refuse(too_large);
      return Json(n->integer);
    }
    // Literals with a point or exponent come this way: "5.0" is stored as 5 and "1e3" as 1000,
    // while "5.5" is refused.
    return whole_in_range(n->value);
  }
  return phid;
}

void check_fee(const char* method, const Json& fee) {
  auto refuse = [&](const std::string& why) { throw Error(std::string(method) + ": the fee is " + why); };
  const std::string too_large = "too large: " + shown_value(fee) + " (a fee lies within -" + kLargest + " and " +
                                kLargest + ", or no report or workbook could total it)";
  // Unlike a PHID, a fee may have a fraction: 12.5 passes. "1e999" is refused as not finite,
  // "1e300" as too large.
  auto check = [&](double d) {
    if (!std::isfinite(d)) refuse("not a finite number: " + shown_value(fee));
    if (std::fabs(d) > static_cast<double>(kLargestExactNumber)) refuse(too_large);
  };
  if (fee.is_number_unsigned()) {
    if (fee.get<unsigned long long>() > static_cast<unsigned long long>(kLargestExactNumber)) refuse(too_large);
  } else if (fee.is_number_integer()) {
    const long long v = fee.get<long long>();
    if (v > kLargestExactNumber || v < -kLargestExactNumber) refuse(too_large);
  } else if (fee.is_number_float()) {
    check(fee.get<double>());
  } else if (fee.is_string()) {
    if (const std::optional<NumberInText> n = number_in_text(fee.get_ref<const std::string&>())) {
      if (n->whole) {
        if (n->integer > kLargestExactNumber || n->integer < -kLargestExactNumber) refuse(too_large);
      } else {
        check(n->value);
      }
    }
  }
}

}  // namespace velmora
