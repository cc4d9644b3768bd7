#!/usr/bin/env python3
"""Plays notes into a JACK MIDI input port as a keyboard would: a JACK client of its own with
one MIDI output, connected to the port named on the command line, sending each note on and
off at its time. Prints the wall-clock time of every note on it sends, one a line.
Usage: jackmidisend.py PORT NOTES   (NOTES: key:velocity:start:length,... in seconds)"""
import sys
import time

import jack

port_name, notes = sys.argv[1], sys.argv[2]
messages = []  # (time from the start, bytes)
for note in notes.split(","):
    key, velocity, start, length = note.split(":")
    messages.append((float(start), bytes([0x90, int(key), int(velocity)])))
    messages.append((float(start) + float(length), bytes([0x80, int(key), 0])))
messages.sort(key=lambda m: m[0])

client = jack.Client("orvexsender", no_start_server=True)
out = client.midi_outports.register("out")
pending = list(messages)
begun = None
sent = []


@client.set_process_callback
def process(frames):
    out.clear_buffer()
    if begun is None:
        return
    now = time.monotonic() - begun
    while pending and pending[0][0] <= now:
        at, data = pending.pop(0)
        out.write_midi_event(0, data)
        if data[0] == 0x90:
            sent.append(time.time())


with client:
    client.connect(out, port_name)
    time.sleep(0.3)
    begun = time.monotonic()
    while pending:
        time.sleep(0.01)
    time.sleep(0.3)
for t in sent:
    print("%.6f" % t)
