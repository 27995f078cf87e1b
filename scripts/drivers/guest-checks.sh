#!/bin/bash
# The driver checks, inside the guest, as root, on this machine's root mounted read-only.
# Each job is announced to this machine's side (scripts/drivers/host.py) over the console,
# which connects the simulated printer to the port and answers with its verdict as JSON.
set -u
stty -echo 2>/dev/null
arg() { sed -n "s/.*tessaron\.$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
build=$(arg build)
work=$(arg work)
firmware=$work/firmware.hex
tool=$build/tests/tessaron-vm-tool
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8
mkdir -p "$HOME"
failures=0

ok() { echo "@@OK $*"; }
fail() { echo "@@FAIL $*"; failures=$((failures + 1)); }
measure() { echo "@@MEASURE $*"; }
# The program's output of the last job, for the console.
show() { sed 's/^/    | /' "/tmp/$1.out"; }

# job CHANNEL NAME COMMAND...: runs COMMAND with the simulated printer on CHANNEL; sets
# rc (COMMAND's status), verdict (the printer's JSON) and seconds (COMMAND's run time).
job() {
    local ch=$1 name=$2 reply t0 t1
    shift 2
    echo "@@JOB $ch $name"
    read -r reply
    [ "$reply" = GO ] || { fail "$name: no go from the host: $reply"; return; }
    t0=$(date +%s.%N)
    "$@" >"/tmp/$name.out" 2>&1
    rc=$?
    t1=$(date +%s.%N)
    seconds=$(awk "BEGIN {printf \"%.2f\", $t1 - $t0}")
    echo "@@END $ch $name"
    read -r verdict
}

# expect NAME JQ-CONDITION TEXT: the printer's verdict of the last job meets the condition.
expect() {
    if echo "$verdict" | jq -e "$2" >/dev/null 2>&1; then
        ok "$1: $3"
    else
        fail "$1: $3; status $rc, verdict $verdict"
        show "$1"
    fi
}

cli() { "$tool" cli "$@" --no-journal; }

loaded() {  # JQ condition: a sound load carrying serial number $1
    echo ".firmware == \"accepted\" and .badRecords == 0 and .serialNumber == \"$1\" and .serialNumberWritten"
}

# ---- the parallel port --------------------------------------------------------------------
base=$(cat /proc/sys/dev/parport/parport0/base-addr 2>/dev/null | awk '{print $1}')
if [ "$base" = 888 ]; then ok "parport0 at 378 hex"; else fail "parport0 base address: '$base'"; fi

flags_before=$("$tool" lpflags /dev/lp0)
"$tool" settle /dev/parport0 >/dev/null
job par lp0-load cli load "$firmware" --serial-no LP0000001 --parallel LPT1
expect lp0-load "$(loaded LP0000001) and $rc == 0" "load with serial number through /dev/lp0"
flags_after=$("$tool" lpflags /dev/lp0)
if [ -n "$flags_before" ] && [ "$flags_before" = "$flags_after" ]; then
    ok "lp flags $flags_before before and after the job"
else
    fail "lp flags changed by the job: '$flags_before' before, '$flags_after' after"
fi

echo "@@LOG $failures checks failed"
[ "$failures" -eq 0 ]
