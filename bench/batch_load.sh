#!/usr/bin/env bash
# A rack of simulated printers loaded by one tessaron-cli: the batch's wall time against one
# printer alone (same file, same run), and the loader's CPU over wall and peak memory for 1, 4,
# 16 and 32 printers. Real waits, real TCP on loopback; the simulated printers all live in one
# tessaron-printer-sim process of their own, so the loader's figures are its own.
# Usage: bench/batch_load.sh [BUILD_DIR]    (about 2.5 minutes)
set -euo pipefail
BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/src/tessaron-cli"
SIM="$BUILD_DIR/tools/printer-sim/tessaron-printer-sim"
RUSAGE="$BUILD_DIR/bench/bench-rusage"
for p in "$CLI" "$SIM" "$RUSAGE"; do
    [[ -x $p ]] || { echo "batch_load.sh: $p is not built" >&2; exit 2; }
done
work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The smallest file the window accepts: the printer's fixed waits weigh most, as on the line.
"$SIM" --make-sample "$work/fw.hex" --size 40000 >/dev/null

# One simulator process with 32 addresses, each a printer, on ports the command line can
# name (it takes 1 to 9999).
listen=()
addrs=()
base=$(( 3000 + RANDOM % 5000 ))
for i in $(seq 0 31); do
    listen+=(--listen "127.0.0.1:$((base + i))")
    addrs+=("127.0.0.1:$((base + i))")
done
"$SIM" "${listen[@]}" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [[ $(grep -c '^listening on' "$work/sim.out" || true) -ge 32 ]] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "batch_load.sh: the simulator could not listen:" >&2; cat "$work/sim.out" >&2; exit 1; }
    sleep 0.1
done

# One batch of N printers: prints "wall_s user_ms sys_ms maxrss_kib exit".
batch() {
    local n=$1 args=() t0 t1
    for i in $(seq 0 $((n - 1))); do args+=(--lan "${addrs[$i]}"); done
    t0=$(date +%s.%N)
    "$RUSAGE" "$work/ru" -- "$CLI" load "$work/fw.hex" "${args[@]}" --serial-no 26X0001 --close-wait 0 --no-journal \
        >"$work/out.$n" 2>"$work/err.$n" || true
    t1=$(date +%s.%N)
    # exit=0 maxrss_kib=12345 user_ms=120 sys_ms=40
    local ru
    ru=$(cat "$work/ru")
    local code=${ru#*exit=}; code=${code%% *}
    local rss=${ru#*maxrss_kib=}; rss=${rss%% *}
    local user=${ru#*user_ms=}; user=${user%% *}
    local sys=${ru#*sys_ms=}; sys=${sys%% *}
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $user $sys $rss $code"
}

echo "firmware: 40,000 bytes (515 lines), serial number written, real waits; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %9s %9s %9s %11s %12s %5s\n' printers wall_s user_ms sys_ms cpu/wall_% peak_rss_KiB exit
declare -A wall cpu rss
status=0
for n in 1 4 16 32; do
    read -r w u s r code < <(batch "$n")
    c=$(awk -v u="$u" -v s="$s" -v w="$w" 'BEGIN { print (u + s) / 10 / w }')
    wall[$n]=$w; cpu[$n]=$c; rss[$n]=$r
    printf '%-9s %9.2f %9s %9s %11.2f %12s %5s\n' "$n" "$w" "$u" "$s" "$c" "$r" "$code"
    if [[ $code != 0 ]]; then
        status=1
        echo "  batch of $n failed:"; grep -v '^.*progress ' "$work/err.$n" | tail -n 8 | sed 's/^/  /'
    fi
    if [[ $(grep -c 'firmware accepted' "$work/sim.out") -lt $n ]]; then status=1; fi
    : >"$work/sim.out"
done
ratio16=$(awk -v a="${wall[16]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
ratio32=$(awk -v a="${wall[32]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
printf 'batch of 16 / one printer alone: %.3f   (32: %.3f)\n' "$ratio16" "$ratio32"
printf 'RESULT batch ratio16=%.3f ratio32=%.3f cpu1=%.2f cpu4=%.2f cpu16=%.2f cpu32=%.2f rss1=%s rss4=%s rss16=%s rss32=%s\n' \
    "$ratio16" "$ratio32" "${cpu[1]}" "${cpu[4]}" "${cpu[16]}" "${cpu[32]}" "${rss[1]}" "${rss[4]}" "${rss[16]}" "${rss[32]}"
exit $status
