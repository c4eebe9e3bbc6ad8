// The configuration file's text form: four-blank indentation, one member or
// element per line, ASCII only, no final line break.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "config/hospital_config.h"

namespace velmora {
namespace {

void append_u_escape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFF);
  out += buf;
}

// A JSON string literal with every character outside printable ASCII
// written as \uXXXX (two of them, a surrogate pair, beyond U+FFFF).
void append_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            append_u_escape(out, c);
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // Text in memory came from the parser or the bridge, but a malformed
    // one must not turn into a garbled file.
    const Utf8Step step = utf8_decode(s, i);
    if (!step.valid) throw std::runtime_error("a text of the configuration is not valid UTF-8");
    unsigned cp = step.code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_u_escape(out, 0xD800 + (cp >> 10));
      append_u_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u_escape(out, cp);
    }
    i += step.length;
  }
  out += '"';
}

// The shortest decimal that reads back as `d`, laid out as the configuration
// file has always had it: positional with ".0" on integral values from 1e-4
// up to below 1e16, and d.ddde+XX / d.ddde-XX outside that range.
void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) throw std::runtime_error("a number of the configuration is not finite");
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e))
    if (ch != '.') digits += ch;
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  // The value is 0.d1d2... x 10^point.
  int point = exponent + 1;
  int ndigits = static_cast<int>(digits.size());

  if (negative) out += '-';
  if (d == 0.0) {
    out += "0.0";
    return;
  }
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point < ndigits) {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(point - ndigits), '0');
      out += ".0";
    }
    return;
  }
  out += digits[0];
  if (ndigits > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
}

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 4, ' '); }

void append_value(std::string& out, const Json& v, int level) {
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_string(out, it.key());
        out += ": ";
        append_value(out, it.value(), level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& element : v) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_value(out, element, level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += ']';
      return;
    }
    case Json::value_t::string: append_string(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: append_float(out, v.get<double>()); return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  throw std::runtime_error("the configuration holds a value that cannot be written as JSON");
}

}  // namespace

std::string config_file_text(const Json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

}  // namespace velmora
