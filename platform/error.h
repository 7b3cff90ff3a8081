// SPDX-License-Identifier: MIT
#pragma once

#include <cstring>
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

// `what` "file_name". reason, as in: Cannot create file "/a/0.dgrp". Permission denied
inline std::string FileErrorMessage(const char* what, const std::string& file_name, int error) {
  return std::string(what) + " \"" + file_name + "\". " + std::strerror(error);
}

}  // namespace klonyx
