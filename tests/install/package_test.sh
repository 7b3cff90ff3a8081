#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package as build_package makes it, with dpkg-deb: its control fields, a Depends
# line that holds what dpkg-shlibdeps found and what the program starts or loads (each choice of
# alternatives naming a package this machine knows), contents owned by root that unpack to a
# complete installation, and a program built with Debian's hardening. Then Debian's lintian,
# pedantic and with its notes shown, must find nothing at all in it.
#
# Usage: package_test.sh PACKAGE SOURCE_FOLDER VERSION
set -euo pipefail

here=$(dirname "$0")
# shellcheck source=tests/install/installed_tree.sh
source "$here/installed_tree.sh"

if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE SOURCE_FOLDER VERSION" >&2
  exit 2
fi
deb=$1
source_dir=$2
version=$3
[ -f "$deb" ] || tree_fail "no package $deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/klonyx-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

# The choices of the Depends line, one a line, without version constraints: "a | b" for a choice
# of alternatives.
depends=$(field Depends | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/  */ /g' -e 's/^ //' -e 's/ $//')
# Debian 13 moved Qt's SVG icon plugin out of libqt6svg6; the layout was measured with Liberation.
for choice in xdg-utils qt6-translations-l10n 'qt6-svg-plugins | libqt6svg6' \
  'fonts-liberation2 | fonts-liberation' libqt6widgets6 libqt6core6 libc6; do
  grep -qxF "$choice" <<<"$depends" || tree_fail "Depends lacks '$choice': $(field Depends)"
done
while IFS= read -r choice; do
  known=
  for package in ${choice//|/ }; do
    dpkg-query -W "$package" >/dev/null 2>&1 && known=$package
  done
  [ -n "$known" ] || tree_fail "Depends names '$choice', of which this machine knows no package"
done <<<"$depends"
# A Wayland session without XWayland needs Qt's Wayland plugin.
grep -qw qt6-wayland <<<"$(field Recommends)" ||
  tree_fail "Recommends lacks qt6-wayland: '$(field Recommends)'"

# --- The contents: all owned by root, all below /usr, and a complete installation.
contents=$(dpkg-deb --contents "$deb")
foreign=$(awk '$2 != "root/root" || $6 !~ /^\.\/usr\// { print }' <<<"$contents")
[ -z "$foreign" ] || tree_fail "entries not owned by root or outside /usr: $foreign"
grep -q '^-rwxr-xr-x .* \./usr/bin/klonyx$' <<<"$contents" ||
  tree_fail "no program ./usr/bin/klonyx: $contents"
dpkg-deb --extract "$deb" "$work/root"
check_installed_tree "$work/root/usr" "$source_dir" "$version"
# Relocations bound at start and made read-only (lintian checks fortify and the stack protector).
dynamic=$(readelf --dynamic "$work/root/usr/bin/klonyx")
grep -q 'FLAGS.*BIND_NOW' <<<"$dynamic" || tree_fail "the program is not linked with -z now: $dynamic"
readelf --program-headers "$work/root/usr/bin/klonyx" | grep -q GNU_RELRO ||
  tree_fail "the program is not linked with -z relro"

# --- Debian's own checks: the changelog, the manual page, the description and everything else.
command -v lintian >/dev/null || tree_fail "lintian is not installed (Debian package lintian)"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" \
  >"$work/lintian.log" 2>&1 || tree_fail "lintian finds faults in $(basename "$deb"): $(cat "$work/lintian.log")"

echo "PASS: $(basename "$deb"), $(stat -c %s "$deb") bytes; Depends: $(field Depends)"
