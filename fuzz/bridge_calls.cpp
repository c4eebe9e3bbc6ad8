// The page bridge's decoder over any text: it never crashes, whatever call it
// lets through carries arguments that the program can copy, write and answer
// without running out of stack, and its reader reads every text as
// nlohmann's parser does once each lone surrogate's escape is written as
// \ufffd (the same verdict, value, number types and cuts),
// also when the text comes in pieces and when its arrays are split across
// threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/bridge_codec.h"
#include "common/json_bounds.h"
#include "common/json_feed.h"

namespace {
using velmora::Json;

// Whether `a` and `b` are the same value, down to the type of each number
// and the bits of each double (Json's == takes 1 and 1.0 for equal).
bool same(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->type() != y->type() || x->size() != y->size()) return false;
    if (x->is_object()) {
      for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
        if (i.key() != j.key()) return false;
        pending.emplace_back(&i.value(), &j.value());
      }
    } else if (x->is_array()) {
      for (std::size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
    } else if (x->is_number_float()) {
      const double u = x->get<double>(), v = y->get<double>();
      if (std::memcmp(&u, &v, sizeof u) != 0) return false;
    } else if (*x != *y) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t depth : {bridge::kCallFrameDepth + kMaxJsonDepth, std::size_t{2}}) {
    const JsonCut fast = parse_json_cut(text, depth);
    const JsonCut reference = parse_json_cut_sax(escape_lone_surrogates(text), depth);
    if (fast.value.is_discarded() != reference.value.is_discarded()) __builtin_trap();
    if (reference.value.is_discarded()) continue;
    if (!same(fast.value, reference.value) || fast.cut != reference.cut || fast.cut_elements != reference.cut_elements)
      __builtin_trap();
  }
  // Read in pieces, cut where the input's first byte says, with arrays split
  // into runs as short as its second byte says, it reads as the whole text
  // does.
  if (size > 0) {
    const JsonSplit split{.helpers = 2,
                          .array_depth = bridge::kCallFrameDepth + kMaxJsonDepth,
                          .run_bytes = 1 + data[size > 1 ? 1 : 0] % 32u,
                          .element_bytes = 4 + data[size > 1 ? 1 : 0] % 61u};
    const std::size_t first = data[0] % (size + 1);
    const std::vector<std::string_view> pieces{text.substr(0, first), text.substr(first, (size - first) / 2),
                                               text.substr(first + (size - first) / 2)};
    {
      const std::size_t depth = bridge::kCallFrameDepth + kMaxJsonDepth;
      JsonFeed feed(size);
      std::atomic<bool> done{false};
      std::thread giver([&] {
        for (std::string_view piece : pieces) {
          while (!feed.reader_waiting() && !done) std::this_thread::yield();
          feed.append(piece);
        }
        feed.finish();
      });
      const JsonCut pieced = parse_json_cut(feed, depth, split);
      done = true;
      giver.join();
      const JsonCut whole = parse_json_cut(text, depth);
      if (pieced.value.is_discarded() != whole.value.is_discarded()) __builtin_trap();
      if (!whole.value.is_discarded() && (!same(pieced.value, whole.value) || pieced.cut != whole.cut ||
                                          pieced.cut_elements != whole.cut_elements))
        __builtin_trap();
    }
  }
  for (const bridge::PageCall& call : bridge::decode_calls(text)) {
    if (!call.refusal.empty()) {
      (void)bridge::encode_outcome(call.id, false, call.method + ": " + call.refusal);
      continue;
    }
    if (!call.args.is_array() || json_depth(call.args) > kMaxJsonDepth + 1) __builtin_trap();
    const Json copy = call.args;
    (void)bridge::encode_outcome(call.id, true, bridge::encode_result(copy));
  }
  return 0;
}
