#pragma once
// JSON from outside the program (the page, a file) read with a bound on its
// nesting. nlohmann's copy, dump and destructor recurse once per level, so a
// value nested tens of thousands of levels deep ends the program on a full
// stack (far sooner on the 1 MB stacks of Windows threads); a value is
// therefore refused, or cut, before it is built that deep, and nothing here
// recurses on the depth of its input.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"

namespace velmora {

// How deep a value from outside may nest: far more than any page or
// configuration needs, little enough for any thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The nesting depth of `value`: 0 for a number, text, true, false or null; 1
// for an array or object of those (or an empty one); one more for each level
// of arrays and objects inside. Walks the value without recursion.
std::size_t json_depth(const Json& value);

// Text that nests deeper than allowed.
class JsonTooDeep : public Error {
 public:
  explicit JsonTooDeep(std::size_t max_depth);
};

// `text` with the escape of each lone half of a surrogate pair ("\ud83d" not
// followed by a low half's escape, "\ude00" alone) written as "\ufffd":
// JSON.stringify writes one for a string cut inside an emoji, and every
// reader here takes it as U+FFFD. Everything else stays as it is.
std::string escape_lone_surrogates(std::string_view text);
// The same, or nothing when `text` holds no such escape.
std::optional<std::string> escape_lone_surrogates_if_any(std::string_view text);

// Json::parse(text) for text from outside, a lone surrogate's escape read as
// U+FFFD: arrays and objects nested more than `max_depth` levels deep are
// never built; such text throws JsonTooDeep. Text that is not JSON throws
// the parser's own exception (Json::parse_error), with the same message as
// Json::parse.
Json parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// What parse_json_cut read.
struct JsonCut {
  // The value, with null in place of each array or object that began below
  // `max_depth` levels; a discarded value (is_discarded()) when the text is
  // not JSON.
  Json value;
  // When the value is an array: the positions of its elements that held a
  // cut, in order, each once.
  std::vector<std::size_t> cut_elements;
  // Whether anything was cut at all.
  bool cut = false;
};

// Reads `text` as JSON without exceptions, cutting what nests deeper than
// `max_depth` levels instead of refusing the whole text, so that a caller
// can answer for the parts that were too deep. It reads what Json::parse
// reads once each lone surrogate's escape is written as \ufffd (the same
// verdict, the same value down to the type of each number), through
// simdjson (json_reader.cpp): the page sends tens of megabytes at a time.
JsonCut parse_json_cut(std::string_view text, std::size_t max_depth);

// The memory parse_json_cut keeps between reads of long texts, in bytes,
// as it counts it: its parser's, sized for the longest text read since the
// parser last gave its memory back (it does after a text of tens of
// megabytes).
std::size_t json_reader_kept_bytes();

class JsonFeed;
// The same over a text still arriving (json_feed.h), read once it has all
// come. An abandoned text is not JSON.
JsonCut parse_json_cut(JsonFeed& feed, std::size_t max_depth);

// The same as parse_json_cut, through nlohmann's own parser, which is
// slower. parse_json_cut is checked against it, and hands it the rare texts
// whose numbers simdjson does not tell apart as Json does (a whole number
// beyond 64 bits, "-0").
JsonCut parse_json_cut_sax(std::string_view text, std::size_t max_depth);

}  // namespace velmora
