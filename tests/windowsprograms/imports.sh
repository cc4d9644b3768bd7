#!/usr/bin/env bash
# What the Windows programs load: miniplayer.exe imports kernel32, user32 and dsound and
# nothing else (no C or C++ run-time library); player.exe and orvex.exe need only DLLs that
# come with Windows (the toolchain's own run-time is linked in; winmm is the MIDI input of
# orvex.exe). Each carries its manifest and its version resource.
# Usage: imports.sh WINDOWS_BIN
set -euo pipefail
bin=$1
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "SKIPPED: $objdump is not installed (scripts/setup.sh installs it)"; exit 77; }

imports() { "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' '; }

mini=$(imports "$bin/miniplayer.exe")
[ "$mini" = "DSOUND.DLL KERNEL32.DLL USER32.DLL " ] || { echo "FAILED: miniplayer.exe imports $mini"; exit 1; }
echo "miniplayer.exe imports $mini"
for program in player orvex; do
    [ -f "$bin/$program.exe" ] || continue
    found=$(imports "$bin/$program.exe")
    for dll in $found; do
        case $dll in
        DSOUND.DLL | KERNEL32.DLL | USER32.DLL | MSVCRT.DLL | WINMM.DLL) ;;
        *) echo "FAILED: $program.exe needs $dll"; exit 1 ;;
        esac
    done
    echo "$program.exe imports $found"
done
# Each program carries its manifest (the UTF-8 code page) and its version resource.
for program in player miniplayer orvex; do
    [ -f "$bin/$program.exe" ] || continue
    strings "$bin/$program.exe" | grep -c '<activeCodePage .*>UTF-8</activeCodePage>' >/dev/null ||
        { echo "FAILED: $program.exe has no manifest with the UTF-8 code page"; exit 1; }
    strings -el "$bin/$program.exe" | grep -cx "$program.exe" >/dev/null ||
        { echo "FAILED: $program.exe has no version resource naming it"; exit 1; }
done
echo "manifests and version resources there; passed"
