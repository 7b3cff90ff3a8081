// SPDX-License-Identifier: MIT
#include "long_paths.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

namespace klonyx {

void ReachedName::Walk(const std::string& name) {
  std::string_view rest(name);
  while (rest.size() >= PATH_MAX) {
    // The longest leading piece the system takes that ends at a '/'. Something always follows
    // it, the last name at least: the rest is longer than any piece.
    const std::size_t cut = rest.rfind('/', PATH_MAX - 2);
    if (cut == std::string_view::npos) {
      errno = ENAMETOOLONG;  // no name is that long: not a path of any file system
      reached_ = false;
      return;
    }
    const std::string piece(rest.substr(0, cut + 1));
    // Ending in '/', with O_DIRECTORY, the piece's last name is followed when it is a link and
    // its automount triggered, as a folder on the way of a whole path is.
    UniqueFd reached(::openat(folder_, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!reached.valid()) {
      reached_ = false;
      return;
    }
    walked_ = std::move(reached);
    folder_ = walked_.get();
    rest.remove_prefix(cut + 1);
    // A rest that began with '/' would be taken from the root.
    while (rest.starts_with('/')) rest.remove_prefix(1);
  }
  // Only slashes followed the last name, which the walk has opened already: "." names it.
  name_ = rest.empty() ? "." : rest.data();
}

}  // namespace klonyx
