#!/usr/bin/env bash
# Installs, builds and runs the whole test suite. The journal tests get a throwaway
# PostgreSQL server of their own (scripts/pg-throwaway.sh), stopped and removed on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

pg_env=$(bash scripts/pg-throwaway.sh start)
eval "$pg_env"
trap 'bash scripts/pg-throwaway.sh stop "$TESSARON_PG_DIR"' EXIT
trap 'exit 130' INT TERM
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 300
