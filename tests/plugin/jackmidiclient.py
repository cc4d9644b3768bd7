"""Plays notes into the plugin hosted by jalv and records its output ports from JACK.

Usage: jackmidiclient.py JALV_CLIENT_NAME MIDI_CHANNEL (1..16). Each note is held for 1.2 s
on that channel (whose sounds play at concert pitch); the recording's strongest periodicity
must be the note's frequency within a quarter of a semitone, and its level well above
silence.
"""
import queue
import sys
import time

import jack
import numpy

RATE = 44100
NOTES = [(69, 440.0), (57, 220.0), (76, 659.255)]  # key, concert frequency
HOLD = int(1.2 * RATE)


def fundamental(samples):
    """The period's frequency, between 80 Hz and 1.5 kHz: the shortest lag whose
    autocorrelation peak comes within 10 % of the strongest (every multiple of the period
    peaks about as high)."""
    x = samples - samples.mean()
    spectrum = numpy.fft.rfft(x, 2 * len(x))
    correlation = numpy.fft.irfft(spectrum * numpy.conj(spectrum))[: len(x)]
    low, high = RATE // 1500, RATE // 80
    strongest = correlation[low:high].max()
    lag = next(
        i
        for i in range(low, high)
        if correlation[i] >= 0.9 * strongest and correlation[i] >= correlation[i - 1] and correlation[i] >= correlation[i + 1]
    )
    # Parabolic interpolation around the peak.
    a, b, c = correlation[lag - 1], correlation[lag], correlation[lag + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return RATE / (lag + shift)


def main():
    target = sys.argv[1]
    channel = int(sys.argv[2]) - 1
    client = jack.Client("orvex-test-%d" % time.time_ns(), no_start_server=True)
    midi_out = client.midi_outports.register("midi")
    inputs = [client.inports.register("in_l"), client.inports.register("in_r")]
    outgoing = queue.Queue()
    recorded = []
    recording = [False]

    @client.set_process_callback
    def process(frames):
        midi_out.clear_buffer()
        while not outgoing.empty():
            midi_out.write_midi_event(0, outgoing.get_nowait())
        if recording[0]:
            recorded.append(inputs[0].get_array().copy())

    with client:
        for _ in range(100):
            ports = [p.name for p in client.get_ports(target + ":")]
            if target + ":out_l" in ports and target + ":control" in ports:
                break
            time.sleep(0.1)
        else:
            print("jalv's ports did not appear")
            return 1
        client.connect(midi_out, target + ":control")
        client.connect(target + ":out_l", inputs[0])
        client.connect(target + ":out_r", inputs[1])
        failures = 0
        for key, frequency in NOTES:
            recorded.clear()
            outgoing.put(bytes([0x90 | channel, key, 110]))
            time.sleep(0.2)
            recording[0] = True
            time.sleep(HOLD / RATE)
            recording[0] = False
            outgoing.put(bytes([0x80 | channel, key, 0]))
            time.sleep(0.8)
            samples = numpy.concatenate(recorded).astype(numpy.float64)
            level = float(numpy.sqrt(numpy.mean(samples ** 2)))
            heard = fundamental(samples)
            cents = 1200 * numpy.log2(heard / frequency)
            print("key %d: level %.4f, pitch %.2f Hz (%+.1f cents from %.2f Hz)" % (key, level, heard, cents, frequency))
            if level < 0.01 or abs(cents) > 25:
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
