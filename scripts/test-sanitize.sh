#!/usr/bin/env bash
# Builds the whole program and its test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (-DTESSARON_SANITIZE=ON) into build-asan/ and runs the tests
# there. Any report fails the run: a test process stops at the first one, and reports from
# programs the tests start (the command line, the simulated printer) are collected too.
# Usage: scripts/test-sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."

export BUILD_DIR=${BUILD_DIR:-build-asan}
bash scripts/setup.sh -DTESSARON_SANITIZE=ON

# The journal tests' PostgreSQL server, as in scripts/test.sh.
pg_env=$(bash scripts/pg-throwaway.sh start)
eval "$pg_env"
trap 'bash scripts/pg-throwaway.sh stop "$TESSARON_PG_DIR"' EXIT
trap 'exit 130' INT TERM

reports="$PWD/$BUILD_DIR/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Every report also goes to a file of its own, so one from a child process that a test
# does not look at still counts. Nothing is suppressed.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export QT_QPA_PLATFORM=offscreen

status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600 || status=$?

if compgen -G "$reports/*" >/dev/null; then
    echo "test-sanitize.sh: sanitizer reports:" >&2
    for f in "$reports"/*; do
        echo "---- $f" >&2
        cat "$f" >&2
    done
    status=1
fi
if ((status != 0)); then
    echo "test-sanitize.sh: FAILED" >&2
    exit "$status"
fi
echo "test-sanitize.sh: all tests passed with ASan and UBSan, no reports"
