#!/usr/bin/env bash
# The Windows tier: the cross-built programs under Wine (64-bit), one test after the other in
# one Wine prefix made for this run and removed after it. Skipped, with a line that says so,
# only where Wine cannot start at all.
# Usage: run.sh WINDOWS_BIN HOST_BUILD   (build-windows/bin and build, as scripts/test.sh has them)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
host=$(cd "$2" && pwd)
check=$host/tests/e2e/orvex_audiocheck
orvex=$host/bin/orvex

wineTier="Windows tier"
source "$here/wineprefix.sh"

# Every program inside one virtual desktop window (where GetAsyncKeyState sees the keys
# pressed in it, and GetForegroundWindow is not null), sound through PulseAudio only.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d orvex /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v orvex /d 640x480 /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1 &&
    wineserver -w || { echo "FAILED: the Wine prefix could not be set up"; exit 1; }
echo "Wine prefix ready in $(secondsSinceStart) s"

passed=0 failed=0 skipped=0
run() {
    local name=$1
    shift
    local began
    began=$(date +%s.%N)
    bash "$here/../e2e/oncemore.sh" "$@" >"$work/$name.log" 2>&1
    local status=$?
    # What a test leaves running in the prefix (Wine's desktop process, bound to the display
    # the test had or to none) must not serve the next one.
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    local took
    took=$(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    sed 's/^/    /' "$work/$name.log"
    case $status in
    0) echo "Windows.$name: passed ($took s)"; passed=$((passed + 1)) ;;
    77) echo "Windows.$name: skipped ($took s)"; skipped=$((skipped + 1)) ;;
    *) echo "Windows.$name: FAILED ($took s)"; failed=$((failed + 1)) ;;
    esac
}

run Imports "$here/imports.sh" "$bin"
run ToolStandardStreams "$here/toolstreams.sh" "$bin/orvex.exe" "$orvex" "$here/../fixtures/alleffects.orvex"
run ToolFileNames "$here/toolnames.sh" "$bin/orvex.exe" "$orvex" "$here/../fixtures/alleffects.orvex"
run PlayerThroughPulseAudio "$here/playerwine.sh" "$bin/player.exe" "$orvex" "$check"
run MiniplayerThroughPulseAudio "$here/miniplayerwine.sh" "$bin/miniplayer.exe" "$orvex" "$check"
run NoSoundDevice "$here/nodevicewine.sh" "$bin/player.exe" "$bin/miniplayer.exe"
run StaleEscapeBeforeStart "$here/staleescapewine.sh" "$bin/player.exe" "$bin/miniplayer.exe" "$check"
run CtrlCSavesRecording "$here/ctrlcwine.sh" "$bin/player.exe" "$check"

echo "Windows tier done in $(secondsSinceStart) s"
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
