// The page bridge's decoder over any text: it never crashes, and whatever
// call it lets through carries arguments that the program can copy, write
// and answer without running out of stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/shell/bridge_codec.h"
#include "common/json_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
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
