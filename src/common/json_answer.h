#pragma once
// A value on its way out as JSON text: a Json value, or the text it dumps
// to, written already by whoever made it (a long list of rows is written
// straight from where it is read, never built as values).
#include <optional>
#include <string>
#include <utility>

#include "common/json.h"

namespace velmora {

struct JsonAnswer {
  JsonAnswer(Json value) : value(std::move(value)) {}  // NOLINT: a value is an answer
  static JsonAnswer written(std::string json_text) {
    JsonAnswer answer(Json{});
    answer.text = std::move(json_text);
    return answer;
  }

  Json value;
  // The value's JSON text as Json::dump writes it (invalid UTF-8 replaced),
  // when the answer was written as text; `value` is then null.
  std::optional<std::string> text;
};

}  // namespace velmora
