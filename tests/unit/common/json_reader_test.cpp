// parse_json_cut (simdjson and its copy into Json) against nlohmann's parser (parse_json_cut_sax,
// given the text with each lone surrogate's escape written as \ufffd): for
// any text, the same verdict, the same value down to the type of each
// number and the bits of each double, and the same cuts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_bounds.h"
#include "common/json_feed.h"

namespace velmora {
namespace {

// Whether `a` and `b` are the same value: Json's == takes 1 and 1u and 1.0
// for equal, this does not.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array:
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      auto j = b.begin();
      for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (i.key() != j.key() || !same(i.value(), j.value())) return false;
      return true;
    }
    case Json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

// Checks the reader against nlohmann's parser on `text` at each depth bound.
void expect_as_nlohmann(const std::string& text, const std::string& label) {
  for (std::size_t depth : {0, 1, 2, 3, 5, 64, 67}) {
    const JsonCut fast = parse_json_cut(text, depth);
    const JsonCut reference = parse_json_cut_sax(escape_lone_surrogates(text), depth);
    ASSERT_EQ(fast.value.is_discarded(), reference.value.is_discarded()) << label << " at depth " << depth;
    if (reference.value.is_discarded()) continue;
    EXPECT_TRUE(same(fast.value, reference.value))
        << label << " at depth " << depth << ": " << fast.value.dump() << " against " << reference.value.dump();
    EXPECT_EQ(fast.cut, reference.cut) << label << " at depth " << depth;
    EXPECT_EQ(fast.cut_elements, reference.cut_elements) << label << " at depth " << depth;
  }
}

// Texts at the edges of the grammar, of UTF-8, of numbers and of the
// reader's own steps.
std::vector<std::string> tricky_texts() {
  std::vector<std::string> texts;
  const std::string long_plain(37, 'x');
  const char* const cases[] = {
      // Structure.
      "", " ", "[", "]", "[]", "{}", "[[]]", "[{}]", "[1,]", "[,1]", "{,}", R"({"a"})", R"({"a":})", R"({"a":1,})",
      R"({"a" 1})", "[1 2]", "[1]]", "[1]x", "{\"a\":1}}", R"({1:2})", " \t\r\n[ 1 ,\n2 ] \n", "\f[1]", "[1]\f",
      R"([1,{"k":[2,{"m":[3]}]},4])",
      // Literals.
      "true", "false", "null", "tru", "truex", "nul", "nulll", "True", "[true,false,null]",
      // Numbers: whole ones unsigned, negative ones signed, while they fit.
      "0", "-0", "-0.0", "0.0", "01", "-01", "-", "--1", "+1", "1.", ".5", "1.e1", "1e", "1e+", "1E5", "1e-5",
      "1.5E+3", "0e0", "-0e-0", "18446744073709551615", "18446744073709551616", "9223372036854775807",
      "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890",
      "-123456789012345678901234567890", "0.1", "3.141592653589793238462643383279", "2.2250738585072011e-308",
      "4.9e-324", "2e-324", "1e-400", "-1e-400", "1.7976931348623157e308", "1.7976931348623159e308", "1e309",
      "-1e309", "[1e999]", "123456789e-5", "[1,-2,3.5,-4e2]",
      // Strings and their escapes.
      R"("")", R"("abc")", R"("\u0000")", R"("\u00e9\u00E9")", R"("\ud83d\ude00")", R"("\uD83D\uDE00")",
      R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\ud83dx")", R"("\ud83d\")", R"("\ud83d\ud83d")",
      R"("\uZZZZ")", R"("\u12")", R"("\u12G4")", R"("\x")", R"("\'")", R"("\/\b\f\n\r\t\"\\")", "\"a\tb\"",
      "\"a\nb\"", "\"\x1f\"", "\"\x7f\"", "\"abc", "\"abc\\", "\"abc\\u00", R"(["a\"b","c\\"])",
      // UTF-8 in strings, and outside them.
      "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC3\x28\"", "\"\xC0\xAF\"", "\"\xC1\xBF\"", "\"\xE0\x80\xAF\"",
      "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"",
      "\"\xF0\x9F\x98\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
      "\"\xF8\x88\x80\x80\x80\"", "\"\x80\"", "\"\xE0\xA4\x95\xE0\xA5\x8D\"", "[\xC3\xA9]",
      // A byte order mark counts only at the very start.
      "\xEF\xBB\xBF[1]", "\xEF\xBB\xBF", "\xEF\xBB[1]", "\xEF[1]", " \xEF\xBB\xBF[1]", "[1]\xEF\xBB\xBF",
      // A repeated key keeps its first place and its last value.
      R"({"a":1,"b":2,"a":3})", R"({"a":[1],"a":{"x":1}})", R"({"a":{"b":1},"a":null,"c":{"d":1,"d":[2]}})",
      R"([{"k":1,"k":2},{"k":3}])",
      // Depth: what is cut is still read to its end and must be JSON.
      "[[[[[[1]]]]]]", "[[[[[[1e999]]]]]]", R"([[[[[["\ud800"]]]]]])", "[[[[[[1,]]]]]]", "[[[[[[1]]]]]",
      R"([[1,"m",[{"a":[[[[]]]]}]],[2,"n",[]],[3,"o",[[[[[[7]]]]]]]])", R"({"a":{"b":{"c":{"d":{"e":{}}}}}})",
      R"([[[[[[]]]],[[[[]]]]],1,[[[[[]]]]]])",
  };
  texts.assign(std::begin(cases), std::end(cases));

  // Objects with many keys, repeated near and far.
  for (std::size_t keys : {30, 31, 32, 33, 3000}) {
    std::string text = "[{";
    for (std::size_t i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (std::size_t i : {keys - 1, std::size_t{0}, keys / 2})
      text += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
    text += "\"k1\":{\"k3\":1,\"k3\":2},\"last\":[]},{\"k1\":0}]";
    texts.push_back(text);
  }

  // Texts with NUL bytes (between tokens, in a string, after the value, in a
  // number, in a literal, alone), and plain runs around the reader's
  // eight-byte steps.
  for (const auto& [text, size] : {std::pair{"[\"a\"\0]", 6}, {"\"a\0b\"", 5}, {"[1]\0x", 5}, {"12\034", 5},
                                   {"nu\0ll", 5}, {"\0", 1}})
    texts.emplace_back(text, size);
  for (std::size_t n = 0; n < 20; ++n) {
    const std::string run = long_plain.substr(0, n);
    for (const std::string& text : {"\"" + run + "\"", "\"" + run + "\\n" + run + "\"", "\"" + run + "\xC3\xA9\"",
                                    "\"" + run + "\x01\"", "\"" + run, "[\"" + run + "\",\"" + run + "\"]"})
      texts.push_back(text);
  }
  return texts;
}

