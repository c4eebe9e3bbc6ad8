/*
 * Turns JSON values, names and raw bytes into text, and reads whole numbers out of JSON. No state
 * is kept between calls. member_text finds the member and passes it to value_text, which leaves
 * numbers to number_text, so a number reads the same through all three. Names and ids are measured
 * in decoded characters, while base64_encode and html_escape work on bytes.
 */
#include "common/text.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/errors.h"
#include "common/utf8.h"

namespace velmora {

std::string number_text(const Json& v) {
  if (v.is_number_integer()) return v.dump();
  if (!v.is_number_float()) throw Error("not a number: " + v.dump());
  double d = v.get<double>();
  // Left to to_chars, the double 100000 would come out as "1e+05"; the integer route gives
  // "100000". The bound also keeps the cast within long long.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e16) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    std::string s(buf, r.ptr);
    return s == "-0" ? "0" : s;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string value_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return number_text(v);
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

std::string member_text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? std::string() : value_text(*it);
}

std::optional<long long> whole_number(const Json& v) {
  if (v.is_number_integer()) {
    // An unsigned value above the signed maximum would turn negative in the conversion below.
    if (v.is_number_unsigned() &&
        v.get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
      return std::nullopt;
    return v.get<long long>();
  }
  if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    // NaN and infinity stop here too. The bounds lie just inside the long long limits (about
    // 9.22e18), beyond which the cast is undefined.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string_view s = trim_js_white_space(v.get_ref<const std::string&>());
  std::size_t b = 0, e = s.size();
  if (b == e) return std::nullopt;
  bool negative = false;
  if (s[b] == '+' || s[b] == '-') {
    negative = s[b] == '-';
    ++b;
  }
  if (b == e) return std::nullopt;
  unsigned long long magnitude = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(s[i] - '0');
    // Checked before multiplying, so that magnitude cannot wrap: after 1844674407370955161 a digit
    // 5 still fits, a 6 is refused.
    if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 has no positive long long to
    // negate, so the minimum is returned directly.
    if (magnitude > limit + 1) return std::nullopt;
    return magnitude == limit + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  }
  if (magnitude > limit) return std::nullopt;
  return static_cast<long long>(magnitude);
}

std::string reduced_doctor_name(std::string_view name, bool keep_combining_marks) {
  std::string kept;
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Step step = utf8_decode(name, i);
    const char32_t cp = step.code_point;
    bool keep = step.valid && (cp == ' ' || cp == '_');  // an invalid byte is dropped
    if (step.valid && !keep) {
      switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: keep = true; break;
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: keep = keep_combining_marks; break;
        default: break;
      }
    }
    if (keep) kept.append(name.substr(i, step.length));
    i += step.length;
  }
  // Trimmed only after the filter, since dropped characters can expose spaces: "- Rao -" leaves "
  // Rao ", then "Rao".
  std::size_t b = kept.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  std::size_t e = kept.find_last_not_of(' ');
  return kept.substr(b, e - b + 1);
}

std::string zero_filled_phid(std::string_view text) {
  std::size_t len = utf8_length(text);
  if (len >= 6) return std::string(text);
  // A sign counts towards the six: "-42" gets three zeros and becomes "-00042". Empty text becomes
  // "000000".
  std::string zeros(6 - len, '0');
  if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    return std::string(1, text[0]) + zeros + std::string(text.substr(1));
  return zeros + std::string(text);
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts, a negative char would spread its sign bits over the other bytes. "Man"
    // packs to 0x4D616E and reads out as "TWFu".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // The missing bytes count as zero bits: "M" becomes 0x4D0000, whose top two groups are 19 and
    // 16, giving "TQ==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  // A single pass, so the "&" of an inserted reference is not escaped again.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velmora
