#!/usr/bin/env bash
# Runs an end-to-end script, and once more if it fails: these tests measure real time through a
# sound server, and a machine busy with other work can make one run miss its timing. A fault in
# the programs fails both runs. A run that ends with status 75 met a crash of Wine's own
# (tests/windowsprograms/winelib.sh, wineCrashed); it is run again, up to 3 times in all, without using
# up that retry.
# Usage: oncemore.sh SCRIPT ARGS...
crashes=0
retried=
while :; do
    bash "$@"
    status=$?
    case $status in
    0 | 77) break ;;
    75)
        [ "$crashes" -lt 3 ] || break
        crashes=$((crashes + 1))
        echo "Wine crashed in its own code; running it again"
        ;;
    *)
        [ -z "$retried" ] || break
        retried=1
        echo "the run failed with status $status; running it once more"
        ;;
    esac
done
exit "$status"
