#!/usr/bin/env python3
"""Renders each fixture track with the orvex tool and with the reference model and compares
the float bits sample by sample.

usage: compare.py ORVEX_BINARY [FIXTURE.orvex ...]

A fixture names its length and block sizes on a line
  # reference: frames=N blocks=B1,B2,...
Without fixture arguments every *.orvex beside this script in fixtures/ is compared.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refmodel  # noqa: E402


def fixture_settings(path):
    frames, blocks = 4410, [8820]
    with open(path) as src:
        for line in src:
            if line.startswith('# reference:'):
                for word in line.split(':', 1)[1].split():
                    key, _, value = word.partition('=')
                    if key == 'frames':
                        frames = int(value)
                    elif key == 'blocks':
                        blocks = [int(b) for b in value.split(',')]
    return frames, blocks


def read_f32_wav(path):
    with open(path, 'rb') as wav:
        data = wav.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('%s: not a WAV file' % path)
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        if tag == b'data':
            body = data[pos + 8:pos + 8 + size]
            return list(struct.unpack('<%dI' % (len(body) // 4), body))
        pos += 8 + size + (size & 1)
    raise ValueError('%s: no data chunk' % path)


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def as_float(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


def compare(orvex, fixture, workdir):
    name = os.path.splitext(os.path.basename(fixture))[0]
    frames, blocks = fixture_settings(fixture)
    track = os.path.join(workdir, name + '.track')
    subprocess.run([orvex, 'compile', fixture, '-o', track], check=True)
    with open(track, 'rb') as t:
        data = t.read()
    failures = 0
    compared = 0
    for block in blocks:
        wav = os.path.join(workdir, '%s-%d.wav' % (name, block))
        subprocess.run([orvex, 'render', track, '-o', wav, '--format', 'f32', '--frames', str(frames),
                        '--block', str(block), '--quiet'], check=True)
        engine = read_f32_wav(wav)
        model = [bits(x) for x in refmodel.render_track(data, frames, block)]
        compared += len(model)
        if not any(b & 0x7FFFFFFF for b in model):
            print('%s block %d: the model renders silence; the fixture tests nothing' % (name, block))
            failures += 1
            continue
        if len(engine) != len(model):
            print('%s block %d: %d samples from the engine, %d from the model'
                  % (name, block, len(engine), len(model)))
            failures += 1
            continue
        diff = [i for i in range(len(model)) if engine[i] != model[i]]
        if diff:
            i = diff[0]
            print('%s block %d: %d of %d samples differ; first at frame %d %s: engine %r (%08x), model %r (%08x)'
                  % (name, block, len(diff), len(model), i // 2, 'LR'[i % 2], as_float(engine[i]), engine[i],
                     as_float(model[i]), model[i]))
            failures += 1
        else:
            print('%s block %d: %d samples identical' % (name, block, len(model)))
    return failures, compared


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    orvex = argv[1]
    fixtures = argv[2:]
    if not fixtures:
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')
        fixtures = sorted(os.path.join(here, f) for f in os.listdir(here) if f.endswith('.orvex'))
    start = time.time()
    failures = compared = 0
    with tempfile.TemporaryDirectory() as workdir:
        for fixture in fixtures:
            try:
                f, c = compare(orvex, fixture, workdir)
            except (subprocess.CalledProcessError, refmodel.ModelError, ValueError) as error:
                print('%s: %s' % (fixture, error))
                f, c = 1, 0
            failures += f
            compared += c
    print('%d fixtures, %d samples compared, %d mismatching renders, %.1f s'
          % (len(fixtures), compared, failures, time.time() - start))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
