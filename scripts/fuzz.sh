#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan) into build-fuzz/ and runs
# each one for SECONDS (default 30) on a scratch copy of its seed corpus, so the repository
# is never modified. Exits non-zero on any crash, leak, hang, sanitizer report or broken
# property; the input that caused it is kept in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets: settings line_reader srec
#        cli_args printer_stream; all of them when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-30}
shift || true
if ! [[ $SECONDS_EACH =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: SECONDS must be a whole number above 0, not '$SECONDS_EACH'" >&2
    exit 2
fi
ALL_TARGETS=(settings line_reader srec cli_args printer_stream)
TARGETS=("$@")
((${#TARGETS[@]})) || TARGETS=("${ALL_TARGETS[@]}")
for t in "${TARGETS[@]}"; do
    [[ " ${ALL_TARGETS[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target '$t'" >&2; exit 2; }
done

# What the fuzz build needs beyond a shell (Debian 12, as root): clang with its sanitizer
# and libFuzzer runtimes, and what the engine itself is built from.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev cmake ninja-build qt6-base-dev qt6-serialport-dev)
bash scripts/install-packages.sh "${FUZZ_PACKAGES[@]}"

BUILD_DIR=${BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 -DTESSARON_FUZZ=ON -DTESSARON_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target fuzzers

# Any report stops the target at once and fails the run; no leak is suppressed.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$BUILD_DIR/artifacts"
mkdir -p "$artifacts"

failed=()
for t in "${TARGETS[@]}"; do
    corpus="$scratch/$t"
    cp -r "fuzz/corpus/$t" "$corpus"
    log="$scratch/$t.log"
    echo "== fuzz_$t: ${SECONDS_EACH}s"
    dict=()
    [[ -f fuzz/dict/$t.dict ]] && dict=(-dict="fuzz/dict/$t.dict")
    status=0
    # -timeout: one input that runs for 10 s is a hang, and a hang is a failure.
    "$BUILD_DIR/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "${dict[@]}" "$corpus" >"$log" 2>&1 || status=$?
    # A sanitizer report that did not stop the run still fails it.
    if ((status == 0)) && grep -qE "runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)" "$log"; then
        status=1
    fi
    done_line=$(grep -E "^#[0-9]+[[:space:]]+DONE" "$log" | tail -1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -1)
    cov=$(grep -oE "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+" <<<"$done_line" || true)
    if ((status == 0)); then
        echo "   ok: ${execs:-?} executions, ${rate:-?} exec/s, ${cov:-no final line}"
    else
        echo "   FAILED (exit $status); the log's end:"
        tail -n 40 "$log" | sed 's/^/   | /'
        cp "$log" "$artifacts/$t.log"
        failed+=("$t")
    fi
done

if ((${#failed[@]})); then
    echo "fuzz.sh: failed: ${failed[*]} (inputs and logs in $artifacts/)" >&2
    exit 1
fi
echo "fuzz.sh: all ${#TARGETS[@]} targets ran ${SECONDS_EACH}s each without a finding"