TEST(JsonReader, ReadsTrickyTextsAsNlohmannDoes) {
  for (const std::string& text : tricky_texts()) expect_as_nlohmann(text, text);
}

// A lone half of a surrogate pair (JSON.stringify writes one for a string
// cut inside an emoji) reads as U+FFFD, on both readers; what follows it is
// read on its own.
TEST(JsonReader, ReadsALoneSurrogateAsTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD", grin = "\xF0\x9F\x98\x80";
  struct Case {
    std::string text, escaped, value;
  };
  const Case cases[] = {
      {R"("\ud83d")", R"("\ufffd")", fffd},
      {R"("\uDE00")", R"("\ufffd")", fffd},
      {R"("a\ud83dx")", R"("a\ufffdx")", "a" + fffd + "x"},
      {R"("\ud83d\u0041")", R"("\ufffd\u0041")", fffd + "A"},
      {R"("\ud83d\ud83d\ude00")", R"("\ufffd\ud83d\ude00")", fffd + grin},
      {R"("\ude00\ud83d")", R"("\ufffd\ufffd")", fffd + fffd},
      {R"("\ud83d\n")", R"("\ufffd\n")", fffd + "\n"},
      {R"("\\ud83d")", R"("\\ud83d")", "\\ud83d"},  // an escaped backslash, then plain text
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")", grin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_lone_surrogates(c.text), c.escaped) << c.text;
    const JsonCut read = parse_json_cut(c.text, 3);
    ASSERT_TRUE(read.value.is_string()) << c.text;
    EXPECT_EQ(read.value.get<std::string>(), c.value) << c.text;
    EXPECT_EQ(parse_json_bounded(c.text), Json(c.value)) << c.text;
  }
  // Still not JSON: a bad escape after the lone half, a string left open.
  for (const char* text : {R"("\ud83d\uZZZZ")", R"("\ud83d\")", R"("\ud83d)"})
    EXPECT_TRUE(parse_json_cut(text, 3).value.is_discarded()) << text;
}

