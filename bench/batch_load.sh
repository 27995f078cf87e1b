#!/usr/bin/env bash
# A rack of simulated printers loaded by one tessaron-cli: the batch's wall time against one
# printer alone (same file, same run), and for 1, 16, 64 and 256 printers the loader's peak
# threads and open descriptors, its peak memory and its CPU over wall. Real waits, real TCP on
# loopback; the simulated printers all live in one tessaron-printer-sim process of their own,
# so the loader's figures are its own. The loader starts under a soft limit of 1024 open files
# (Debian's usual one); it raises the limit itself. A last batch of 256 keeps an SQLite journal,
# the production line's default, whose connections add to the descriptors.
# Usage: bench/batch_load.sh [BUILD_DIR]    (about 4 minutes)
set -euo pipefail
BUILD_DIR=${1:-build}
CLI="$BUILD_DIR/src/tessaron-cli"
SIM="$BUILD_DIR/tools/printer-sim/tessaron-printer-sim"
RUSAGE="$BUILD_DIR/bench/bench-rusage"
for p in "$CLI" "$SIM" "$RUSAGE"; do
    [[ -x $p ]] || { echo "batch_load.sh: $p is not built" >&2; exit 2; }
done
SIZES=(1 16 64 256)
MAX=256
work=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The smallest file the window accepts: the printer's fixed waits weigh most, as on the line.
"$SIM" --make-sample "$work/fw.hex" --size 40000 >/dev/null

# One simulator process with 256 addresses, each a printer, on ports the command line can
# name (it takes 1 to 9999). It holds two descriptors per printer while a batch runs.
listen=()
addrs=()
base=$(( 1100 + RANDOM % 8000 ))
for i in $(seq 0 $((MAX - 1))); do
    listen+=(--listen "127.0.0.1:$((base + i))")
    addrs+=("127.0.0.1:$((base + i))")
done
(ulimit -n 4096 2>/dev/null || true; exec "$SIM" "${listen[@]}") >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do
    [[ $(grep -c '^listening on' "$work/sim.out" || true) -ge $MAX ]] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "batch_load.sh: the simulator could not listen:" >&2; cat "$work/sim.out" >&2; exit 1; }
    sleep 0.1
done

# The loader's peak threads and descriptors, looked at twice a second while it runs.
watch_peaks() {
    local pid=$1 out=$2 threads=0 fds=0 t f
    while kill -0 "$pid" 2>/dev/null; do
        t=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
        f=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
        (( ${t:-0} > threads )) && threads=$t
        (( f > fds )) && fds=$f
        sleep 0.5
    done
    echo "$threads $fds" >"$out"
}

# One batch of N printers (with "journal", into an SQLite journal): prints
# "wall_s user_ms sys_ms maxrss_kib exit threads fds".
batch() {
    local n=$1 args=() t0 t1 pid journal=(--no-journal)
    if [[ ${2:-} == journal ]]; then
        # A fresh journal each time, made on purpose: a named journal is never made on the fly.
        rm -f "$work/journal.sqlite"*
        "$CLI" journal --init "$work/journal.sqlite" >/dev/null
        journal=(--journal "$work/journal.sqlite")
    fi
    for i in $(seq 0 $((n - 1))); do args+=(--lan "${addrs[$i]}"); done
    t0=$(date +%s.%N)
    (ulimit -Sn 1024; exec "$RUSAGE" "$work/ru" -- "$CLI" load "$work/fw.hex" "${args[@]}" \
        --serial-no 26X0001 --close-wait 0 "${journal[@]}") >"$work/out.$n" 2>"$work/err.$n" &
    pid=$!
    # The loader is the launcher's child.
    local cli_pid=
    for _ in $(seq 50); do
        cli_pid=$(pgrep -P "$pid" || true)
        [[ -n $cli_pid ]] && break
        sleep 0.02
    done
    [[ -n $cli_pid ]] && watch_peaks "$cli_pid" "$work/peaks" &
    local watcher=$!
    wait "$pid" || true
    t1=$(date +%s.%N)
    wait "$watcher" 2>/dev/null || true
    local ru peaks
    ru=$(cat "$work/ru")
    peaks=$(cat "$work/peaks" 2>/dev/null || echo "0 0")
    local code=${ru#*exit=}; code=${code%% *}
    local rss=${ru#*maxrss_kib=}; rss=${rss%% *}
    local user=${ru#*user_ms=}; user=${user%% *}
    local sys=${ru#*sys_ms=}; sys=${sys%% *}
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $user $sys $rss $code $peaks"
}

echo "firmware: 40,000 bytes (515 lines), serial number written, real waits, no journal but in the last batch; soft limit 1024; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %9s %9s %9s %11s %12s %8s %6s %8s %5s\n' printers wall_s user_ms sys_ms cpu/wall_% peak_rss_KiB threads fds ratio exit
declare -A wall cpu rss thr fd
status=0
for n in "${SIZES[@]}" 256+journal; do
    read -r w u s r code t f < <(batch "${n%+journal}" "$([[ $n == *journal ]] && echo journal)")
    c=$(awk -v u="$u" -v s="$s" -v w="$w" 'BEGIN { print (u + s) / 10 / w }')
    wall[$n]=$w; cpu[$n]=$c; rss[$n]=$r; thr[$n]=$t; fd[$n]=$f
    ratio=$(awk -v a="$w" -v b="${wall[1]}" 'BEGIN { print a / b }')
    printf '%-12s %9.2f %9s %9s %11.2f %12s %8s %6s %8.3f %5s\n' "$n" "$w" "$u" "$s" "$c" "$r" "$t" "$f" "$ratio" "$code"
    if [[ $code != 0 ]]; then
        status=1
        echo "  batch of $n failed:"; grep -v 'progress ' "$work/err.${n%+journal}" | tail -n 8 | sed 's/^/  /'
    fi
    if grep -q 'at a time' "$work/err.${n%+journal}"; then
        echo "  batch of $n ran in waves:"; grep 'at a time' "$work/err.${n%+journal}" | sed 's/^/  /'
    fi
    if [[ $(grep -c 'firmware accepted' "$work/sim.out") -lt ${n%+journal} ]]; then status=1; fi
    : >"$work/sim.out"
done
r16=$(awk -v a="${wall[16]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
r64=$(awk -v a="${wall[64]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
r256=$(awk -v a="${wall[256]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
printf 'batch of 256 / one printer alone: %.3f   (16: %.3f, 64: %.3f; goal for 256: at most 1.10)\n' "$r256" "$r16" "$r64"
rj=$(awk -v a="${wall[256+journal]}" -v b="${wall[1]}" 'BEGIN { print a / b }')
printf 'RESULT batch ratio16=%.3f ratio64=%.3f ratio256=%.3f ratio256journal=%.3f cpu1=%.2f cpu16=%.2f cpu64=%.2f cpu256=%.2f rss1=%s rss16=%s rss64=%s rss256=%s threads256=%s fds256=%s fds256journal=%s\n' \
    "$r16" "$r64" "$r256" "$rj" "${cpu[1]}" "${cpu[16]}" "${cpu[64]}" "${cpu[256]}" "${rss[1]}" "${rss[16]}" "${rss[64]}" "${rss[256]}" "${thr[256]}" "${fd[256]}" "${fd[256+journal]}"
exit $status
