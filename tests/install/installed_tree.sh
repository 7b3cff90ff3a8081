# SPDX-License-Identifier: MIT
# What an installed Klonyx must hold, whether installed by `cmake --install` or unpacked from the
# Debian package: exactly the files of installed_files.txt, a desktop entry that starts an
# installed program and names an icon drawn at every size the sources ship, AppStream metadata
# that points at that entry, and metadata and a changelog whose newest entry is the version being
# installed.
# shellcheck shell=bash

tree_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The text of an XML element of the metadata, e.g. metainfo_value FILE '<launchable type="desktop-id">'.
metainfo_value() { grep -o "$2[^<]*" "$1" | head -n 1 | sed 's/.*>//'; }

# check_installed_tree PREFIX SOURCE_FOLDER VERSION
check_installed_tree() {
  local prefix=$1 source_dir=$2 version=$3
  local expected actual
  expected=$(sort "$source_dir/tests/install/installed_files.txt")
  actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
  [ "$actual" = "$expected" ] ||
    tree_fail "the installed files are not those of installed_files.txt (< expected, > installed):" \
      "$(diff <(echo "$expected") <(echo "$actual"))"

  local desktop=$prefix/share/applications/klonyx.desktop
  local key
  # Menus search by keywords and show the comment in the user's language; the launch feedback
  # ends when the window maps.
  for key in Comment 'Comment\[pl\]' Keywords 'Keywords\[pl\]'; do
    grep -q "^$key=." "$desktop" || tree_fail "the desktop entry has no $key"
  done
  grep -q '^Keywords=.*duplicates;' "$desktop" && grep -q '^Keywords\[pl\]=.*duplikaty;' "$desktop" ||
    tree_fail "the desktop entry's keywords do not hold duplicates and duplikaty"
  grep -qx 'StartupNotify=true' "$desktop" || tree_fail "the desktop entry lacks StartupNotify=true"
  local program icon
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [[ -n $program && -x $prefix/bin/$program ]] ||
    tree_fail "the desktop entry starts '$program', which is not an installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  local drawing size
  for drawing in "$source_dir"/resources/icons/klonyx-*.png; do
    size=${drawing##*-}
    size=${size%.png}
    cmp -s "$drawing" "$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png" ||
      tree_fail "the icon '$icon' is not installed at ${size}x$size"
  done
  cmp -s "$source_dir/resources/icons/klonyx.svg" \
    "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ||
    tree_fail "the icon '$icon' is not installed as scalable"

  local metainfo
  metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
  [ "$(metainfo_value "$metainfo" '<launchable type="desktop-id">')" = "$(basename "$desktop")" ] ||
    tree_fail "the metadata does not launch $(basename "$desktop")"
  [ "$(metainfo_value "$metainfo" '<binary>')" = "$program" ] ||
    tree_fail "the metadata does not provide the program $program"
  [ "$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1)" = "<release version=\"$version\"" ] ||
    tree_fail "the newest release of the metadata is not $version"

  local newest
  newest=$(gzip -dc "$prefix/share/doc/klonyx/changelog.gz" | sed -n '1s/^klonyx (\([^)]*\)).*/\1/p')
  [ "$newest" = "$version" ] || tree_fail "the newest entry of the changelog is '$newest', not $version"
}
