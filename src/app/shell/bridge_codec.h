#pragma once
// How values cross the page bridge. The page sends the calls of one turn of
// its event loop as the JSON text of an array of [id, method, [arguments...]]
// (JSON.stringify of the arguments) and receives outcomes as the JSON text of
// an array of [id, 1, result] or [id, 0, message] (or [batch, 2, reason] for
// a batch that could not be read). A whole number stays an
// integer and a fraction a floating-point number on both sides. Qt-free, so
// that the conversion is tested without a window.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/json.h"
#include "common/json_bounds.h"
#include "common/json_feed.h"

namespace velmora::bridge {

struct PageCall {
  int id = 0;
  std::string method;
  Json args;  // an array; null when the call is refused
  // Why the call is refused without running it, in words for the page's
  // failure (the bridge answers "<method>: <refusal>"); empty for a call to
  // run.
  std::string refusal;
};

// How deep a call's text nests above its arguments: the batch, the entry and
// the argument list.
inline constexpr std::size_t kCallFrameDepth = 3;

// The calls in the text `read`, or nothing when it is not a JSON array (the
// batch cannot be read: its calls cannot even be named). Entries not of the
// form [id, method, [arguments...]] are left out (only the bridge's own
// script writes this text). An argument that nests deeper than
// kMaxJsonDepth levels is never built: its call comes back refused, so that
// the page still gets an answer for its id.
inline std::optional<std::vector<PageCall>> decode_batch(JsonCut read) {
  std::vector<PageCall> calls;
  Json& batch = read.value;
  if (!batch.is_array()) return std::nullopt;
  auto cut = read.cut_elements.begin();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    Json& entry = batch[i];
    const bool too_deep = cut != read.cut_elements.end() && *cut == i;
    if (too_deep) ++cut;
    if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_integer() || !entry[1].is_string() ||
        !entry[2].is_array())
      continue;
    PageCall call{entry[0].get<int>(), entry[1].get<std::string>(), std::move(entry[2]), {}};
    if (too_deep) {
      call.args = Json();
      call.refusal = "the call's arguments nest deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

inline std::optional<std::vector<PageCall>> decode_batch(std::string_view text) {
  return decode_batch(parse_json_cut(text, kCallFrameDepth + kMaxJsonDepth));
}

// The calls of decode_batch, none when the text cannot be read.
inline std::vector<PageCall> decode_calls(std::string_view text) {
  return decode_batch(text).value_or(std::vector<PageCall>{});
}

// How a text still arriving (a long one) is read: the arrays of the calls'
// arguments, a workbook's 100,000 rows, are read on up to four threads
// besides the reader's own, as the machine has room for.
inline JsonSplit long_text_split() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return JsonSplit{.helpers = cores > 1 ? std::min<std::size_t>(cores - 1, 4) : 0, .array_depth = kCallFrameDepth + 1};
}

// The same over a text still arriving: its calls once it has all come.
inline std::optional<std::vector<PageCall>> decode_batch(JsonFeed& feed) {
  return decode_batch(parse_json_cut(feed, kCallFrameDepth + kMaxJsonDepth, long_text_split()));
}

// The calls the page names in a batch it could not send (the program could
// not read it): the JSON text of an array of [id, method]. Entries of
// another form are left out.
inline std::vector<PageCall> decode_call_names(std::string_view text) {
  std::vector<PageCall> calls;
  const JsonCut read = parse_json_cut(text, 2);
  if (!read.value.is_array()) return calls;
  for (const Json& entry : read.value)
    if (entry.is_array() && entry.size() == 2 && entry[0].is_number_integer() && entry[1].is_string())
      calls.push_back(PageCall{entry[0].get<int>(), entry[1].get<std::string>(), Json(), {}});
  return calls;
}

// The JSON text of a result. Text that is not valid UTF-8 is carried with
// U+FFFD in place of the broken bytes rather than failing the call; a
// floating-point value that JSON cannot hold (NaN, infinity) becomes null, as
// JSON.stringify would make it.
inline std::string encode_result(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One outcome as an entry of the array the page receives: `payload` is the
// result's JSON text when `ok`, otherwise the failure's message.
inline std::string encode_outcome(int id, bool ok, const std::string& payload) {
  return "[" + std::to_string(id) + (ok ? ",1," + payload : ",0," + encode_result(Json(payload))) + "]";
}

// The entry that answers a whole batch the program could not read, by the
// number the page gave it: [batch, 2, reason]. The page then names its calls
// (decode_call_names) and each is answered as refused for `reason`.
inline std::string encode_unreadable_batch(int batch, const std::string& reason) {
  return "[" + std::to_string(batch) + ",2," + encode_result(Json(reason)) + "]";
}

}  // namespace velmora::bridge
