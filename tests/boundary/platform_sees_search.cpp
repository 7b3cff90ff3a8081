// SPDX-License-Identifier: MIT
// Compiled alone with the platform library's include directories: the engine's header must not be
// found, so platform code cannot come to depend on the engine above it.
#include "platform/file_system.h"
#include "search/records.h"

int main() {
  return 0;
}
