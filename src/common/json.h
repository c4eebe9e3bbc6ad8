#pragma once
// JSON values as they cross the page bridge and the configuration file.
// ordered_json keeps object members in the order they were read or set.
#include <nlohmann/json.hpp>

namespace velmora {
using Json = nlohmann::ordered_json;
}  // namespace velmora
