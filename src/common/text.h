#pragma once
// Text forms shared by the printouts, the store and the configuration.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace velmora {

// A number in its shortest decimal form: an integral value without a
// fraction part (12.0 -> "12"), otherwise the shortest text that reads back
// as the same double (0.1 -> "0.1"). Throws Error for a non-number.
std::string number_text(const Json& number);

// The text a printout shows for a value: a string unchanged, a number as
// number_text, null as the empty text, booleans as "true"/"false", arrays
// and objects as their compact JSON text.
std::string value_text(const Json& value);

// The value_text of object[key]; the empty text when the member is absent.
std::string member_text(const Json& object, const char* key);

// Whole-number reading of a fee: a number is cut toward zero; a string must
// hold an optional sign and decimal digits, with white space allowed around
// them (the set of is_js_white_space, as a page's trim removes it). Anything
// else (booleans, null, "12.5", "", words, values beyond the 64-bit range)
// cannot be read: std::nullopt.
std::optional<long long> whole_number(const Json& fee);

// A doctor's name reduced for file names: only Unicode letters (category L),
// numbers (category N), U+0020 and "_" are kept, in order; then leading and
// trailing spaces are removed. Spaces inside the name stay. With
// `keep_combining_marks`, the marks that belong to a letter (categories Mn
// and Mc: the vowel signs of Indian scripts) stay as well.
std::string reduced_doctor_name(std::string_view name, bool keep_combining_marks = false);

// Filled on the left with "0" to six code points; a leading "+" or "-" stays
// in front of the zeros. Six or more code points are left as they are.
std::string zero_filled_phid(std::string_view text);

// Base64 (RFC 4648, standard alphabet, padded, no line breaks).
std::string base64_encode(std::string_view bytes);

// & < > " ' replaced by character references.
std::string html_escape(std::string_view s);

}  // namespace velmora
