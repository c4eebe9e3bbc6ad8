#pragma once
#include <stdexcept>
#include <string>

namespace velmora {

// A failure the program raises itself; what() says what failed, in words
// fit for the operator. A bridge method that lets one through rejects the
// page's promise with an Error carrying what() (any other std::exception is
// treated the same way).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A start-up step that failed: the program prints what() on one line of
// standard error and ends with a non-zero status.
class StartupError : public Error {
 public:
  using Error::Error;
};

}  // namespace velmora