// simdjson's parser refuses a text deeper than its own bound as a whole: a
// text nested far deeper is read all the same, what is too deep cut.
TEST(JsonReader, ReadsTextsNestedBeyondSimdjsonsOwnBound) {
  for (std::size_t levels : {1023, 1024, 1025, 5000, 300000}) {
    const std::string deep = std::string(levels, '[') + "1" + std::string(levels, ']');
    const std::string text = "[7,{\"a\":" + deep + "},\"x\"]";
    const std::string label = std::to_string(levels) + " levels";
    const JsonCut read = parse_json_cut(text, 67);
    ASSERT_TRUE(read.value.is_array()) << label;
    EXPECT_TRUE(read.cut) << label;
    EXPECT_EQ(read.cut_elements, std::vector<std::size_t>{1}) << label;
    EXPECT_EQ(read.value[2], "x") << label;
    if (levels < 10000) expect_as_nlohmann(text, label);
    // Still checked to the end: a missing bracket deep inside is not JSON.
    std::string broken = text;
    broken.erase(text.find(']'), 1);
    EXPECT_TRUE(parse_json_cut(broken, 67).value.is_discarded()) << label;
  }
}

// Reads `pieces` through a feed, each piece given only once the reader has
// read all before it and waits, so that it meets every cut; `abandon`: the
// text is abandoned after the last piece instead of finished.
JsonCut read_in_pieces(const std::vector<std::string>& pieces, std::size_t depth, bool abandon = false) {
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  JsonFeed feed(size);
  std::atomic<bool> done{false};
  std::thread giver([&] {
    for (const std::string& piece : pieces) {
      while (!feed.reader_waiting() && !done) std::this_thread::yield();
      feed.append(piece);
    }
    if (abandon)
      feed.abandon();
    else
      feed.finish();
  });
  JsonCut read = parse_json_cut(feed, depth);
  done = true;
  giver.join();
  return read;
}

void expect_same_cut(const JsonCut& pieced, const JsonCut& whole, const std::string& label) {
  ASSERT_EQ(pieced.value.is_discarded(), whole.value.is_discarded()) << label;
  if (whole.value.is_discarded()) return;
  EXPECT_TRUE(same(pieced.value, whole.value))
      << label << ": " << pieced.value.dump() << " against " << whole.value.dump();
  EXPECT_EQ(pieced.cut, whole.cut) << label;
  EXPECT_EQ(pieced.cut_elements, whole.cut_elements) << label;
}

// A text that arrives in pieces reads as the whole text does, wherever it is
// cut: inside a token, an escape, a UTF-8 sequence, a byte order mark, the
// eight-byte steps of a string, or between the value and what follows it.
TEST(JsonReader, ReadsATextInPiecesAsTheWholeText) {
  for (const std::string& text : tricky_texts()) {
    std::vector<std::size_t> cuts;
    const std::size_t step = text.size() <= 64 ? 1 : text.size() / 48;
    for (std::size_t at = 0; at <= text.size(); at += step) cuts.push_back(at);
    for (std::size_t depth : {std::size_t{2}, std::size_t{64}}) {
      const JsonCut whole = parse_json_cut(text, depth);
      for (std::size_t at : cuts)
        expect_same_cut(read_in_pieces({text.substr(0, at), text.substr(at)}, depth), whole,
                        text + " cut at " + std::to_string(at) + ", depth " + std::to_string(depth));
      if (text.size() > 16 || depth != 64) continue;
      for (std::size_t a = 0; a <= text.size(); ++a)
        for (std::size_t b = a; b <= text.size(); ++b)
          expect_same_cut(read_in_pieces({text.substr(0, a), text.substr(a, b - a), text.substr(b)}, depth), whole,
                          text + " cut at " + std::to_string(a) + " and " + std::to_string(b));
      // A byte at a time.
      std::vector<std::string> bytes;
      for (char c : text) bytes.emplace_back(1, c);
      expect_same_cut(read_in_pieces(bytes, depth), whole, text + " a byte at a time");
    }
  }
}

