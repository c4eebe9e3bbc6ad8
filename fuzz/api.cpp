// Every method of the Api over any arguments, as a page could send them and
// beyond: deep and wide values, text that is not UTF-8, numbers JSON cannot
// hold. A call answers a value the bridge can carry or fails with the
// program's own Error; nothing else leaves Api::call.
//
// An input is one byte choosing the method, then its arguments: JSON text
// when they begin with "[", otherwise a short program that builds them (see
// build_arguments). Each input starts from a fresh store, configuration and
// documents folder, so that it behaves the same whatever ran before it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/api.h"
#include "app/shell/bridge_codec.h"
#include "common/errors.h"
#include "common/json_bounds.h"
#include "fuzz_folder.h"
#include "store/sqlite/sqlite_register.h"
#include "support/fake_window_host.h"
#include "support/refusing_port.h"
#include "unit/pad/recording_printer.h"

namespace {

using velmora::Json;

// Reads the input a byte or a run of bytes at a time; zeros once it is used up.
struct Reader {
  std::string_view rest;
  bool done() const { return rest.empty(); }
  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::string bytes(std::size_t n) {
    n = std::min(n, rest.size());
    std::string s(rest.substr(0, n));
    rest.remove_prefix(n);
    return s;
  }
  template <class T>
  T raw() {
    T v{};
    const std::string b = bytes(sizeof v);
    std::memcpy(&v, b.data(), b.size());
    return v;
  }
};

// Arguments built by a program of one-byte steps: values (null, booleans,
// integers of every size, any double, text of raw bytes, numeric-looking
// text), the opening and closing of arrays and objects (up to 80 levels, past
// the bridge's own limit), and the repetition of the last value (when small)
// for wide arrays. The outermost array is the argument list.
Json build_arguments(Reader& in) {
  Json args = Json::array();
  std::vector<Json*> open{&args};
  std::vector<std::string> keys;  // the key for the next value of each open object ("" for arrays)
  keys.emplace_back();
  std::size_t values = 0;
  auto put = [&](Json v) -> Json* {
    Json& parent = *open.back();
    ++values;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[keys.back()];
    slot = std::move(v);
    // The next member has a key of its own, no longer than a few bytes more.
    keys.back() = keys.back().substr(0, 8) + std::to_string(parent.size());
    return &slot;
  };
  while (!in.done() && values < 4000) {
    const std::uint8_t op = in.byte();
    switch (op % 13) {
      case 0: put(Json(nullptr)); break;
      case 1: put(Json(op > 128)); break;
      case 2: put(Json(in.raw<std::int64_t>())); break;
      case 3: put(Json(static_cast<int>(in.byte()) - 64)); break;
      case 4: put(Json(in.raw<std::uint64_t>())); break;
      case 5: put(Json(in.raw<double>())); break;
      case 6: put(Json(in.bytes(in.byte() % 48))); break;
      case 7: {
        static const char* const kLooks[] = {"", "0", "12", "-3", "A-12", " 7", "1e3", "007", "9223372036854775808",
                                             "Online", "all", "2025-03-07", "\xff\xfe", "\xe0\xa4\xa1\xe0\xa5\x89"};
        put(Json(kLooks[in.byte() % std::size(kLooks)]));
        break;
      }
      case 8:
      case 9:
        if (open.size() < 80) {
          Json* child = put(op % 13 == 8 ? Json::array() : Json::object());
          open.push_back(child);
          keys.emplace_back(op % 13 == 8 ? "" : in.bytes(in.byte() % 8));
        }
        break;
      case 10:
        if (open.size() > 1) {
          open.pop_back();
          keys.pop_back();
        }
        break;
      case 11: {
        Json& parent = *open.back();
        // Only small values are repeated, so that an input stays within
        // memory: wide, not huge.
        if (parent.is_array() && !parent.empty() && velmora::json_depth(parent.back()) <= 1 &&
            parent.back().size() <= 8) {
          const Json last = parent.back();
          for (unsigned n = 16u * in.byte(); n > 0 && values < 4000; --n) put(last);
        }
        break;
      }
      case 12:
        if (!open.back()->is_array()) keys.back() = in.bytes(in.byte() % 8);
        break;
    }
  }
  return args;
}

struct World {
  velmora::testing::RefusingPort refusing;
  velmora::fuzzing::Folder folder{"api"};
  velmora::FixedClock clock{velmora::LocalTime{2025, 3, 7, 10, 30, 0}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static World world;
  world.folder.empty();

  Reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::vector<std::string>& names = Api::method_names();
  const std::string& method = names[in.byte() % names.size()];
  Json args;
  if (!in.rest.empty() && in.rest.front() == '[') {
    try {
      args = parse_json_bounded(in.rest, 80);
    } catch (const std::exception&) {
      return 0;  // the bridge never delivers text that is not JSON
    }
  } else {
    args = build_arguments(in);
  }

  SqliteRegister store(":memory:");
  HospitalConfig config;
  config.set_path(world.folder.path() + "/Hospital_config.json");
  config.replace(default_config());
  testing::FakeWindowHost shell;
  pad::testing::RecordingPrintSystem printers;
  ApiContext context;
  context.config = &config;
  context.store = &store;
  context.shell = &shell;
  context.clock = &world.clock;
  context.printers = &printers;
  context.documents_dir = world.folder.path() + "/Documents";
  context.login = signin::LoginSettings{"https://127.0.0.1:" + std::to_string(world.refusing.port()), "", 5};
  const Api api(context);
  // A few calls on one store, as a desk makes them: the one chosen, then
  // the next number, the same call again and a look-up, so that what the
  // first call stored is read back.
  const std::string calls[] = {method, "generate_phid", method, "get_history"};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    const std::string& m = calls[i];
    const bool chosen = i % 2 == 0;
    const Json& a = chosen ? args : (m == "get_history" ? Json::array({"", "9999", "all"}) : Json::array());
    try {
      const Json result = api.call(m, a);
      (void)bridge::encode_outcome(1, true, bridge::encode_result(result));
    } catch (const Error& e) {
      // Whatever the chosen call stored, the desk can still number its next
      // patient.
      if (i == 1) __builtin_trap();
      (void)bridge::encode_outcome(1, false, e.what());
    }
  }
  return 0;
}
