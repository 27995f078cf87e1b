#!/usr/bin/env bash
# Starts the window program under Xvfb from the build and saves what a person sees into
# docs/: the title dialog at start-up, the main window, and the interface dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/install-packages.sh xvfb xdotool imagemagick

RUN=$(mktemp -d)
cp build/src/tessaron "$RUN/"
export DISPLAY=:93 XDG_RUNTIME_DIR="$RUN"
Xvfb "$DISPLAY" -screen 0 800x600x24 >/dev/null 2>&1 &
XVFB=$!
trap 'pkill -f "$RUN/tessaron" 2>/dev/null || true; sleep 0.5; kill $XVFB 2>/dev/null || true; rm -rf "$RUN"' EXIT
sleep 1

window_of_size() {  # prints the id of a visible window of the given size, if any
    for w in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
        [[ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {print $2}')" == "$1" ]] && { echo "$w"; return; }
    done
    return 0
}

(cd "$RUN" && ./tessaron -E >/dev/null 2>&1 &)
for _ in $(seq 50); do
    w=$(window_of_size 425x152 || true); [[ -n "$w" ]] && { import -window "$w" docs/title-dialog.png; break; }
    sleep 0.1
done
for _ in $(seq 80); do
    main=$(xdotool search --onlyvisible --name "Tessaron for PLX Printers" 2>/dev/null | head -1 || true)
    [[ -n "$main" ]] && break
    sleep 0.1
done
sleep 0.5
import -window "$main" docs/main-window.png
xdotool windowfocus "$main"; xdotool key --window "$main" alt+s; sleep 0.4; xdotool key i
for _ in $(seq 50); do
    dlg=$(xdotool search --onlyvisible --name "Interface Setting" 2>/dev/null | head -1 || true)
    [[ -n "$dlg" ]] && break
    sleep 0.1
done
sleep 0.5
import -window "$dlg" docs/interface-dialog.png
xdotool key Escape
echo "saved docs/title-dialog.png docs/main-window.png docs/interface-dialog.png"