TEST(JsonReader, AFeedThatIsAbandonedOrOverfilledIsNotJson) {
  // Abandoned after a whole value: the value was not all of the text.
  EXPECT_TRUE(read_in_pieces({"[1,", "2]"}, 64, /*abandon=*/true).value.is_discarded());
  EXPECT_FALSE(read_in_pieces({"[1,", "2]"}, 64).value.is_discarded());
  // Abandoned midway, while the reader waits.
  EXPECT_TRUE(read_in_pieces({"[1,", "2"}, 64, /*abandon=*/true).value.is_discarded());
  // A piece that does not fit.
  JsonFeed small(4);
  EXPECT_TRUE(small.append("[1,"));
  EXPECT_FALSE(small.append("2]"));
  EXPECT_TRUE(small.abandoned());
  EXPECT_TRUE(parse_json_cut(small, 64).value.is_discarded());
  // A NUL ends the text wherever it comes: later pieces are passed over.
  const JsonCut nul = read_in_pieces({"[1]", std::string(" \0x", 3), "garbage"}, 64);
  ASSERT_FALSE(nul.value.is_discarded());
  EXPECT_EQ(nul.value, Json::array({1}));
}

// A random JSON text, written with random spacing, escapes and numbers of
// every kind, from keys few enough to repeat.
class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  std::string text() {
    std::string out;
    value(out, 0);
    return out;
  }

  std::mt19937& random() { return random_; }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  void space(std::string& out) {
    static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kSpaces[pick(7)];
  }

  void string(std::string& out) {
    static const char* const kPieces[] = {
        "a", "key", "x y", "\\n", "\\\"", "\\\\", "\\/", "\\u0041", "\\u00e9", "\\u0000", "\\ud83d\\ude00",
        "\xC3\xA9", "\xE0\xA4\xA8", "\xF0\x9F\x98\x80", "long plain text, longer than eight", "\\t"};
    out += '"';
    for (std::size_t n = pick(4); n > 0; --n) out += kPieces[pick(16)];
    out += '"';
  }

  void number(std::string& out) {
    static const char* const kNumbers[] = {
        "0", "-0", "7", "-7", "42", "0.5", "-2.25", "1e3", "1E-3", "6.02e23", "18446744073709551615",
        "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "9223372036854775808",
        "0.30000000000000004", "1e-320", "123456789012345678901234567890", "2.5e+10", "-0.0"};
    out += kNumbers[pick(20)];
  }

  void value(std::string& out, int depth) {
    space(out);
    const std::size_t kind = depth > 8 ? pick(5) : pick(7);
    switch (kind) {
      case 0: out += "null"; break;
      case 1: out += pick(2) ? "true" : "false"; break;
      case 2:
      case 3: number(out); break;
      case 4: string(out); break;
      case 5: {
        out += '[';
        for (std::size_t n = pick(5), i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          value(out, depth + 1);
        }
        space(out);
        out += ']';
        break;
      }
      default: {
        static const char* const kKeys[] = {"\"a\"", "\"b\"", "\"c\"", "\"\"", "\"\\u0061\""};
        out += '{';
        for (std::size_t n = pick(5), i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          space(out);
          out += kKeys[pick(5)];
          space(out);
          out += ':';
          value(out, depth + 1);
        }
        space(out);
        out += '}';
        break;
      }
    }
    space(out);
  }

  std::mt19937 random_;
};

