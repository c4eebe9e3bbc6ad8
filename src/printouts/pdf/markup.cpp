/*
 * Reads paragraph markup into a flat list of styled fragments, and escapes plain text so that it
 * can go into such markup. One forward pass gathers characters and resolved entities as pending
 * text; a tag first turns that text into a fragment under the style in force and then changes the
 * style. Styles sit on a stack, one entry per open tag above a default one. Malformed markup ends
 * the parse with std::invalid_argument and a byte offset.
 */
#include "printouts/pdf/markup.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

#include "printouts/pdf/fonts.h"

namespace velmora::pdf {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  // Without the cast, bytes above 0x7F could reach std::tolower as negative values, which is
  // undefined behaviour.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

[[noreturn]] void fail(std::string_view what, std::size_t at) {
  throw std::invalid_argument("paragraph markup: " + std::string(what) + " at offset " + std::to_string(at));
}

// The style inside one open tag: a full copy of the enclosing style with the tag's own changes, so
// popping it restores what was in force before.
struct State {
  std::string tag;  // "b" or "font"
  bool bold = false;
  std::optional<double> size;
  std::optional<std::string> font_name;
};

// Holds a view of the markup, which must outlive run(), and serves one run, since the result is
// moved out.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) { stack_.push_back(State{}); }

  std::vector<Fragment> run() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '<') {
        tag();
      } else if (c == '&') {
        entity();
      } else if (c == '>') {
        fail("\">\" outside a tag", i_);
      } else {
        text_ += c;
        ++i_;
      }
    }
    if (stack_.size() > 1) fail("<" + stack_.back().tag + "> is not closed", s_.size());
    flush();
    return std::move(out_);
  }

 private:
  // Text in the same style as the fragment before it is merged into that one: "a<b></b>c" gives
  // the single fragment "ac". A line break is not extended, so text after it starts a new
  // fragment.
  void flush() {
    if (text_.empty()) return;
    const State& st = stack_.back();
    Fragment f{std::move(text_), st.bold, st.size, st.font_name, false};
    text_.clear();
    if (!out_.empty() && !out_.back().line_break && out_.back().bold == f.bold && out_.back().size == f.size &&
        out_.back().font_name == f.font_name) {
      out_.back().text += f.text;
    } else {
      out_.push_back(std::move(f));
    }
  }

  void skip_blanks() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }

  std::string name() {
    std::size_t b = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '_')) ++i_;
    return lower(s_.substr(b, i_ - b));
  }

  std::string value() {
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'')) {
      char q = s_[i_++];
      std::size_t b = i_;
      while (i_ < s_.size() && s_[i_] != q) ++i_;
      if (i_ >= s_.size()) fail("unterminated attribute value", b);
      return std::string(s_.substr(b, i_++ - b));
    }
    // An unquoted value also ends at "/", so that <font size=9/> reads as size 9 and a
    // self-closing tag.
    std::size_t b = i_;
    while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != '>' && s_[i_] != '/') ++i_;
    if (i_ == b) fail("missing attribute value", b);
    return std::string(s_.substr(b, i_ - b));
  }

  void tag() {
    std::size_t at = i_++;
    bool closing = i_ < s_.size() && s_[i_] == '/';
    if (closing) ++i_;
    std::string n = name();
    if (n != "b" && n != "font" && n != "br") fail("unknown tag <" + n + ">", at);
    // Attributes alter this copy, not the stack: <b> inside <font size=8> keeps size 8 and adds
    // bold.
    State st = stack_.back();
    st.tag = n;
    if (n == "b") st.bold = true;
    bool self_closing = false;
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) fail("unterminated tag", at);
      if (s_[i_] == '>') {
        ++i_;
        break;
      }
      if (s_[i_] == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
        i_ += 2;
        self_closing = true;
        break;
      }
      if (closing) fail("attributes in a closing tag", i_);
      std::size_t attr_at = i_;
      std::string a = name();
      if (a.empty()) fail("bad character in tag", i_);
      skip_blanks();
      if (i_ >= s_.size() || s_[i_] != '=') fail("attribute without a value", attr_at);
      ++i_;
      skip_blanks();
      std::string v = value();
      if (n == "font" && a == "size") {
        double size = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), size);
        // The whole value must be a number: "12pt" stops at "p" and fails. Written as a negation,
        // the range test turns away NaN too.
        if (ec != std::errc() || p != v.data() + v.size() || !(size > 0 && size < 1000))
          fail("bad font size \"" + v + "\"", attr_at);
        st.size = size;
      } else if (n == "font" && (a == "name" || a == "face")) {
        if (!FontSet::is_standard_font(v)) fail("unknown font \"" + v + "\"", attr_at);
        st.font_name = v;
      } else {
        fail("unknown attribute " + a + " of <" + n + ">", attr_at);
      }
    }
    // The pending text stands before this tag, so it must go out while the old style is still on
    // top of the stack.
    flush();
    if (n == "br") {
      if (closing) fail("</br>", at);
      out_.push_back(Fragment{{}, false, std::nullopt, std::nullopt, true});
      // Nothing is pushed for a break, so <br> needs no closing tag any more than <br/> does.
      return;
    }
    if (closing) {
      // Tags close in the reverse order of opening. The size test keeps the default entry on the
      // stack, which flush() and tag() read through back().
      if (stack_.size() < 2 || stack_.back().tag != n) fail("</" + n + "> does not close an open tag", at);
      stack_.pop_back();
      return;
    }
    if (!self_closing) stack_.push_back(std::move(st));
  }

  void entity() {
    std::size_t at = i_;
    std::size_t end = s_.find(';', i_);
    // At most 11 characters may stand between "&" and ";", so a bare "&" is reported as such even
    // if a semicolon follows much later in the text.
    if (end == std::string_view::npos || end - i_ > 12) fail("\"&\" that begins no character reference", at);
    std::string_view e = s_.substr(i_ + 1, end - i_ - 1);
    i_ = end + 1;
    if (e == "lt") {
      text_ += '<';
    } else if (e == "gt") {
      text_ += '>';
    } else if (e == "amp") {
      text_ += '&';
    } else if (e == "quot") {
      text_ += '"';
    } else if (e == "apos") {
      text_ += '\'';
    } else if (e == "nbsp") {
      text_ += "\xC2\xA0";
    } else if (e.size() > 1 && e[0] == '#') {
      bool hex = e[1] == 'x' || e[1] == 'X';
      std::string_view digits = e.substr(hex ? 2 : 1);
      unsigned long cp = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // Trailing characters, zero, surrogates and values past U+10FFFF are refused, so that only
      // real code points are encoded. "&#65;" and "&#x41;" both give "A".
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        fail("bad character reference", at);
      append_utf8(text_, static_cast<char32_t>(cp));
    } else {
      fail("unknown character reference &" + std::string(e) + ";", at);
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<State> stack_;
  // Text read since the last flush, not yet tied to a style.
  std::string text_;
  std::vector<Fragment> out_;
};

}  // namespace

std::vector<Fragment> parse_markup(std::string_view markup) { return Parser(markup).run(); }

// Quotes stay as they are, since they mean nothing to the parser outside a tag.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velmora::pdf
