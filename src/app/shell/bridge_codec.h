#pragma once
// How values cross the page bridge: the page sends a call's arguments as the
// JSON text of an array and receives a result as JSON text. A whole number
// stays an integer and a fraction a floating-point number on both sides.
// Qt-free, so that the conversion is tested without a window.
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/json.h"

namespace velmora::bridge {

// The arguments of one call, from the JSON text the page sent. Throws ApiError
// naming the method when the text is not a JSON array.
inline Json decode_arguments(std::string_view method, std::string_view text) {
  Json args = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) throw ApiError(std::string(method) + ": the arguments are not valid JSON");
  if (!args.is_array()) throw ApiError(std::string(method) + ": the arguments must be an array");
  return args;
}

// The JSON text of a result for the page. Text that is not valid UTF-8 is
// carried with U+FFFD in place of the broken bytes rather than failing the
// call; a floating-point value that JSON cannot hold (NaN, infinity) becomes
// null, as JSON.stringify would make it.
inline std::string encode_result(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::bridge
