// SPDX-License-Identifier: MIT
// Never compiled: an engine source as it must not be, one line for each thing that must stay in
// platform/, so that the check of search/ is seen to find each of them.
#include <sys/stat.h>

#include <string>

int Probe(const std::string& path) {
  struct stat info {};
  const bool regular = S_ISREG(info.st_mode);
  const unsigned char type = DT_DIR;
  const int error = errno;
  return regular && type && error == ENOENT ? 1 : 0;
}
