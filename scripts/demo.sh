#!/usr/bin/env bash
# The program's main job: installs, builds, and shows the version until the load exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
./build/src/tessaron-cli --version
