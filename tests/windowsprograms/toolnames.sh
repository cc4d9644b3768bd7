#!/usr/bin/env bash
# orvex.exe under Wine reads and writes files whose names lie outside the system's code page
# (here Japanese and a Latin letter with a diaeresis in a Western code page): compile, render
# and info give the Linux build's bytes, and messages name such a file as it is spelled.
# Usage: toolnames.sh ORVEX.EXE ORVEX FIXTURE.orvex
set -euo pipefail
windows=$1 linux=$2 source=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-names.XXXXXX")
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
fail() { echo "FAILED: $*"; exit 1; }

name='Kestrin-日本-ü'
cp "$source" "$work/$name.orvex"
cd "$work"
"$linux" compile "$name.orvex" -o linux.track
wine "$windows" compile "$name.orvex" -o "$name.track" || fail "compile of $name.orvex"
cmp linux.track "$name.track" || fail "$name.track differs from the Linux build's"
"$linux" render linux.track -o linux.wav --frames 8820 --quiet
wine "$windows" render "$name.track" -o "$name.wav" --frames 8820 --quiet || fail "render of $name.track"
cmp linux.wav "$name.wav" || fail "$name.wav differs from the Linux build's"
wine "$windows" info "$name.track" | tr -d '\r' | grep -qxF "track: $name.track" || fail "info does not name $name.track"
message=$(wine "$windows" info "$name-missing.track" 2>&1 >/dev/null | tr -d '\r') && fail "info of a missing file succeeded"
[[ $message == "orvex: $name-missing.track: "* ]] || fail "the message misnames the file: $message"
echo "compile, render and info of $name.*: the Linux build's bytes; $message; passed"
