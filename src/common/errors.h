#pragma once
#include <stdexcept>
#include <string>

namespace velmora {

// A failure that a bridge method lets through: the page's promise rejects
// with an Error carrying what(). Any std::exception is treated the same way;
// this type marks failures the program raises itself.
class ApiError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A start-up step that failed: the program prints what() on one line of
// standard error and ends with a non-zero status.
class StartupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmora
