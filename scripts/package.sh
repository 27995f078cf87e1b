#!/usr/bin/env bash
# Builds the Debian package: installs what it needs (Debian 12, as root), makes a release
# build of the three programs in build-package/, runs CPack and checks what it made.
# The last line of the output is the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-shlibdeps (dpkg-dev) and file compute the dependencies; the checks need
# desktop-file-validate, groff and lintian.
PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-serialport-dev libgl-dev dpkg-dev file
          desktop-file-utils groff-base lintian)
bash scripts/install-packages.sh "${PACKAGES[@]}"

BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags (stack protector, fortified calls, read-only relocations bound
# at start), as its own packages are built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
      -DTESSARON_BUILD_TESTS=OFF "${LAUNCHER[@]}" >/dev/null
# Only what the package holds: the programs, the icon, the man pages and the changelog.
cmake --build "$BUILD_DIR" -j"$(nproc)" \
      --target tessaron tessaron-cli tessaron-printer-sim tessaron_icons tessaron_man_pages \
               tessaron_changelog
rm -f "$BUILD_DIR"/tessaron_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD_DIR"/tessaron_*.deb)

# What a technician gets: the entry the menu shows, man pages that render, programs that
# find their libraries without a path into this build.
CHECK=$(mktemp -d)
trap 'rm -rf "$CHECK"' EXIT
dpkg-deb -x "$DEB" "$CHECK"
desktop-file-validate "$CHECK/usr/share/applications/tessaron.desktop"
for page in "$CHECK"/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [[ -z "$warnings" ]] || { echo "$page: $warnings" >&2; exit 1; }
done
for program in tessaron tessaron-cli tessaron-printer-sim; do
    if readelf -d "$CHECK/usr/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
        echo "$program carries a library path:" >&2
        readelf -d "$CHECK/usr/bin/$program" | grep -E 'RPATH|RUNPATH' >&2
        exit 1
    fi
done
# Debian's own package checks: no error and no warning. (It says it would rather not run
# as root; the notice goes to stderr.)
lintian --fail-on error,warning "$DEB"
# The packaged program starts from the unpacked files, away from the build, and tells the
# package's version.
version=$(cd / && "$CHECK/usr/bin/tessaron-cli" --version)
expected="tessaron-cli Version $(dpkg-deb --field "$DEB" Version)"
[[ "$version" == "$expected" ]] || { echo "got \"$version\", want \"$expected\"" >&2; exit 1; }
dpkg-deb --field "$DEB" Package Version Architecture Maintainer Depends
realpath "$DEB"
