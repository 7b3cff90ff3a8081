// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "resources/version.h"

namespace klonyx {

namespace {

// Sorts the arguments into a request and builds the texts printed in answer. ReadCommandLine walks
// them once, asking FindQtOption whether each is listed in kQtOptions and already carries its
// value, and stops at the first that decides. UsageText and MisuseText ask MessagesInPolish for
// the language at each call, and MisuseText puts its one line ahead of the usage.
struct QtOption {
  std::string_view name;  // without its leading dash
  bool takes_value;
};

// The options QGuiApplication and QApplication document for every platform, and X11's -display.
// Qt reads each as -name or --name, and -style and -stylesheet also as -name=value.
constexpr std::array kQtOptions = {
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"session", true},
    QtOption{"display", true},         QtOption{"style", true},
    QtOption{"stylesheet", true},      QtOption{"reverse", false},
    QtOption{"widgetcount", false},
};

// The option named by `argument`, nullptr if it is none of Qt's; `inline_value` tells whether the
// value came with it after '='.
const QtOption* FindQtOption(std::string_view argument, bool& inline_value) {
  // Drops one dash of two, so that the check below still finds one: --style becomes -style, then
  // style. A lone - or -- ends as an empty name, which matches no option.
  if (argument.starts_with("--")) argument.remove_prefix(1);
  if (!argument.starts_with('-')) return nullptr;
  argument.remove_prefix(1);
  inline_value = false;
  if (const size_t equals = argument.find('='); equals != std::string_view::npos) {
    argument = argument.substr(0, equals);
    // With -style=fusion the name is cut to style and the value counts as given; -platform=xcb is
    // refused here although platform is in the table.
    if (argument != "style" && argument != "stylesheet") return nullptr;
    inline_value = true;
  }
  for (const QtOption& option : kQtOptions) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

// The locale that chooses the language of messages, by POSIX precedence.
bool MessagesInPolish() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set and not empty decides alone: with LC_ALL=C and
    // LANG=pl_PL.UTF-8 the answer is false.
    if (value != nullptr && *value != '\0') return std::string_view(value).starts_with("pl");
  }
  return false;
}

}  // namespace

CommandLine ReadCommandLine(std::span<char* const> arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") return {CommandLine::Request::kShowHelp, {}};
    if (argument == "--version") return {CommandLine::Request::kShowVersion, {}};
    bool inline_value = false;
    const QtOption* option = FindQtOption(argument, inline_value);
    // Reported as typed, dashes and any =value included, since FindQtOption shortens only its own
    // copy of the view.
    if (option == nullptr) return {CommandLine::Request::kMisuse, std::string(argument)};
    // For -style fusion the index moves past fusion, which would otherwise be taken for an unknown
    // argument. After -style=fusion nothing is skipped, and the next argument is judged by itself.
    if (option->takes_value && !inline_value) {
      if (i + 1 == arguments.size()) {
        return {CommandLine::Request::kMisuse, std::string(argument), true};
      }
      ++i;  // its value, whatever it looks like
    }
  }
  return {};
}

std::string UsageText() {
  if (MessagesInPolish()) {
    return "Użycie: klonyx [OPCJA]\n"
           "Otwiera okno, które wyszukuje i usuwa powtarzające się pliki.\n"
           "\n"
           "  -h, --help     wyświetla tę pomoc i kończy działanie\n"
           "      --version  wyświetla wersję i kończy działanie\n"
           "\n"
           "Przyjmuje też opcje samego Qt: -platform NAZWA, -display EKRAN, -style STYL,\n"
           "-stylesheet PLIK, -reverse i inne; każdy inny argument jest błędem (kod 2).\n";
  }
  return "Usage: klonyx [OPTION]\n"
         "Opens a window that finds and removes duplicate files.\n"
         "\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "Qt's own options are accepted too: -platform NAME, -display DISPLAY, -style STYLE,\n"
         "-stylesheet FILE, -reverse and others; any other argument is an error (status 2).\n";
}

std::string VersionText() {
  // The literals are joined at compile time, so KLONYX_VERSION must be a string literal.
  return "klonyx " KLONYX_VERSION "\n";
}

std::string MisuseText(const CommandLine& command_line) {
  const std::string& misused = command_line.misused;
  if (MessagesInPolish()) {
    return (command_line.lacks_its_value ? "klonyx: opcja „" + misused + "” wymaga wartości\n"
                                         : "klonyx: nieznany argument „" + misused + "”\n") +
           UsageText();
  }
  return (command_line.lacks_its_value ? "klonyx: option '" + misused + "' needs a value\n"
                                       : "klonyx: unknown argument '" + misused + "'\n") +
         UsageText();
}

}  // namespace klonyx
