// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>

namespace klonyx {

// What the command line asks for. The program takes no arguments of its own but these two; the
// options Qt itself reads (-platform, -display, -style …) are let through to it.
struct CommandLine {
  enum class Request { kOpenWindow, kShowHelp, kShowVersion, kMisuse };
  Request request = Request::kOpenWindow;
  std::string misused;           // for kMisuse: the first argument that is none of these,
  bool lacks_its_value = false;  // or one of Qt's options that ends the line without its value
};

// Reads the arguments after the program's name, in order: the first --help, --version or unknown
// argument decides, as with getopt. Needs no display, so it runs before the application object.
CommandLine ReadCommandLine(std::span<char* const> arguments);

// The texts printed for each request, in Polish under a Polish locale and in English otherwise.
std::string UsageText();
std::string VersionText();
std::string MisuseText(const CommandLine& command_line);

}  // namespace klonyx
