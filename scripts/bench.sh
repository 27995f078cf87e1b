#!/usr/bin/env bash
# Installs and builds (scripts/setup.sh), then runs every benchmark and prints its figures,
# ending with one summary of them all. About 8 minutes once the build is done; the LAN load
# of the largest firmware file alone takes close to 3 of them, at the pace the protocol sets.
# Usage: scripts/bench.sh            (figures also kept in $BUILD_DIR/bench-output.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}

# The journal benchmark's PostgreSQL server: a throwaway cluster on 127.0.0.1 that syncs
# every commit to disk like a real one, stopped and removed on exit.
pg_env=$(bash scripts/pg-throwaway.sh start durable)
eval "$pg_env"
trap 'bash scripts/pg-throwaway.sh stop "$TESSARON_PG_DIR"' EXIT
trap 'exit 130' INT TERM

BENCH="$BUILD_DIR/bench"
LOG="$BUILD_DIR/bench-output.txt"
: >"$LOG"

cpus=$(grep -c '^processor' /proc/cpuinfo)
cores=$(sed -n 's/^cpu cores[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs one driver; its output goes to the screen and the log, its exit status is returned.
run() {
    local title=$1 rc=0
    shift
    printf '\n=== %s   (load average before: %s)\n' "$title" "$(load)" | tee -a "$LOG"
    "$@" 2>&1 | tee -a "$LOG" || rc=$?
    echo "=== load average after: $(load)" | tee -a "$LOG"
    return $rc
}

{
    echo "Tessaron benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: ${cores:-?} cores per socket, $cpus logical CPUs, nproc $(nproc), ${model:-unknown CPU}"
    echo "A load average near or above the number of cores means other work shares the CPUs;"
    echo "the ratios below are measured side by side to stand up to that, the absolute times less."
} | tee -a "$LOG"

status=0
run "Direct parallel output (Google Benchmark)" "$BENCH/bench-parallel-output" || status=1
run "Direct parallel output at the printer's pace" "$BENCH/bench-parallel-pace" || status=1
run "Serial drain through a pseudo-terminal" "$BENCH/bench-serial-drain" || status=1
run "LAN load into the simulated printer" "$BENCH/bench-lan-load" || status=1
run "A rack of simulated printers at once" bash bench/batch_load.sh "$BUILD_DIR" || status=1
run "Serial numbers drawn by eight processes at once" \
    "$BENCH/bench-journal-draw" --pg "$TESSARON_TEST_PG_URL" || status=1

echo
echo "=== Summary (goals in brackets)" | tee -a "$LOG"
field() { grep "^RESULT $1 " "$LOG" | tail -n 1 | tr ' ' '\n' | sed -n "s/^$2=//p"; }
{
    echo "LAN transfer / (lines x 10 ms) ........ $(field lan ratio)   [<= 1.03]"
    echo "  of which the 10 ms pauses ............ $(field lan pause_share)   (a plain 10 ms sleep here: $(field lan sleep_ratio))"
    echo "LAN loader CPU / wall .................. $(field lan cpu_percent) %   [<= 3 %]"
    echo "  CPU per line ......................... $(field lan cpu_per_line_us) us   (an idle 10 ms pause: $(field lan pause_cpu_us) us, a plain 10 ms sleep: $(field lan sleep_cpu_us) us)"
    echo "peak memory, largest / smallest file ... $(field lan rss_large_kib) / $(field lan rss_small_kib) KiB, difference $(field lan rss_diff_kib) KiB   [under 1024 either way]"
    echo "serial, pseudo-terminal as it is ....... $(field serial pty_far_ratio) of 11,520 bytes/s, CPU $(field serial pty_cpu_percent) %   [>= 0.95, <= 5 %]"
    echo "serial, UART count, whole-ms naps ...... $(field serial uart-ms_far_ratio), CPU $(field serial uart-ms_cpu_percent) %; per line woken $(field serial uart-ms_overslept_ms) ms late, drain's own share $(field serial uart-ms_drain_own_ms) ms"
    echo "serial, UART count ..................... $(field serial uart_far_ratio), CPU $(field serial uart_cpu_percent) %; per line woken $(field serial uart_overslept_ms) ms late, drain's own share $(field serial uart_drain_own_ms) ms"
    echo "serial, UART count with 16-byte FIFO ... $(field serial uart-fifo_far_ratio), CPU $(field serial uart-fifo_cpu_percent) %; per line woken $(field serial uart-fifo_overslept_ms) ms late, drain's own share $(field serial uart-fifo_drain_own_ms) ms"
    echo "batch of 256 printers / one alone ...... $(field batch ratio256)   [<= 1.10]   (16: $(field batch ratio16), 64: $(field batch ratio64)); 256 printers: $(field batch threads256) threads, $(field batch fds256) descriptors, $(field batch rss256) KiB"
    echo "  loader CPU / wall, 1 4 16 32 printers  $(field batch cpu1) $(field batch cpu4) $(field batch cpu16) $(field batch cpu32) %"
    echo "  peak memory, 1 4 16 32 printers ...... $(field batch rss1) $(field batch rss4) $(field batch rss16) $(field batch rss32) KiB"
    echo "journal, 8 processes, SQLite file ...... $(field journal sqlite_per_s) numbers/s, slowest draw $(field journal sqlite_slowest_ms) ms, issued twice $(field journal sqlite_twice)   [0 twice]"
    echo "journal, 8 processes, PostgreSQL ....... $(field journal pg_per_s) numbers/s, slowest draw $(field journal pg_slowest_ms) ms, issued twice $(field journal pg_twice)   [0 twice]"
    echo "parallel at the printer's pace ......... $(field parallel_pace rate_ratio) of its rate, CPU $(field parallel_pace cpu_percent) %   [>= 0.9, <= 45 %]"
    echo "parallel, 78-byte lines ................ $(field parallel link_mbps_78) MB/s, $(field parallel cpu_ns_per_byte_78) ns CPU per byte, $(field parallel naps_78) naps, wall/CPU $(field parallel wall_over_cpu_78) (bare registers $(field parallel bare_wall_over_cpu_78))"
} | tee -a "$LOG"
echo "(all figures: $LOG)"
exit $status
