#!/usr/bin/env python3
"""Writes the benchmark's synthetic tracks (the .orvex files beside this script). They are
committed; run this again only to change them."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

PLAIN = """\
  osc1Waveform saw  filterMode single  filter1Cutoff 0.3
  envelopes 1 attack 0.001 decay 0.0001 sustain 0.6 release 0.0005
  route Envelope1 -> Amplitude 1
"""


def plain_chain(c):
    return f"chain {c}\n  mix out <- source  volume 0.002\n  channel source\nend\n"


def held_voices(channels, seconds, header):
    """511 voices of the plain patch on each channel, started one sample apart, held."""
    out = [header]
    for c in range(channels):
        out.append(f"patch {c}\n{PLAIN}end\n")
        out.append(plain_chain(c))
    out.append("events\n")
    for c in range(channels):
        for v in range(511):
            out.append(f"  {v} {c} on {24 + v % 72} 200\n")
    end = int(seconds * 44100)
    for c in range(channels):
        for v in range(511):
            out.append(f"  {end} {c} off {24 + v % 72}\n")
    out.append("end\n")
    return "".join(out)


def automated_effects():
    """Every effect in one chain and on two buses, every controllable parameter moved; the
    tape echo's delay time changes every 220 samples."""
    rows = 200
    moves = [
        ("grit", ["drive", "clipSpeed", "clipTarget", "threshold", "outputLevel", "feedback", "delay", "filterMix"]),
        ("echo", ["delayTime", "feedback", "dryAmount", "flutterDepth", "flutterRate"]),
        ("squash", ["threshold", "amount", "rmsTime", "attackTime", "releaseTime"]),
        ("crush", ["rate", "bits"]),
        ("room", ["roomSize", "damping", "dryAmount", "width"]),
    ]
    text = """# Every effect with automated parameters: each controllable parameter sweeps up and down,
# the tape echo's delay time changes every 220 samples (a row).
tempo 240
rowsPerBeat 50
patch 0 synth
  osc1Waveform saw  osc2Waveform square  osc2Level 0.5  osc2Detune 0.07
  filterMode single  filter1Cutoff 0.3  filter1Resonance 0.5  voiceDistortion on
  envelopes 1 attack 0.002 decay 0.0002 sustain 0.6 release 0.0003
  route Envelope1 -> Amplitude 1
end
chain 0
  mix out <- squash  sends 0.3 0.3 0.2
  compressor squash <- crush  controllers 53
  decimator crush <- room  controllers 58  bits 12
  reverb room <- echo  controllers 60  dryAmount 0.6
  tapeecho echo <- grit  controllers 48  feedback 0.4 delayTime 0.05 dryAmount 0.5
  distortion grit <- synth  controllers 40  drive 0.2 delay 200 feedback 0.2 outputLevel 0.5
  channel synth
end
chain 16
  mix out <- hall
  reverb hall <- in  roomSize 0.9 damping 0.2 dryAmount 0
  channel in
end
chain 17
  mix out <- slap  pan -0.5
  tapeecho slap <- in  controllers 70  delayTime 0.005 dryAmount 0 feedback 0.3
  channel in
end
chain 18
  mix out <- glue
  compressor glue <- bits  threshold 0.2
  decimator bits <- dirt  rate 0.7 bits 8
  distortion dirt <- in  drive 0.5
  channel in
end
"""
    text += f"pattern sweep {rows}\n"
    for node, params in moves:
        for p in params:
            text += f"  0 {node}.{p}:0>127/{rows // 2}\n"
            text += f"  {rows // 2} {node}.{p}:127>0/{rows // 2}\n"
    # The bus echo jumps between long and short delays: its read head overtakes the write
    # head, and each change then re-times the whole tape ahead of it.
    for r in range(rows):
        text += f"  {r} slap.delayTime:{127 if r % 2 else 20}\n"
    text += "end\n"
    text += "pattern notes 200\n"
    for r in range(0, 200, 25):
        key = ["C3", "Eb3", "G3", "Bb3", "C4", "G3", "Eb3", "D3"][r // 25]
        text += f"  {r} {key}/20\n"
    text += "end\n"
    # 200 rows of 220.5 samples: 1 s per pattern; 20 s.
    text += "sequence 0 notes*20\n"
    text += "sequence 0 @0 sweep*20\n"
    return text


def short_notes():
    """Many short notes on four channels: thirty-second notes of plucked strings, a pad with its
    own LFOs, a mono lead and percussion noise, each note a new voice."""
    text = """# Many short notes: every row a new voice on four channels.
tempo 150
rowsPerBeat 8
patch 0 pluck
  osc1Waveform sine  osc1Level 0  stringLevel 1  stringCutoff 0.6
  route Envelope1 -> Amplitude 1
  envelopes 1 attack 1 decay 0.0002 sustain 0 release 0.001
end
patch 1 pad
  osc1Waveform saw  osc2Waveform triangle  osc2Level 0.6  osc2Detune 0.1
  filterMode parallel  filter1Cutoff 0.2  filter2Cutoff 0.3  filter2Output band
  lfo1PerVoice on  lfo1Waveform smoothrandom  lfo1Rate 0.0003
  envelopes 1 attack 0.005 decay 0.0005 sustain 0.3 release 0.002
  route Envelope1 -> Amplitude 1
  route Lfo1 -> Filter1Cutoff 0.1
end
patch 2 lead
  mono on  glideFactor 0.99  osc1Waveform square  osc2Waveform saw  osc2Level 0.5  osc2Sync on
  filterMode single  filter1Cutoff 0.25
  envelopes 1 attack 0.01 decay 0.0005 sustain 0.7 release 0.001
  envelopes 2 attack 0.001 decay 0.0001 sustain 0.2
  route Envelope1 -> Amplitude 1
  route Envelope2 -> Osc2Shape 0.5
  route Lfo1 -> Osc1Pitch 0.2
end
patch 3 hat
  osc1Waveform noise  filterMode single  filter1Output high  filter1Cutoff 0.45
  envelopes 1 attack 1 decay 0.003 sustain 0 release 0.01
  route Envelope1 -> Amplitude 1
end
"""
    for c in range(4):
        text += f"chain {c}\n  mix out <- source  volume 0.3  sends 0.2\n  channel source\nend\n"
    text += "chain 16\n  mix out <- hall\n  reverb hall <- in  dryAmount 0\n  channel in\nend\n"
    scale = ["C", "D", "Eb", "F", "G", "Ab", "Bb"]
    for c, (name, octave, step) in enumerate([("pluck", 4, 1), ("pad", 3, 2), ("lead", 5, 1), ("hat", 6, 1)]):
        text += f"pattern p{c} 32\n"
        for r in range(0, 32, step):
            key = f"{scale[(r * 3 + c) % 7]}{octave + (r // 16)}"
            text += f"  {r} {key}:{150 + (r * 7) % 100}/1\n"
        text += "end\n"
        text += f"sequence {c} p{c}*20\n"
    return text


def write(name, text):
    with open(os.path.join(HERE, name), "w") as f:
        f.write(text)


write("manyvoices.orvex", held_voices(1, 10, "# 511 voices of a plain patch on one channel, held for 10 s.\n"))
write("sixteenchannels.orvex",
      held_voices(16, 2, "# 511 voices of a plain patch on each of the 16 instrument channels, held for 2 s.\n"))
write("automatedeffects.orvex", automated_effects())
write("shortnotes.orvex", short_notes())
