// SPDX-License-Identifier: MIT
// Compiled alone with the platform library's include directories: its headers are found.
#include "platform/file_system.h"
#include "platform/group_file_extension.h"

int main() {
  return klonyx::kGroupFileExtension.empty() ? 1 : 0;
}
