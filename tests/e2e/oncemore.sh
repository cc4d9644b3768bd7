#!/usr/bin/env bash
# Runs an end-to-end script, and once more if it fails: these tests measure real time through a
# sound server, and a machine busy with other work can make one run miss its timing. A fault in
# the programs fails both runs.
# Usage: oncemore.sh SCRIPT ARGS...
bash "$@"
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "the first run failed with status $status; running it once more"
    bash "$@"
    status=$?
fi
exit "$status"
