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
# rc (COMMAND's status, 124 when it ran over a minute), verdict (the printer's JSON) and
# seconds (COMMAND's run time).
job() {
    local ch=$1 name=$2 reply t0 t1
    shift 2
    rc=99 verdict='{}' seconds=0
    echo "@@JOB $ch $name"
    read -r reply
    [ "$reply" = GO ] || { fail "$name: no go from the host: $reply"; return; }
    t0=$(date +%s.%N)
    timeout 60 bash -c '"$@"' job "$@" >"/tmp/$name.out" 2>&1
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
export tool
export -f cli

# whole NAME: the firmware file went out byte for byte within NAME's bytes.
whole() {
    local answer
    echo "@@HASFILE $1"
    read -r answer
    if [ "$answer" = yes ]; then ok "$1: the firmware file arrived byte for byte"; else fail "$1: firmware file not found unchanged in what arrived: $answer"; fi
}

loaded() {  # JQ condition: a sound load carrying serial number $1
    echo ".firmware == \"accepted\" and .badRecords == 0 and .serialNumber == \"$1\" and .serialNumberWritten"
}

# The device nodes as udev would make them: printer ports for the lp group, serial ports for
# dialout. The USB adapter comes a little after the boot.
for _ in $(seq 50); do [ -e /dev/ttyUSB0 ] && break; sleep 0.2; done
chgrp lp /dev/lp0 /dev/parport0 && chmod 660 /dev/lp0 /dev/parport0
chgrp dialout /dev/ttyS1 /dev/ttyUSB0 && chmod 660 /dev/ttyS1 /dev/ttyUSB0
mkdir -p /run/lock
lp_gid=$(getent group lp | cut -d: -f3)
dialout_gid=$(getent group dialout | cut -d: -f3)
# A user of this machine with no groups, or in just one of them.
as_user() {  # GROUPS-OR-EMPTY COMMAND...
    local groups=$1
    shift
    if [ -n "$groups" ]; then
        setpriv --reuid=65534 --regid=65534 --groups="$groups" env HOME=/tmp/nobody "$@"
    else
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp/nobody "$@"
    fi
}
export -f as_user
mkdir -p /tmp/nobody && chown 65534:65534 /tmp/nobody

# ---- the parallel port: the system's printer device ----------------------------------------
base=$(awk '{print $1}' /proc/sys/dev/parport/parport0/base-addr 2>/dev/null)
if [ "$base" = 888 ]; then ok "parport0 at 378 hex"; else fail "parport0 base address: '$base'"; fi

flags_before=$("$tool" lpflags /dev/lp0)
"$tool" settle /dev/parport0 >/dev/null
job par lp0-load cli load "$firmware" --serial-no LP0000001 --parallel LPT1
expect lp0-load "$(loaded LP0000001) and $rc == 0" "load with serial number through /dev/lp0"
whole lp0-load
flags_after=$("$tool" lpflags /dev/lp0)
if [ -n "$flags_before" ] && [ "$flags_before" = "$flags_after" ]; then
    ok "lp flags $flags_before before and after the job"
else
    fail "lp flags changed by the job: '$flags_before' before, '$flags_after' after"
fi

"$tool" settle /dev/parport0 >/dev/null
job par lp0-clear-lp-group as_user "$lp_gid" "$tool" cli clear nv-bit-image --parallel LPT1 --no-journal
expect lp0-clear-lp-group '(.flashCleared == ["nv-bit-image"]) and '"$rc == 0" \
    "flash clear through /dev/lp0 by a user in the lp group"

"$tool" settle /dev/parport0 >/dev/null
job par lp0-path-clear cli clear nv-bit-image --parallel /dev/lp0
expect lp0-path-clear '(.flashCleared == ["nv-bit-image"]) and '"$rc == 0" "flash clear through --parallel /dev/lp0"

job par lp0-refused as_user "" "$tool" cli load "$firmware" --serial-no LP0000002 --parallel LPT1 --no-journal
if [ "$rc" -ne 0 ] && grep -q 'Permission denied' /tmp/lp0-refused.out &&
    grep -Eq 'lp group|group lp|-aG lp' /tmp/lp0-refused.out; then
    expect lp0-refused '.bytesReceived == 0' "/dev/lp0 refused to a user outside the lp group, with the reason and the group to join"
else
    fail "lp0-refused: a user outside the lp group: status $rc, no reason or no lp group hint"
    show lp0-refused
fi

# ---- the parallel port: direct access through ppdev ----------------------------------------
"$tool" settle /dev/parport0 >/dev/null
job par direct-load-lp-group as_user "$lp_gid" "$tool" cli load "$firmware" --serial-no PP0000001 \
    --parallel LPT1 --direct --no-journal
expect direct-load-lp-group "$(loaded PP0000001) and $rc == 0" \
    "load with serial number through /dev/parport0 at 378 by a user in the lp group"
whole direct-load-lp-group
load_bytes=$(echo "$verdict" | jq -r .bytesReceived)
load_seconds=$seconds

job par direct-clear-lp-group as_user "$lp_gid" "$tool" cli clear nv-user --parallel LPT1 --direct --no-journal
expect direct-clear-lp-group '(.flashCleared == ["nv-user"]) and '"$rc == 0" \
    "flash clear through /dev/parport0 by a user in the lp group"
# The clear is the same job without the firmware: program start, claim, commands, waits.
clear_bytes=$(echo "$verdict" | jq -r .bytesReceived)
measure "direct parallel through ppdev: $load_bytes bytes in $load_seconds s from program start;" \
    "$((load_bytes - clear_bytes)) bytes of firmware in" \
    "$(awk "BEGIN {printf \"%.2f s, %.0f bytes/s\", $load_seconds - $seconds, ($load_bytes - $clear_bytes) / ($load_seconds - $seconds)}")" \
    "(load minus clear)"

job par direct-refused as_user "" "$tool" cli clear nv-user --parallel LPT1 --direct --no-journal
if [ "$rc" -ne 0 ] && grep -q 'Permission denied' /tmp/direct-refused.out &&
    grep -Eq 'lp group' /tmp/direct-refused.out; then
    expect direct-refused '.bytesReceived == 0' "/dev/parport0 refused to a user outside the lp group, with the reason and the group to join"
else
    fail "direct-refused: a user outside the lp group: status $rc, no reason or no lp group hint"
    show direct-refused
fi

# Another program holds the port: the direct open gives up after its 2 s and names it.
mkfifo /tmp/hold.in
"$tool" hold /dev/parport0 </tmp/hold.in >/tmp/hold.out 2>&1 &
holder=$!
exec 5>/tmp/hold.in  # the holder keeps the port until this closes
for _ in $(seq 50); do grep -q held /tmp/hold.out && break; sleep 0.1; done
held=$(cat /tmp/hold.out)
active=$(cat /proc/sys/dev/parport/parport0/devices/active)
job par claim-held cli load "$firmware" --serial-no PP0000002 --parallel LPT1 --direct
"$build/src/tessaron-cli" ports >/tmp/ports-held.out 2>&1
exec 5>&-
wait $holder
if [ "$held" = held ] && [ "$rc" -eq 1 ] && grep -q 'Code=FF' /tmp/claim-held.out &&
    grep -qF "in use by $active" /tmp/claim-held.out &&
    awk "BEGIN {exit !($seconds >= 2 && $seconds < 5)}"; then
    expect claim-held '.bytesReceived == 0' "a port held by $active: Code=FF naming it after $seconds s"
else
    fail "claim-held: holder '$held' '$active', status $rc after $seconds s"
    show claim-held
fi
if grep -q "^  /dev/parport0: base address 378, .*held by $active, you may open it" /tmp/ports-held.out; then
    ok "ports: /dev/parport0 at 378 held by $active"
else
    fail "ports while another program held /dev/parport0:"
    show ports-held
fi

# ---- the 16550 UART at two line settings, read back from the driver during the job --------
watch_tty() {  # DEVICE: the line settings, one line per look, until killed
    while :; do
        stty -F "$1" -a 2>/dev/null | tr '\n' ' '
        echo
        sleep 0.1
    done
}
# settings NAME SPEED PARITY-FLAGS BITS: the driver had these settings while NAME ran.
settings_seen() {
    grep "speed $2 baud" "/tmp/$1.tty" | grep -- " $3 " | grep -q -- " $4 "
}

watch_tty /dev/ttyS1 >/tmp/ser-8n1.tty &
watcher=$!
job ser ser-8n1 cli load "$firmware" --serial-no SE0000001 --serial /dev/ttyS1 --baud 115200 --parity none --bits 8
kill $watcher
expect ser-8n1 "$(loaded SE0000001) and $rc == 0" "load with serial number through /dev/ttyS1 at 115200,N,8"
if settings_seen ser-8n1 115200 '-parenb -parodd' cs8; then
    ok "ttyS1 read back at 115200 baud, no parity, 8 bits during the job"
else
    fail "ttyS1 was never seen at 115200,N,8 during the job"
    tail -3 /tmp/ser-8n1.tty
fi

watch_tty /dev/ttyS1 >/tmp/ser-7e1-dialout.tty &
watcher=$!
job ser ser-7e1-dialout as_user "$dialout_gid" "$tool" cli load "$firmware" --serial-no SE0000002 \
    --serial /dev/ttyS1 --baud 57600 --parity even --bits 7 --no-journal
kill $watcher
expect ser-7e1-dialout "$(loaded SE0000002) and $rc == 0" \
    "load with serial number through /dev/ttyS1 at 57600,E,7 by a user in the dialout group"
whole ser-7e1-dialout
if settings_seen ser-7e1-dialout 57600 'parenb -parodd' cs7; then
    ok "ttyS1 read back at 57600 baud, even parity, 7 bits during the job"
else
    fail "ttyS1 was never seen at 57600,E,7 during the job"
    tail -3 /tmp/ser-7e1-dialout.tty
fi

job ser ser-clear cli clear nv-user --serial /dev/ttyS1 --baud 115200
expect ser-clear '(.flashCleared == ["nv-user"]) and '"$rc == 0" "flash clear through /dev/ttyS1"

job ser ser-refused as_user "" "$tool" cli clear nv-user --serial /dev/ttyS1 --no-journal
if [ "$rc" -ne 0 ] && grep -q 'Permission denied' /tmp/ser-refused.out &&
    grep -q 'dialout group' /tmp/ser-refused.out; then
    expect ser-refused '.bytesReceived == 0' "/dev/ttyS1 refused to a user outside the dialout group, with the group to join"
else
    fail "ser-refused: a user outside the dialout group: status $rc, no reason or no dialout hint"
    show ser-refused
fi

# ---- the USB serial adapter (ftdi_sio) -----------------------------------------------------
driver=$(basename "$(readlink /sys/class/tty/ttyUSB0/device/driver 2>/dev/null)")
if [ "$driver" = ftdi_sio ]; then ok "ttyUSB0 driven by ftdi_sio"; else fail "ttyUSB0 driver: '$driver'"; fi
job usb usb-load cli load "$firmware" --serial-no SE0000001 --serial /dev/ttyUSB0 --baud 115200 --parity none --bits 8
expect usb-load "$(loaded SE0000001) and $rc == 0" "load with serial number through /dev/ttyUSB0"
echo "@@HASFILE usb-load"
read -r whole
echo "@@SAME ser-8n1 usb-load"
read -r same
if [ "$whole" = yes ] && [ "$same" = same ]; then
    ok "ttyUSB0 carried the firmware file byte for byte, the same bytes as the 16550 for the same job"
else
    fail "ttyUSB0 bytes: firmware file within them: $whole; against ttyS1's of the same job: $same"
fi
job usb usb-clear cli clear nv-bit-image --serial /dev/ttyUSB0
expect usb-clear '(.flashCleared == ["nv-bit-image"]) and '"$rc == 0" "flash clear through /dev/ttyUSB0"

# ---- what tessaron-cli ports says, for root and for a user in none of the groups ----------
# ports_line FILE DEVICE PATTERN: the device's line in the listing matches the pattern.
ports_line() {
    grep "^  $2: " "/tmp/$1.out" | grep -Eq -- "$3"
}
"$build/src/tessaron-cli" ports >/tmp/ports-root.out 2>&1
if ports_line ports-root /dev/ttyS1 'you may open it$' &&
    ports_line ports-root /dev/ttyUSB0 'USB 0403:6001, you may open it$' &&
    ports_line ports-root /dev/parport0 '^  /dev/parport0: base address 378, modes [A-Z0-9,]*SPP[A-Z0-9,]*, free, you may open it$' &&
    ports_line ports-root /dev/lp0 ': you may open it$'; then
    ok "ports: ttyS1, ttyUSB0 with its USB ids, parport0 at 378 with its modes, lp0"
    show ports-root
else
    fail "ports for root:"
    show ports-root
fi
as_user "" "$build/src/tessaron-cli" ports >/tmp/ports-nobody.out 2>&1
if ports_line ports-nobody /dev/ttyS1 'you may not open it \(Permission denied\): join the dialout group' &&
    ports_line ports-nobody /dev/ttyUSB0 'join the dialout group' &&
    ports_line ports-nobody /dev/parport0 'you may not open it \(Permission denied\): join the lp group' &&
    ports_line ports-nobody /dev/lp0 'you may not open it \(Permission denied\): join the lp group'; then
    ok "ports: a user outside the groups is told to join dialout or lp"
else
    fail "ports for a user outside the groups:"
    show ports-nobody
fi

echo "@@LOG $failures checks failed"
[ "$failures" -eq 0 ]
