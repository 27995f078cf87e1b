#!/usr/bin/env bash
# The program's main job, end to end on this machine: installs and builds, starts the
# simulated printer on loopback, makes a sample firmware file, loads it with a serial
# number through tessaron-cli, and shows the printer's verdict.
#
#   bash scripts/demo.sh            the load from the command line
#   bash scripts/demo.sh --gui      the window instead, set up for the simulated printer
set -euo pipefail
cd "$(dirname "$0")/.."

GUI=0
[[ "${1:-}" == "--gui" ]] && GUI=1

bash scripts/setup.sh
BIN=build/src
SIM=build/tools/printer-sim/tessaron-printer-sim
WORK=$(mktemp -d)
trap 'kill "${SIM_PID:-}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# The simulated printer listens on 127.0.0.1 only; 9100 unless something already has it.
PORT=9100
for candidate in 9100 9101 9102 9103 9104 9105; do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$candidate) 2>/dev/null; then PORT=$candidate; break; fi
done
"$SIM" --listen 127.0.0.1:$PORT --report "$WORK/verdict.json" >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do grep -q "listening on" "$WORK/sim.log" 2>/dev/null && break; sleep 0.1; done

FIRMWARE="$WORK/SAMPLE01.hex"
"$SIM" --make-sample "$FIRMWARE" --size 60000

# The demo keeps its jobs in a journal of its own, never in the user's; a named journal is
# only used once it has been made on purpose.
"$BIN/tessaron-cli" journal --init "$WORK/journal.sqlite" >/dev/null
export TESSARON_JOURNAL="$WORK/journal.sqlite"

if ((GUI)); then
    # The window reads its settings beside the program: point it at the simulated printer
    # and put the sample file into its history.
    printf 'Tessaron  for HVR Printers    %s\r\nInterface=L\r\nLANSendPort= %s\r\nLANPrnIP1= 127\r\nLANPrnIP2= 0\r\nLANPrnIP3= 0\r\nLANPrnIP4= 1\r\nFILE= %s\r\n' \
        "$(date '+%m-%d-%Y  %H:%M:%S')" "$PORT" "$FIRMWARE" >"$BIN/Tessaron.ini"
    echo "Opening the window (File > 1) SAMPLE01.hex, then START); close it to stop the printer."
    "$BIN/tessaron" -S || true
else
    echo "Loading $FIRMWARE into the simulated printer at 127.0.0.1:$PORT ..."
    "$BIN/tessaron-cli" load "$FIRMWARE" --lan 127.0.0.1:$PORT --serial-no 26X0041 \
        --journal "$WORK/journal.sqlite" >/dev/null
fi

# The printer reports each connection when it ends.
for _ in $(seq 50); do grep -q "^verdict" "$WORK/sim.log" && break; sleep 0.1; done
echo
echo "The simulated printer says:"
grep -E "^(verdict|printed)" "$WORK/sim.log" || echo "(no job arrived)"
if ((!GUI)); then
    echo
    echo "The journal of the demo ($WORK/journal.sqlite, removed on exit) says:"
    "$BIN/tessaron-cli" journal --journal "$WORK/journal.sqlite"
fi
