#!/usr/bin/env python3
"""Finds the notes in a capture of the sound server (raw s16le stereo, 44.1 kHz): each run of
sound between silences, with its frequency from the rising zero crossings of its middle half.
Checks that they are the expected frequencies in that order (within 1.5 %), and that they
begin as far apart as the notes were sent (within 30 ms).
Usage: notescheck.py CAPTURE SENT_TIMES FREQUENCY,..."""
import sys

import numpy

capture, sent_file, expected = sys.argv[1], sys.argv[2], sys.argv[3]
left = numpy.fromfile(capture, dtype="<i2")[0::2].astype(float)
sent = [float(line) for line in open(sent_file) if line.strip()]
expected = [float(f) for f in expected.split(",")]

loud = numpy.abs(left) > 30
notes = []
i = 0
while i < len(left):
    if not loud[i]:
        i += 1
        continue
    start = i
    quiet = 0
    while i < len(left) and quiet < 2000:  # 45 ms of silence ends a note
        quiet = 0 if loud[i] else quiet + 1
        i += 1
    end = i - quiet
    if end - start > 4410:
        middle = left[start + (end - start) // 4 : end - (end - start) // 4]
        up = numpy.nonzero((middle[:-1] < 0) & (middle[1:] >= 0))[0]
        notes.append((start, (len(up) - 1) * 44100.0 / (up[-1] - up[0])))
if len(notes) != len(expected):
    sys.exit("FAILED: %d notes heard, %d sent: %s" % (len(notes), len(expected), notes))
for (start, frequency), wanted, at in zip(notes, expected, sent):
    if abs(frequency / wanted - 1) > 0.015:
        sys.exit("FAILED: a note at %.1f Hz where %.1f Hz was sent" % (frequency, wanted))
    apart = (start - notes[0][0]) / 44100.0 - (at - sent[0])
    if abs(apart) > 0.03:
        sys.exit("FAILED: a note began %.0f ms off the time it was sent at" % (apart * 1000))
    print("note %.1f Hz at %.3f s of the capture, %+.1f ms from its time as sent" % (frequency, start / 44100.0, apart * 1000))
