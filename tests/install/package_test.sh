#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with CPack into a temporary folder and checks it with dpkg-deb: its
# control fields, a Depends line that holds what dpkg-shlibdeps found and what the program starts
# or loads, names only packages this machine knows, and contents owned by root that unpack to a
# complete installation. Then Debian's lintian must find neither an error nor a warning in it.
#
# Usage: package_test.sh CPACK BUILD_FOLDER SOURCE_FOLDER VERSION
set -euo pipefail

here=$(dirname "$0")
# shellcheck source=tests/install/installed_tree.sh
source "$here/installed_tree.sh"

if [ $# -ne 4 ]; then
  echo "usage: $0 CPACK BUILD_FOLDER SOURCE_FOLDER VERSION" >&2
  exit 2
fi
cpack=$1
build=$2
source_dir=$3
version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  tree_fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/klonyx_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || tree_fail "cpack made no $(basename "$deb"): $(cat "$work/cpack.log")"

# --- The control fields.
control=$(dpkg-deb --info "$deb" control)
field() { sed -n "s/^$1: //p" <<<"$control"; }
expect_field() {
  [ "$(field "$1")" = "$2" ] || tree_fail "$1 is '$(field "$1")', expected '$2'"
}
expect_field Package klonyx
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section utils
expect_field Maintainer 'Zespół Klonyx <klonyx@example.org>'
[[ -n $(field Description) && $(grep -c "^ " <<<"$control") -ge 2 ]] ||
  tree_fail "no summary and long description: $control"

# Package names of the Depends line, without version constraints.
depends=$(field Depends | tr ',' '\n' | sed -e 's/^ *//' -e 's/ .*//')
for package in xdg-utils qt6-translations-l10n libqt6svg6 libqt6widgets6 libqt6core6 libc6; do
  grep -qxF "$package" <<<"$depends" || tree_fail "Depends lacks $package: $(field Depends)"
done
while IFS= read -r package; do
  dpkg-query -W "$package" >/dev/null 2>&1 || tree_fail "Depends names $package, an unknown package"
done <<<"$depends"

# --- The contents: all owned by root, all below /usr, and a complete installation.
contents=$(dpkg-deb --contents "$deb")
foreign=$(awk '$2 != "root/root" || $6 !~ /^\.\/usr\// { print }' <<<"$contents")
[ -z "$foreign" ] || tree_fail "entries not owned by root or outside /usr: $foreign"
grep -q '^-rwxr-xr-x .* \./usr/bin/klonyx$' <<<"$contents" ||
  tree_fail "no program ./usr/bin/klonyx: $contents"
dpkg-deb --extract "$deb" "$work/root"
check_installed_tree "$work/root/usr" "$source_dir" "$version"

# --- Debian's own checks: the changelog, the manual page, the description and everything else.
command -v lintian >/dev/null || tree_fail "lintian is not installed (Debian package lintian)"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  tree_fail "lintian finds faults in $(basename "$deb"): $(cat "$work/lintian.log")"

echo "PASS: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $(field Depends)"
