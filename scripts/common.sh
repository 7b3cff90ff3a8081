# Shared set-up of run.sh and test.sh: Debian packages, then a Release build in build/; test.sh
# also builds the core with sanitizers (build-asan/, build-tsan/) and the fuzz targets
# (build-fuzz/). build_package builds the program alone and its Debian package (build-package/).
# shellcheck shell=bash

KLONYX_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libxxhash-dev liburing-dev
  qt6-base-dev qt6-base-private-dev libqt6svg6 qt6-translations-l10n qt6-gtk-platformtheme
  libgtest-dev
  fonts-liberation fonts-liberation2 fonts-dejavu-core
  xvfb xauth xdotool imagemagick openbox
  at-spi2-core dbus-daemon python3-pyatspi
  weston qt6-wayland
  debootstrap
  xdg-utils desktop-file-utils appstream dpkg-dev file lintian
  clang libclang-rt-14-dev clang-format
  mergerfs unionfs-fuse fuse3 exfat-fuse exfatprogs ntfs-3g
)

ensure_packages() {
  local missing=()
  for package in "${KLONYX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build_release() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLONYX_WERROR="${KLONYX_WERROR:-OFF}" \
    >/dev/null &&
    cmake --build build -j "$(nproc)"
}

# The program alone, without tests and benchmarks, and its Debian package
# <folder>/klonyx_<version>_<architecture>.deb (build-package/ unless a folder is given). It is
# built with Debian's flags (dpkg-buildflags: fortified calls, stack protector, read-only
# relocations bound at start), as a package of Debian's own would be.
build_package() {
  local folder=${1:-build-package}
  local cxxflags ldflags
  cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" &&
    ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS) &&
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKLONYX_TESTS=OFF \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
      -DKLONYX_WERROR="${KLONYX_WERROR:-OFF}" >/dev/null &&
    cmake --build "$folder" -j "${KLONYX_BUILD_JOBS:-$(nproc)}" &&
    (cd "$folder" && cpack -G DEB)
}

# The Qt-free library and its tests with AddressSanitizer and UndefinedBehaviorSanitizer.
build_sanitized() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKLONYX_CORE_ONLY=ON -DKLONYX_SANITIZE=ON -DKLONYX_WERROR="${KLONYX_WERROR:-OFF}" >/dev/null &&
    cmake --build build-asan -j "$(nproc)"
}

# The Qt-free library and its tests with ThreadSanitizer: buckets are split on worker threads.
build_thread_sanitized() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLONYX_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DKLONYX_WERROR="${KLONYX_WERROR:-OFF}" \
    >/dev/null &&
    cmake --build build-tsan -j "$(nproc)"
}

# The libFuzzer targets of fuzz/, with clang++.
build_fuzzers() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKLONYX_FUZZ=ON -DKLONYX_WERROR="${KLONYX_WERROR:-OFF}" \
    >/dev/null &&
    cmake --build build-fuzz -j "$(nproc)"
}
