// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <string>

namespace klonyx {

// The one exception class of the program: file errors of the string list and list index errors.
// Its message is what the exception display shows.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace klonyx
