#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root) and builds into build/.
# Usage: scripts/setup.sh [extra cmake -D options]
set -euo pipefail
cd "$(dirname "$0")/.."

# desktop-file-utils and groff-base: the tests check the desktop entry and the man pages.
# The Qt SQL drivers and postgresql: the journal, and its tests' throwaway server; the
# client libraries' headers: the journal stops a wait on a lock or a server.
PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev
          libgl-dev fonts-liberation libbenchmark-dev desktop-file-utils groff-base
          libqt6sql6-sqlite libqt6sql6-psql postgresql libsqlite3-dev libpq-dev pkgconf)
bash scripts/install-packages.sh "${PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
