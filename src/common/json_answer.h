#pragma once
// A value on its way out as JSON text: a Json value, the text it dumps to
// written already, or a writer of that text piece by piece (a long list of
// rows is written straight from where it is read, never built as values,
// and can be on its way while the rest is read).
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"

namespace velmora {

// Takes the JSON text of an array piece by piece, in order: each piece ends
// where an element does (before the "," that follows it), `last` with the
// array's closing "]".
using JsonPieceSink = std::function<void(std::string piece, bool last)>;

struct JsonAnswer {
  JsonAnswer(Json value) : value(std::move(value)) {}  // NOLINT: a value is an answer
  static JsonAnswer written(std::string json_text) {
    JsonAnswer answer(Json{});
    answer.text = std::move(json_text);
    return answer;
  }
  static JsonAnswer streamed(std::function<void(const JsonPieceSink&)> write) {
    JsonAnswer answer(Json{});
    answer.stream = std::move(write);
    return answer;
  }

  Json value;
  // The value's JSON text as Json::dump writes it (invalid UTF-8 replaced),
  // when the answer was written as text; `value` is then null.
  std::optional<std::string> text;
  // Writes the JSON text of an array into its sink, when the answer is one
  // that is streamed; throws as the call would.
  std::function<void(const JsonPieceSink&)> stream;
};

}  // namespace velmora
