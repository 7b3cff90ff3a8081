#!/bin/bash
# SPDX-License-Identifier: MIT
# Usage: search_names_no_system.sh <compiler> <folder>...
#
# The engine (search/) works in reasons of its own; errno, file status and the POSIX headers stay
# in platform/. Fails, naming each line, when a source under a folder names errno or one of its
# values, `struct stat`, an S_IS* or DT_* macro, or includes a POSIX system header.
set -euo pipefail

compiler=$1
shift

# Every errno value this system's header defines, so that none is missed and no other word of
# capitals is taken for one.
errno_names=$(echo '#include <errno.h>' | "$compiler" -E -dM -x c++ - |
  awk '$1 == "#define" && $2 ~ /^E[A-Z0-9]+$/ { print $2 }' | sort -u | paste -sd '|')
if [[ -z $errno_names ]]; then
  echo "no errno values found in <errno.h>" >&2
  exit 2
fi

posix_headers='cerrno|errno\.h|fcntl\.h|unistd\.h|dirent\.h|poll\.h|pthread\.h|signal\.h|csignal'
posix_headers+='|sched\.h|spawn\.h|termios\.h|pwd\.h|grp\.h|dlfcn\.h|libgen\.h|fnmatch\.h|glob\.h'
posix_headers+='|utime\.h|semaphore\.h|aio\.h|sys/[^>]+|linux/[^>]+|arpa/[^>]+|net/[^>]+|netinet/[^>]+'

patterns=(
  '\berrno\b'
  '\bstruct[[:space:]]+stat\b'
  '\bS_IS[A-Z]+\b'
  '\bDT_[A-Z]+\b'
  "\\b($errno_names)\\b"
  "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix_headers)>"
)
grep_arguments=()
for pattern in "${patterns[@]}"; do grep_arguments+=(-e "$pattern"); done

found=0
while IFS= read -r -d '' file; do
  if lines=$(grep -nE "${grep_arguments[@]}" "$file"); then
    while IFS= read -r line; do
      echo "names the system: $file:$line"
      found=$((found + 1))
    done <<<"$lines"
  fi
done < <(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

echo "lines naming the system: $found."
[[ $found -eq 0 ]]