TEST(JsonReader, ReadsRandomTextsAndTheirDamagedCopiesAsNlohmannDoes) {
  TextMaker maker(20261221);
  static const char kBytes[] = {'[', ']', '{', '}', ',', ':', '"', '\\', '-', '.', 'e', '0', '9', ' ',
                                'u', '\x00', '\x1f', '\x80', '\xC3', '\xED', '\xF4', '\xFF'};
  std::uniform_int_distribution<std::size_t> byte_of(0, sizeof kBytes - 1);
  for (int i = 0; i < 1500; ++i) {
    const std::string text = maker.text();
    expect_as_nlohmann(text, "text " + std::to_string(i) + ": " + text);
    if (text.empty()) continue;
    // A byte changed, put in or taken out.
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    for (int change = 0; change < 3; ++change) {
      std::string damaged = text;
      const std::size_t position = at(maker.random());
      if (change == 0) damaged[position] = kBytes[byte_of(maker.random())];
      if (change == 1) damaged.insert(position, 1, kBytes[byte_of(maker.random())]);
      if (change == 2) damaged.erase(position, 1);
      expect_as_nlohmann(damaged, "damaged text " + std::to_string(i) + "." + std::to_string(change) + ": " + damaged);
    }
  }
}

// A long list of rows as the page sends them, some too deep, read while it
// arrives: the same rows, the same cuts.
TEST(JsonReader, ReadsALongTextInPiecesAsReadWhole) {
  std::string text = "[[1,\"download_excel\",[[";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) text += ',';
    text += R"({"phid":)" + std::to_string(100000 + i) + R"(,"name":"Patient \"Number\" )" + std::to_string(i) +
            "\xE0\xA4\xA8\",\"fee\":" + (i % 7 ? std::to_string(i) + ".5" : "[[[[1]]]]") + "}";
  }
  text += R"(],"Dr. Bench"]],[2,"generate_phid",[]],)";
  for (int i = 0; i < 300; ++i) text += "[" + std::to_string(i) + R"(,"x",[[[1]]]],)";
  text += R"([3,"y",[]]])";
  for (std::size_t depth : {std::size_t{6}, std::size_t{64}}) {
    const JsonCut alone = parse_json_cut(text, depth);
    ASSERT_FALSE(alone.value.is_discarded());
    expect_same_cut(parse_json_cut_sax(text, depth), alone, "nlohmann's, depth " + std::to_string(depth));
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 7919) pieces.push_back(text.substr(at, 7919));
    expect_same_cut(read_in_pieces(pieces, depth), alone, "in pieces, depth " + std::to_string(depth));
    // Not JSON once any one row is broken, or the text is abandoned.
    std::string broken = text;
    broken[text.find("Patient", text.size() / 2) - 2] = '}';
    EXPECT_TRUE(parse_json_cut(broken, depth).value.is_discarded());
    EXPECT_TRUE(read_in_pieces(pieces, depth, /*abandon=*/true).value.is_discarded());
  }
}

// The memory the reader keeps for the next long text: about what a text of
// a few megabytes needs, and given back after one of tens of megabytes.
TEST(JsonReader, KeepsMemoryForLongTextsOnlyUpToAFewTimesAModestText) {
  const auto rows = [](std::size_t bytes) {
    std::string text = "[";
    while (text.size() < bytes) text += "{\"name\":\"Patient Number\",\"fee\":300,\"age\":\"42\"},";
    text.back() = ']';
    return text;
  };
  const std::string modest = rows(std::size_t{4} << 20);
  ASSERT_TRUE(parse_json_cut(modest, 4).value.is_array());
  EXPECT_GE(json_reader_kept_bytes(), modest.size());
  EXPECT_LE(json_reader_kept_bytes(), 8 * modest.size());

  const std::string huge = rows(std::size_t{48} << 20);
  ASSERT_TRUE(parse_json_cut(huge, 4).value.is_array());
  EXPECT_EQ(json_reader_kept_bytes(), 0u);
}

}  // namespace
}  // namespace velmora
