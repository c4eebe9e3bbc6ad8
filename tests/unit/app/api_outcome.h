#pragma once
// What an Api call came to, as one text the tests compare.
#include <exception>
#include <string>

#include "app/api.h"
#include "common/errors.h"

namespace velmora::testing {

// "Error: <what>" for the program's own failure, "other: <what>" for any
// other exception, or the answer's JSON text.
inline std::string outcome_of(const Api& api, const std::string& method, const Json& args) {
  try {
    return api.call(method, args).dump();
  } catch (const Error& e) {
    return std::string("Error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
}

}  // namespace velmora::testing
