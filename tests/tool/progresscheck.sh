#!/bin/sh
# Progress of a render goes to stderr only when stderr is a terminal and --quiet is not
# given; an interrupted render leaves no file behind.
set -eu
orvex=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
script -qec "$orvex render -o a.wav --frames 200000" /dev/null > terminal.txt
grep -q "orvex: rendering 4.5 / 4.5 s" terminal.txt
script -qec "$orvex render -o b.wav --frames 200000 --quiet" /dev/null > quiet.txt
test ! -s quiet.txt
"$orvex" render -o c.wav --frames 200000 2> piped.txt
test ! -s piped.txt
# Interrupt a long render: neither the output nor its temporary file may remain.
"$orvex" render -o d.wav --seconds 3000 --block 1 --quiet &
pid=$!
sleep 1
kill -TERM $pid
wait $pid || true
test "$(ls)" = "a.wav
b.wav
c.wav
piped.txt
quiet.txt
terminal.txt"
cd / && rm -rf "$dir"
