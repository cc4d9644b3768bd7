"""The reference model of the Orvex engine (player variant), written in plain Python.

Floats are Python doubles that always hold single-precision values: every single-precision
operation is computed in double (exact enough for +, -, *, / and sqrt of two floats) and
rounded with f32(). Oscillator phases, steps, glide and the compressor detector stay in
double; the saturator of the mix node works in x87 extended precision (numpy.longdouble).

It is slow by design: one Python statement per rounding, so that each line can be checked
against the engine's rules. Use it for short renders.
"""
import math
import struct

import numpy

SAMPLE_RATE = 44100
MAX_BLOCK = 8820
CHANNELS = 22

_F = struct.Struct('<f')
_INF = math.inf
# The NaN that x86 produces for an invalid operation (0/0, inf - inf): sign bit set.
_NAN = struct.unpack('<d', struct.pack('<Q', 0xFFF8000000000000))[0]


def f32(x):
    """Round a double to the nearest single-precision value (overflow gives infinity)."""
    try:
        return _F.unpack(_F.pack(x))[0]
    except OverflowError:
        return math.copysign(_INF, x)


def fdiv(a, b):
    """Real division with the IEEE results for a zero divisor."""
    try:
        return a / b
    except ZeroDivisionError:
        if a != a or a == 0.0:
            return _NAN
        return math.copysign(_INF, a) * math.copysign(1.0, b)


def _pow(a, b):
    try:
        return math.pow(a, b)
    except OverflowError:
        if a < 0 and b == math.floor(b) and int(b) % 2 == 1:
            return -_INF
        return _INF
    except ValueError:
        if a == 0.0:
            if b == math.floor(b) and int(b) % 2 == 1:
                return math.copysign(_INF, a)
            return _INF
        return _NAN


def fpow(a, b):
    return f32(_pow(a, b))


def _libm1(fn, x):
    try:
        return fn(x)
    except (ValueError, OverflowError):
        return _NAN  # the C library answers an argument outside the domain with the default NaN


def fsin(x):
    return f32(_libm1(math.sin, x))


def fcos(x):
    return f32(_libm1(math.cos, x))


def ftan(x):
    return f32(_libm1(math.tan, x))


def fsqrt(x):
    return f32(_libm1(math.sqrt, x))


def ffloor(x):
    if x != x or x in (_INF, -_INF):
        return x
    return float(math.floor(x))


def to_int(x):
    """Float to 32-bit integer, truncating; NaN gives 0, out of range saturates."""
    if x != x:
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    return int(x)


def wrap32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


class Random:
    """The engine's 16807 generator; each sequence starts at state 1."""

    def __init__(self):
        self.state = 1

    def bipolar(self):
        self.state = wrap32(self.state * 16807)
        return f32(self.state / 2147483648.0)

    def unipolar(self):
        return f32(self.bipolar() * 0.5 + 0.5)


class ModelError(Exception):
    pass


# Single-precision constants used by the rules.
F0_1 = f32(0.1)
F0_2 = f32(0.2)
F0_8 = f32(0.8)
F0_001 = f32(0.001)
F0_002 = f32(0.002)
F0_01 = f32(0.01)
F0_015 = f32(0.015)
F0_28 = f32(0.28)
F0_7 = f32(0.7)
F0_4 = f32(0.4)
F1_3 = f32(1.3)
F1_5 = f32(1.5)
F0_35 = f32(0.35)
F0_9 = f32(0.9)
F0_199 = f32(0.199)
F1E_18 = f32(1e-18)
PI = f32(3.1415927)
TWO_PI = f32(6.2831855)
QUARTER_PI = f32(0.7853982)
F_1_4137167 = f32(1.4137167)
F_E = f32(2.7182817)
SEMITONE = f32(1.0594631)
BASE_STEP = 0.014637986568754417 / 100
LN2 = math.log(2.0)


# ---------------------------------------------------------------- patch

ENTRY_FIELDS = [
    ('i', 'osc1Waveform'), ('i', 'osc2Waveform'), ('i', 'osc3Waveform'),
    ('i', 'osc1Transpose'), ('i', 'osc2Transpose'), ('i', 'osc3Transpose'),
    ('f', 'osc1Detune'), ('f', 'osc2Detune'), ('f', 'osc3Detune'),
    ('f', 'osc1Shape'), ('f', 'osc2Shape'), ('f', 'osc3Shape'),
    ('f', 'osc1Level'), ('f', 'osc2Level'), ('f', 'osc3Level'),
    ('f', 'stringCutoff'), ('f', 'reserved1'), ('i', 'reserved2'),
    ('f', 'stringFilterMix'), ('f', 'stringLevel'), ('f', 'oscStringBalance'),
    ('B', 'osc2Sync'), ('3x', None),
    ('f', 'lfo1Rate'), ('f', 'lfo2Rate'), ('i', 'lfo1Waveform'), ('i', 'lfo2Waveform'),
    ('B', 'lfo1PerVoice'), ('B', 'lfo2PerVoice'), ('2x', None),
    ('16f', 'envelopes'),
    ('i', 'filterMode'), ('i', 'filter1Output'), ('f', 'filter1Cutoff'), ('f', 'filter1Resonance'),
    ('i', 'filter2Output'), ('f', 'filter2Cutoff'), ('f', 'filter2Resonance'),
    ('f', 'filter1Mix'), ('f', 'filter2Mix'),
    ('B', 'filter2FollowsFilter1'), ('B', 'voiceDistortion'), ('2x', None),
    ('f', 'voiceDistortionDrive'), ('f', 'voiceDistortionClipSpeed'),
    ('B', 'mono'), ('3x', None), ('f', 'glideFactor'),
]
PATCH_STRUCT = struct.Struct('<' + ''.join(t for t, _ in ENTRY_FIELDS))
assert PATCH_STRUCT.size == 228


class Patch:
    def __init__(self):
        self.osc1Waveform, self.osc2Waveform, self.osc3Waveform = 3, 0, 0
        self.osc1Transpose = self.osc2Transpose = self.osc3Transpose = 0
        self.osc1Detune = self.osc2Detune = self.osc3Detune = 0.0
        self.osc1Shape = self.osc2Shape = self.osc3Shape = 0.0
        self.osc1Level, self.osc2Level, self.osc3Level = 1.0, 0.0, 0.0
        self.stringCutoff = 0.5
        self.reserved1, self.reserved2 = 0.0, 10
        self.stringFilterMix = 1.0
        self.stringLevel = 0.0
        self.oscStringBalance = 0.0
        self.osc2Sync = 0
        self.lfo1Rate = self.lfo2Rate = f32(0.0001)
        self.lfo1Waveform = self.lfo2Waveform = 0
        self.lfo1PerVoice = self.lfo2PerVoice = 0
        self.envelopes = [f32(0.00001), f32(0.00001), f32(0.7), f32(0.00001)] * 4
        self.filterMode = 0
        self.filter1Output = 0
        self.filter1Cutoff = F0_35
        self.filter1Resonance = 1.0
        self.filter2Output = 0
        self.filter2Cutoff = F0_35
        self.filter2Resonance = 1.0
        self.filter1Mix = self.filter2Mix = 1.0
        self.filter2FollowsFilter1 = 0
        self.voiceDistortion = 0
        self.voiceDistortionDrive = 0.0
        self.voiceDistortionClipSpeed = 0.0
        self.mono = 0
        self.glideFactor = F0_9
        self.modulations = [[] for _ in range(21)]  # entries (source, depth, depthSource)
        self.modulatorMask = 0

    def load(self, data):
        values = list(PATCH_STRUCT.unpack(data))
        for kind, name in ENTRY_FIELDS:
            if name is None:
                continue
            if name == 'envelopes':
                self.envelopes = values[:16]
                del values[:16]
            else:
                setattr(self, name, values.pop(0))


# ---------------------------------------------------------------- parameter table

class ParameterDestination:
    def __init__(self):
        self.targets = [None] * 16  # (object, attribute or index)
        self.minimum = 0.0
        self.maximum = 0.0
        self.range = 0.0
        self.integerTarget = False
        self.curve = 0

    def configure(self, minimum, maximum, integer=False, curve=0):
        self.minimum, self.maximum = f32(minimum), f32(maximum)
        self.range = f32(self.maximum - self.minimum)
        self.integerTarget = integer
        self.curve = curve
        self.targets = [None] * 16

    def configureForAllChannels(self, minimum, maximum, target):
        self.configure(minimum, maximum, False, 0)
        self.targets = [target] * 16


PATCH_CONTROLLERS = [
    ('osc1Transpose', -24, 24, True, 0), ('osc1Detune', -1, 1, False, 0),
    ('osc2Transpose', -24, 24, True, 0), ('osc2Detune', -1, 1, False, 0),
    ('osc3Transpose', -24, 24, True, 0), ('osc3Detune', -1, 1, False, 0),
    ('osc1Level', 0, 1, False, 0), ('osc2Level', 0, 1, False, 0), ('osc3Level', 0, 1, False, 0),
    ('osc1Shape', -1, 1, False, 0), ('osc2Shape', -1, 1, False, 0), ('osc3Shape', -1, 1, False, 0),
    ('filter1Cutoff', F0_002, F0_35, False, 0), ('filter1Resonance', 0, F0_9, False, 0),
    ('filter2Cutoff', F0_002, F0_35, False, 0), ('filter2Resonance', 0, F0_9, False, 0),
    (('env', 2), 0, 1, False, 0), (('env', 6), 0, 1, False, 0),
    (('env', 10), 0, 1, False, 0), (('env', 14), 0, 1, False, 0),
]
for _set in range(4):
    for _k in (0, 1, 3):
        PATCH_CONTROLLERS.append((('env', _set * 4 + _k), 0, 1, False, 1))
PATCH_CONTROLLERS += [
    ('lfo1Rate', 0, 1, False, 2), ('lfo2Rate', 0, 1, False, 2),
    ('voiceDistortionDrive', 0, 1, False, 0), ('voiceDistortionClipSpeed', 0, 1, False, 0),
]
assert len(PATCH_CONTROLLERS) == 36


def write_target(target, value):
    obj, key = target
    if isinstance(key, int):
        obj[key] = value
    else:
        setattr(obj, key, value)


# ---------------------------------------------------------------- effects

class EffectBase:
    def __init__(self, type_code, input_capacity):
        self.type = type_code
        self.inputs = []
        self.inputCapacity = input_capacity
        self.output = [0.0] * MAX_BLOCK
        self.synth = None
        self.firstControllerIndex = 128

    def add_input(self, node):
        if len(self.inputs) >= self.inputCapacity:
            raise ModelError("Cannot add one more item to fixedsizelist. The list is full!")
        self.inputs.append(node)

    def input_block(self):
        if not self.inputs:
            raise ModelError("Index out of bounds!")
        return self.inputs[0].output

    def registerParameters(self, table):
        pass

    def register_list(self, table, params):
        for k, (name, lo, hi) in enumerate(params):
            table[self.firstControllerIndex + k].configureForAllChannels(lo, hi, (self, name))


class ResonantLowpass:
    def __init__(self):
        self.cutoff = 0.0
        self.resonance = 0.0
        self.a0 = self.a1 = self.b1 = self.b2 = 0.0
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def updateCoefficients(self):
        r = f32(f32(self.resonance * F1_3) + F0_1)
        w = f32(f32(self.cutoff * F_1_4137167) + f32(0.02))
        c = f32(fdiv(1.0, ftan(w)))
        cc = f32(c * c)
        rc = f32(r * c)
        self.a0 = f32(fdiv(1.0, f32(f32(rc + 1.0) + cc)))
        self.a1 = f32(2.0 * self.a0)
        self.b1 = f32(f32(2.0 * f32(1.0 - cc)) * self.a0)
        self.b2 = f32(f32(f32(1.0 - rc) + cc) * self.a0)
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def processSample(self, x):
        y = f32(self.a0 * x + self.a1 * self.x1 + self.a0 * self.x2 - self.b1 * self.y1 - self.b2 * self.y2)
        self.y2 = self.y1
        self.y1 = y
        self.x2 = self.x1
        self.x1 = x
        return y


DIST_LINE = 22100


class EffectDistortion(EffectBase):
    def __init__(self):
        super().__init__(2, 1)
        self.drive = 0.0
        self.clipSpeed = 0.0
        self.threshold = F0_8
        self.clipTarget = f32(0.3)
        self.outputLevel = F0_8
        self.feedback = 0.0
        self.delay = 0.0
        self.filterMix = 0.0
        self.filter = ResonantLowpass()
        self.clipping = False
        self.held = 0.0
        self.line = [0.0] * DIST_LINE
        self.readIndex = 0
        self.writeIndex = 0
        self.filter.cutoff = 0.5
        self.filter.resonance = 1.0
        self.filter.updateCoefficients()

    def distort(self, n, inp, out):
        gain = f32(f32(self.drive * 30.0) + 1.0)
        gain = f32(gain * gain)
        k = f32(1.0 - f32(self.clipSpeed * F0_1))
        thr = self.threshold
        tgt = self.clipTarget
        delay = self.delay
        if delay != delay or delay < 0.0:
            delay = 0.0
        elif delay > 22099.0:
            delay = 22099.0
        d = int(math.floor(delay)) + 1
        self.readIndex = self.writeIndex - d
        if self.readIndex < 0:
            self.readIndex += DIST_LINE
        line = self.line
        flt = self.filter
        for j in range(n):
            x = f32(f32(inp[j] * gain) + f32(f32(line[self.readIndex] * self.feedback) * F1_5))
            if not self.clipping:
                if x > thr:
                    self.clipping = True
                    self.held = thr
                    x = thr
                elif x < -thr:
                    self.clipping = True
                    self.held = -thr
                    x = -thr
            elif self.held > 0.0:
                if x < -thr:
                    self.held = -thr
                    x = -thr
                elif x < self.held:
                    self.clipping = False
                else:
                    self.held = f32(f32(f32(self.held - tgt) * k) + tgt)
                    x = self.held
            else:
                if x > thr:
                    self.held = thr
                    x = thr
                elif x > self.held:
                    self.clipping = False
                else:
                    self.held = f32(f32(f32(self.held + tgt) * k) - tgt)
                    x = self.held
            y = flt.processSample(x)
            x = f32(f32(f32(y - x) * f32(1.0 - self.filterMix)) + x)
            line[self.writeIndex] = x
            out[j] = f32(x * self.outputLevel)
            self.writeIndex = (self.writeIndex + 1) % DIST_LINE
            self.readIndex = (self.readIndex + 1) % DIST_LINE

    def process(self, n):
        self.distort(n, self.input_block(), self.output)

    def registerParameters(self, table):
        self.register_list(table, [('drive', 0, 1), ('clipSpeed', 0, 1), ('clipTarget', 0, 1),
                                   ('threshold', 0, 1), ('outputLevel', 0, 1), ('feedback', 0, 1),
                                   ('delay', 0, 22050), ('filterMix', 0, 1)])


TAPE = 441000


class EffectTapeEcho(EffectBase):
    def __init__(self):
        super().__init__(5, 1)
        self.feedback = 0.0
        self.delayTime = F0_01
        self.flutterDepth = 0.0
        self.flutterRate = F0_1
        self.dryAmount = F0_2
        self.filter = ResonantLowpass()
        self.filter.cutoff = 1.0
        self.filter.resonance = 1.0
        self.value = [0.0] * TAPE
        self.speed = [0.0] * TAPE
        self.readPosition = 0.0
        self.writePosition = 0
        self.flutterPhase = 0.0
        self.appliedDelayTime = 0.0
        self.prepare()

    @staticmethod
    def _clamp01(t):
        if t < 0.0:
            return 0.0
        if t > 1.0:
            return 1.0
        return t

    def prepare(self):
        self.writePosition = to_int(self._clamp01(self.delayTime) * 440999.0)
        self.appliedDelayTime = self.delayTime
        self.filter.updateCoefficients()

    @staticmethod
    def _lap_steps(t):
        # The whole number of t x 440999, plus one: not bounded by the int range (NaN as 0).
        d = t * 440999.0
        if d != d:
            return 1
        if math.isinf(d):
            return d
        return math.trunc(d) + 1

    def retime(self, t):
        new_steps = self._lap_steps(t)
        old_steps = self._lap_steps(self.appliedDelayTime)
        ratio = f32(old_steps / new_steps)
        i = to_int(self.readPosition)
        speed = self.speed
        while i != self.writePosition:
            s = f32(speed[i] + 1.0)
            s = f32(s * ratio)
            speed[i] = f32(s - 1.0)
            i = (i + 1) % TAPE

    def process(self, n):
        inp = self.input_block()
        out = self.output
        dry = self.dryAmount
        wet = f32(1.0 - dry)
        value, speed = self.value, self.speed
        flt = self.filter
        for j in range(n):
            fp = f32(self.flutterPhase + self.flutterRate)
            if fp > 1.0:
                fp = f32(fp - 2.0)
            self.flutterPhase = fp
            wobble = f32(f32(f32(1.0 - abs(fp)) * fp) * self.flutterDepth)
            t = self._clamp01(self.delayTime)
            if t != self.appliedDelayTime:
                self.retime(t)
                self.appliedDelayTime = t
            rp = self.readPosition
            nn = int(math.floor(rp))
            i0 = nn % TAPE
            i1 = (i0 + 1) % TAPE
            fr = f32(rp - nn)
            g = f32(1.0 - fr)
            cv = f32(f32(value[i0] * g) + f32(value[i1] * fr))
            cs = f32(f32(speed[i0] * g) + f32(speed[i1] * fr))
            rp = f32(((cs + 1.0) + wobble) + rp)
            # From 2^43 on a step of the tape length no longer moves the float: the loops
            # would never end, and the head goes back to cell 0 (as from NaN or infinity).
            if not abs(rp) < 8796093022208.0:
                rp = 0.0
            while rp < 0.0:
                rp = f32(rp + TAPE)
            while rp >= TAPE:
                rp = f32(rp - TAPE)
            self.readPosition = rp
            cv = f32(f32(flt.processSample(cv) * F0_2) + f32(cv * F0_8))
            x = inp[j]
            r = f32(x + f32(f32(cv * self.feedback) * F1_5))
            if r < -1.0:
                r = -1.0
            elif r > 1.0:
                r = 1.0
            value[self.writePosition] = r
            speed[self.writePosition] = 0.0
            self.writePosition = (self.writePosition + 1) % TAPE
            out[j] = f32(f32(cv * wet) + f32(x * dry))

    def registerParameters(self, table):
        self.register_list(table, [('delayTime', 0, 1), ('feedback', 0, 1), ('dryAmount', 0, 1),
                                   ('flutterDepth', 0, 10), ('flutterRate', 0, 1)])
        table[self.firstControllerIndex].curve = 3


COMB_A = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
ALLPASS_A = [556, 441, 341, 225]


class EffectReverb(EffectBase):
    def __init__(self):
        super().__init__(4, 1)
        self.roomSize = 0.5
        self.damping = 0.5
        self.dryAmount = F0_2
        self.width = 1.0
        self.appliedRoomSize = 0.5
        self.appliedDamping = 0.5
        # combs: [buffer, position, store]; allpasses: [buffer, position]
        self.combsA = [[[0.0] * s, 0, 0.0] for s in COMB_A]
        self.combsB = [[[0.0] * (s + 23), 0, 0.0] for s in COMB_A]
        self.allA = [[[0.0] * s, 0] for s in ALLPASS_A]
        self.allB = [[[0.0] * (s + 23), 0] for s in ALLPASS_A]
        self.fb = 0.0
        self.damp1 = 0.0
        self.damp2 = 0.0
        self.updateCombs()

    def updateCombs(self):
        self.fb = f32(f32(self.roomSize * F0_28) + F0_7)
        d = f32(self.damping * F0_4)
        self.damp1 = d
        self.damp2 = f32(1.0 - d)
        self.appliedRoomSize = self.roomSize
        self.appliedDamping = self.damping

    def process(self, n):
        inp = self.input_block()
        if self.roomSize != self.appliedRoomSize or self.damping != self.appliedDamping:
            self.updateCombs()
        out = self.output
        wet = f32(f32(1.0 - self.dryAmount) * 3.0)
        dry = f32(self.dryAmount * 2.0)
        wet_a = f32(f32(f32(self.width / 2.0) + 0.5) * wet)
        wet_b = f32(f32(f32(1.0 - self.width) / 2.0) * wet)
        eps = F1E_18
        fb, damp1, damp2 = self.fb, self.damp1, self.damp2
        banks = ((self.combsA, self.allA), (self.combsB, self.allB))
        for j in range(n):
            x = inp[j]
            u = f32(f32(x * 2.0) * F0_015)
            sums = []
            for combs, alls in banks:
                acc = 0.0
                for comb in combs:
                    buf, pos, store = comb
                    y = buf[pos]
                    y = f32(f32(y + eps) - eps)
                    store = f32(f32(y * damp2) + f32(store * damp1))
                    store = f32(f32(store + eps) - eps)
                    buf[pos] = f32(f32(store * fb) + u)
                    pos += 1
                    if pos >= len(buf):
                        pos = 0
                    comb[1] = pos
                    comb[2] = store
                    acc = f32(y + acc)
                for ap in alls:
                    buf, pos = ap
                    b = buf[pos]
                    b = f32(f32(b + eps) - eps)
                    y = f32(-acc + b)
                    buf[pos] = f32(f32(b * 0.5) + acc)
                    pos += 1
                    if pos >= len(buf):
                        pos = 0
                    ap[1] = pos
                    acc = y
                sums.append(acc)
            out[j] = f32(f32(f32(sums[0] * wet_a) + f32(sums[1] * wet_b)) + f32(x * dry))

    def registerParameters(self, table):
        self.register_list(table, [('roomSize', 0, 1), ('damping', 0, 1), ('dryAmount', 0, 1),
                                   ('width', 0, 1)])


def time_coefficient(t):
    if t > 0.0:
        e = f32(fdiv(-1000.0, f32(t * 44100.0)))
        return fpow(F_E, e)
    return 0.0


class EffectCompressor(EffectBase):
    def __init__(self):
        super().__init__(6, 1)
        self.threshold = 0.5
        self.amount = 0.5
        self.rmsTime = 1.0
        self.attackTime = F0_1
        self.releaseTime = 300.0
        self.envelope = 0.0
        self.meanSquare = 1e-25

    def process(self, n):
        inp = self.input_block()
        out = self.output
        a = time_coefficient(self.attackTime)
        r = time_coefficient(self.releaseTime)
        m = time_coefficient(self.rmsTime)
        for j in range(n):
            x = inp[j]
            s = 2.0 * x * x + 1e-25
            self.meanSquare = (self.meanSquare - s) * m + s
            level = fsqrt(f32(self.meanSquare))
            c = a if self.envelope < level else r
            self.envelope = f32(f32(f32(1.0 - c) * level) + f32(c * self.envelope))
            if self.threshold < self.envelope:
                g = f32(1.0 - f32(f32(self.envelope - self.threshold) * self.amount))
            else:
                g = 1.0
            out[j] = f32(x * g)

    def registerParameters(self, table):
        self.register_list(table, [('threshold', 0, 1), ('amount', 0, 1), ('rmsTime', 0, 5),
                                   ('attackTime', 0, 100), ('releaseTime', 0, 100)])


class EffectDecimator(EffectBase):
    def __init__(self):
        super().__init__(7, 1)
        self.rate = 1.0
        self.bits = 4.0
        self.heldSample = 0.0
        self.holdCounter = 0

    def process(self, n):
        inp = self.input_block()
        out = self.output
        scale = fpow(2.0, self.bits)
        period = to_int(ffloor(fpow(2.0, f32(f32(1.0 - self.rate) * 10.0))))
        quantise = self.bits < 32.0
        for j in range(n):
            x = inp[j]
            self.holdCounter += 1
            if self.holdCounter >= period:
                self.heldSample = x
                self.holdCounter = 0
            u = self.heldSample
            if quantise:
                sign = 1.0
                if u < 0.0:
                    sign = -1.0
                    u = -u
                u = f32(f32(fdiv(ffloor(f32(u * scale)), scale)) * sign)
            out[j] = u

    def registerParameters(self, table):
        self.register_list(table, [('rate', 0, 1), ('bits', 1, 32)])


def pan_gains(pan):
    left = f32(1.0 - pan) if pan >= 0.0 else 1.0
    right = f32(1.0 + pan) if pan <= 0.0 else 1.0
    return left, right


_LD = numpy.longdouble
_LD27 = _LD(27)
_LD9 = _LD(9)


def soft_clip(x):
    if x < -3.0:
        return -1.0
    if x > 3.0:
        return 1.0
    v = _LD(x)
    r = v * (v * v + _LD27) / (_LD9 * v * v + _LD27)
    return float(numpy.float32(r))


class ChannelMix(EffectBase):
    def __init__(self):
        super().__init__(8, 1)
        self.drive = 1.0
        self.volume = 1.0
        self.lowGain = 0.0
        self.highGain = 0.0
        self.midGain = 0.0
        self.midFrequency = 0.5
        self.midBandwidth = f32(0.05)
        self.pan = 0.0
        self.sends = [0.0] * 6
        self.leftGain = self.rightGain = 1.0
        self.highOn = self.peakOn = self.lowOn = False
        self.hc = self.hH = 0.0
        self.pc = self.pd = self.pH = 0.0
        self.lc = self.lH = 0.0
        self.px1 = self.px2 = self.py1 = self.py2 = 0.0
        self.hs = 0.0
        self.ls = 0.0
        self.updateEqualizer()
        self.updatePan()

    def updateEqualizer(self):
        self.highOn = self.highGain < -F0_001 or self.highGain > F0_001
        self.peakOn = self.midGain < -F0_001 or self.midGain > F0_001
        self.lowOn = self.lowGain < -F0_001 or self.lowGain > F0_001
        k = f32(1.1495411)
        v = fpow(10.0, f32(self.highGain / 20.0))
        self.hH = f32(f32(v - 1.0) / 2.0)
        if self.highGain > 0.0:
            self.hc = f32(fdiv(f32(k - 1.0), f32(k + 1.0)))
        else:
            vk = f32(v * k)
            self.hc = f32(fdiv(f32(vk - 1.0), f32(vk + 1.0)))
        t = ftan(f32(self.midBandwidth * PI))
        v = fpow(10.0, f32(self.midGain / 20.0))
        self.pH = f32(f32(v - 1.0) / 2.0)
        d = f32(-fcos(f32(self.midFrequency * TWO_PI)))
        if self.midGain > 0.0:
            c = f32(fdiv(f32(t - 1.0), f32(t + 1.0)))
        else:
            c = f32(fdiv(f32(t - v), f32(t + v)))
        self.pc = c
        self.pd = f32(f32(1.0 - c) * d)
        k = f32(0.005699096)
        v = fpow(10.0, f32(self.lowGain / 20.0))
        self.lH = f32(f32(v - 1.0) / 2.0)
        if self.lowGain > 0.0:
            self.lc = f32(fdiv(f32(k - 1.0), f32(k + 1.0)))
        else:
            self.lc = f32(fdiv(f32(k - v), f32(k + v)))

    def updatePan(self):
        self.leftGain, self.rightGain = pan_gains(self.pan)

    def process(self, n):
        if len(self.inputs) != 1:
            raise ModelError("inputs.Size() == 1")
        inp = self.inputs[0].output
        out = self.output
        buses = [self.synth.channels[16 + i].output for i in range(6)]
        sends = self.sends
        for j in range(n):
            v = f32(inp[j] * self.drive)
            v = soft_clip(v)
            if self.highOn:
                c, s = self.hc, self.hs
                u = f32(v - f32(c * s))
                v = f32(v + f32(f32(v - f32(f32(u * c) + s)) * self.hH))
                self.hs = u
            if self.peakOn:
                c, d = self.pc, self.pd
                a = f32(-c * v)
                a = f32(a + f32(d * self.px1))
                a = f32(a + self.px2)
                a = f32(a - f32(d * self.py1))
                a = f32(a + f32(c * self.py2))
                w = f32(v + f32(f32(v - a) * self.pH))
                self.px2 = self.px1
                self.px1 = v
                self.py2 = self.py1
                self.py1 = a
                v = w
            if self.lowOn:
                c, s = self.lc, self.ls
                u = f32(v - f32(c * s))
                v = f32(v + f32(f32(f32(f32(u * c) + s) + v) * self.lH))
                self.ls = u
            for i in range(6):
                bus = buses[i]
                bus[j] = f32(bus[j] + f32(v * sends[i]))
            out[j] = f32(v * self.volume)


# ---------------------------------------------------------------- envelopes, LFOs

class Envelope:
    __slots__ = ('stage', 'finished', 'params', 'base')

    def __init__(self, params, base):
        self.stage = 0
        self.finished = False
        self.params = params  # the patch's envelope list
        self.base = base      # index of this set's attack

    def update(self, level, gate):
        p = self.params
        b = self.base
        st = self.stage
        if st == 0:
            if gate:
                level = f32(level + p[b])
                if level >= 1.0:
                    level = 1.0
                    self.stage = 1
            else:
                self.stage = 3
        elif st == 1:
            if gate:
                level = f32(level - p[b + 1])
                if level <= p[b + 2]:
                    level = p[b + 2]
                    self.stage = 2
            else:
                self.stage = 3
        elif st == 2:
            if not gate:
                self.stage = 3
        else:
            if not self.finished:
                level = f32(level - p[b + 3])
                if level < 0.0:
                    level = 0.0
                    self.finished = True
        return level


class Lfo:
    def __init__(self, rnd):
        self.buffer = [0.0] * SAMPLE_RATE
        self.phase = 0.0
        self.rate = 0.0
        self.waveform = 0
        self.half = False
        self.target = 0.0
        self.slope = 0.0
        self.rnd = rnd
        self.value = rnd.bipolar()

    def generate(self, n):
        rate = self.rate
        half_period = f32(fdiv(0.5, rate))
        code = self.waveform
        buf = self.buffer
        phase = self.phase
        value = self.value
        for i in range(n):
            phase = f32(phase + rate)
            phase = f32(phase - ffloor(phase))
            p = phase
            if code == 5 or code == 6:
                if (not self.half and p < 0.5) or (self.half and p >= 0.5):
                    self.half = not self.half
                    self.target = self.rnd.bipolar()
                    self.slope = f32(fdiv(f32(self.target - value), half_period))
                if code == 5:
                    value = self.target
                else:
                    value = f32(value + self.slope)
            elif code == 1:
                value = 1.0 if p < 0.5 else -1.0
            elif code == 2:
                value = 1.0 if p < 0.25 else (0.0 if p < 0.5 else (-1.0 if p < 0.75 else 0.0))
            elif code == 3:
                value = f32(1.0 - f32(2.0 * p))
            elif code == 4:
                if p < 0.5:
                    value = f32(1.0 - f32(4.0 * p))
                else:
                    value = f32(f32(4.0 * f32(p - 0.5)) - 1.0)
            else:
                t = f32(f32(2.0 * p) - 1.0)
                value = f32(t * f32(1.0 - abs(t)))
            buf[i] = value
        self.phase = phase
        self.value = value


# ---------------------------------------------------------------- string model

class VoiceStringHelper:
    def __init__(self, patch):
        self.patch = patch
        self.length = 1348
        self.loop = [0.0] * 1348
        self.endA = 0
        self.endB = 674
        self.x1 = 0.0
        self.y1 = 0.0

    def tune(self, p):
        half = self.length // 2
        q = fdiv(half, p * 1372.5)
        if q != q:
            n = 0
        elif q >= 2147483648.0 or q <= -2147483649.0:
            n = 674  # a quotient beyond the int range gives the longest loop
        else:
            n = int(q)
        if n > half:
            n = half
        elif n < 4:
            n = 4
        self.length = n
        self.endA = 0
        self.endB = n // 2

    def pluck(self, v):
        loop = self.loop
        length = self.length
        e = length // 8
        q = self.endA

        def write(shape):
            nonlocal q
            loop[q] = f32(f32(F0_2 * loop[q]) + shape)
            q = (q + 1) % length

        for i in range(e):
            write(f32(f32(i * v) / e))
        n = self.endB - self.endA
        if n < 0:
            n += length
        for j in range(e, n):
            write(f32(f32(1.0 - f32(float(j - e) / float(n - e))) * v))
        q = self.endB
        n = self.endA - self.endB
        if n < 0:
            n += length
        for i in range(n - e):
            write(f32(f32(i * v) / float(n - e)))
        for l in range(n - e, n):
            write(f32(f32(1.0 - f32(float(l - n + e) / e)) * v))

    def tick(self):
        loop = self.loop
        length = self.length
        a_ = self.endA
        loop[a_] = -loop[a_]
        d = self.patch.stringCutoff
        m = self.patch.stringFilterMix
        one_d = f32(1.0 + d)
        a = f32(fdiv(d, one_d))
        b = f32(fdiv(f32(1.0 - d), one_d))
        s = loop[a_]
        y = f32(f32(f32(s * a) + f32(self.x1 * a)) + f32(self.y1 * b))
        self.x1 = s
        self.y1 = y
        loop[a_] = f32(f32(s * m) + f32(f32(1.0 - m) * y))
        self.endA = a_ = (a_ + 1) % length
        b_ = self.endB
        loop[b_] = -loop[b_]
        self.endB = (b_ + 1) % length
        e = length // 8
        return f32(loop[(a_ + e) % length] + loop[(a_ - e) % length])


# ---------------------------------------------------------------- voice

SOURCE_INDEX = {1: 0, 2: 1, 4: 2, 8: 3, 16: 4, 32: 5, 64: 6, 128: 7, 256: 8}
ROUTING_ORDER = [0, 1, 7, 2, 3, 4, 5, 6] + list(range(8, 21))
# value slots of a voice: 0..3 envelope levels, 4..5 LFO values, 6..8 oscillator outputs,
# 9..12 depth values, then the entries' own depths.
MMD = 9


def waveform(p, code, shape, noise):
    s = f32(f32(shape * 0.5) + 0.5)
    if s > p:
        w = p / s * 0.5
    else:
        w = fdiv(p - s, 1.0 - s) * 0.5 + 0.5
    if code == 1:
        t = f32(w)
        return fsin(f32(t * 6.2831854820251465))
    if code == 2:
        return 1.0 if w < 0.5 else -1.0
    if code == 3:
        return f32(w * 2.0 - 1.0)
    if code == 4:
        if w < 0.5:
            return f32(1.0 - f32(w * 4.0))
        return f32(f32((w - 0.5) * 4.0) - 1.0)
    if code == 5:
        return noise.bipolar()
    if code == 6:
        e = (shape + 1.0) * 0.25
        if p < e:
            return 1.0
        if 0.5 <= p < 0.5 + e:
            return -1.0
        return 0.0
    return 0.0


class Voice:
    def __init__(self, synth, channel, key, velocity, prev):
        patch = channel.patch
        self.key = key
        self.velocity = velocity
        self.patch = patch
        self.channel = channel
        self.gate = True
        self.V = [0.0] * 13
        self.amplitude = 1.0
        self.glideProgress = 0.0
        self.glideRatio = [0.0, 0.0, 0.0]
        self.filt = [0.0, 0.0, 0.0, 0.0]  # low1, band1, low2, band2
        self.string = VoiceStringHelper(patch)
        self.envs = [Envelope(patch.envelopes, 4 * k) for k in range(4)]
        self.dist = EffectDistortion()
        self.serial = synth.voiceCounter
        synth.voiceCounter = (synth.voiceCounter + 1) & 0xFFFFFFFF
        self.increment = []
        for k in range(3):
            tr = (patch.osc1Transpose, patch.osc2Transpose, patch.osc3Transpose)[k]
            dt = (patch.osc1Detune, patch.osc2Detune, patch.osc3Detune)[k]
            t = f32(f32(float(wrap32(key + tr))) + dt)
            self.increment.append(fpow(SEMITONE, t) * BASE_STEP)
        if prev is not None:
            self.glideProgress = 1.0
            self.glideRatio = [prev.increment[k] / self.increment[k] - 1.0 for k in range(3)]
            for k in range(4):
                self.envs[k].stage = 2
                self.V[k] = patch.envelopes[4 * k + 2]
            self.phase = list(prev.phase)
        else:
            self.phase = [synth.voiceRandom.unipolar() for _ in range(3)]
        self.routing = [[] for _ in range(21)]
        for li in ROUTING_ORDER:
            for source, depth, depth_source in patch.modulations[li]:
                if depth_source < 0:
                    di = len(self.V)
                    self.V.append(depth)
                elif depth_source <= 3:
                    di = MMD + depth_source
                else:
                    raise ModelError("srcMod.depthSource < sizeof(modulatedModulationDepth)/sizeof(float)")
                if source not in SOURCE_INDEX:
                    raise ModelError("Unknown modulation source found. Smells like a case of bad coding!")
                self.routing[li].append((SOURCE_INDEX[source], di))
        self.mask = patch.modulatorMask
        self.hasOwnLfo = [bool(patch.lfo1PerVoice) or bool(self.routing[19]),
                          bool(patch.lfo2PerVoice) or bool(self.routing[20])]
        self.ownLfo = [None, None]
        for k in range(2):
            if self.hasOwnLfo[k]:
                lfo = Lfo(synth.lfoRandom)
                if self.routing[19 + k]:
                    lfo.phase = channel.lfos[k].phase
                self.ownLfo[k] = lfo
        self.string.tune(self.increment[0])
        self.string.pluck(velocity)
        self.dist.filter.cutoff = 1.0
        self.dist.filter.resonance = 1.0
        self.dist.filter.updateCoefficients()
        self.noise = synth.noiseRandom

    def release(self):
        self.gate = False

    def isFinished(self):
        return (not self.gate) and self.amplitude <= F0_001

    def _sum(self, lst, acc=0.0):
        V = self.V
        for si, di in lst:
            acc = f32(acc + f32(V[si] * V[di]))
        return acc

    def _product(self, lst):
        V = self.V
        acc = 1.0
        for si, di in lst:
            acc = f32(acc * f32(V[si] * V[di]))
        return acc

    @staticmethod
    def _filter_gain(q):
        return fsqrt(f32(fcos(f32(f32(fpow(q, F0_1) * 0.5) * PI)) + F0_01))

    @staticmethod
    def _coefficient(c):
        if c > 0.5:
            c = 0.5
        elif c < F0_002:
            c = F0_002
        return c, f32(2.0 * fsin(f32(c * QUARTER_PI)))

    @staticmethod
    def _select(code, low, band, high):
        if code == 1:
            return band
        if code == 2:
            return high
        if code == 3:
            return f32(low - high)
        if code == 4:
            return f32(low + high)
        return low

    @staticmethod
    def _state_variable(filt, at, x, gain, q, f, output):
        # One step of a state-variable filter whose low and band states are filt[at], filt[at + 1].
        low, band = filt[at], filt[at + 1]
        high = f32(f32(f32(x * gain) - low) - f32(q * band))
        band = f32(f32(f * high) + band)
        low = f32(f32(f * band) + low)
        filt[at], filt[at + 1] = low, band
        return Voice._select(output, low, band, high)

    def render(self, out, offset, n, block_offset):
        patch = self.patch
        V = self.V
        R = self.routing
        g = f32(self.velocity * F0_2)
        lfo_buf = [None, None]
        lfo_pos = [0, 0]
        for k in range(2):
            if self.hasOwnLfo[k]:
                lfo = self.ownLfo[k]
                lfo.waveform = patch.lfo2Waveform if k else patch.lfo1Waveform
                if not R[19 + k]:
                    lfo.rate = patch.lfo2Rate if k else patch.lfo1Rate
                    lfo.generate(n)
                lfo_buf[k] = lfo.buffer
            else:
                lfo_buf[k] = self.channel.lfos[k].buffer
                lfo_pos[k] = block_offset
        g1 = self._filter_gain(patch.filter1Resonance)
        g2 = self._filter_gain(patch.filter2Resonance)
        osc_gain, string_gain = pan_gains(patch.oscStringBalance)
        mask = self.mask
        envs = self.envs
        phase = self.phase
        inc = self.increment
        filt = self.filt
        for j in range(n):
            for k in range(4):
                if mask & (1 << k):
                    V[k] = envs[k].update(V[k], self.gate)
            for k in range(2):
                if mask & (16 << k):
                    if self.hasOwnLfo[k] and R[19 + k]:
                        lfo = self.ownLfo[k]
                        s = self._sum(R[19 + k])
                        lfo.rate = f32(fpow(10000000.0, s) * (patch.lfo2Rate if k else patch.lfo1Rate))
                        lfo.generate(1)
                        V[4 + k] = lfo.buffer[0]
                    else:
                        V[4 + k] = lfo_buf[k][lfo_pos[k]]
                        lfo_pos[k] += 1
            for i in range(4):
                V[MMD + i] = self._product(R[11 + i])
            # oscillators
            shape = patch.osc1Shape
            if R[8]:
                shape = self._sum(R[8], shape)
            y = waveform(phase[0], patch.osc1Waveform, shape, self.noise)
            if R[15]:
                y = f32(y * self._product(R[15]))
            V[6] = y
            mix = f32(patch.osc1Level * y)
            if patch.osc2Waveform != 0:
                shape = patch.osc2Shape
                if R[9]:
                    shape = self._sum(R[9], shape)
                y = waveform(phase[1], patch.osc2Waveform, shape, self.noise)
                if R[16]:
                    y = f32(y * self._product(R[16]))
                V[7] = y
                mix = f32(mix + f32(patch.osc2Level * y))
            if patch.osc3Waveform != 0:
                shape = patch.osc3Shape
                if R[10]:
                    shape = self._sum(R[10], shape)
                y = waveform(phase[2], patch.osc3Waveform, shape, self.noise)
                if R[17]:
                    y = f32(y * self._product(R[17]))
                V[8] = y
                mix = f32(mix + f32(patch.osc3Level * y))
            mix = f32(mix * osc_gain)
            if patch.stringLevel > 0.0:
                s = f32(f32(self.string.tick() * string_gain) * patch.stringLevel)
                if R[18]:
                    s = f32(s * self._product(R[18]))
                mix = f32(mix + s)
            # filter section
            mode = patch.filterMode
            if mode == 0:
                y = mix
            else:
                c1 = patch.filter1Cutoff
                if R[2]:
                    c1 = f32(c1 + self._sum(R[2]))
                q1 = patch.filter1Resonance
                if R[3]:
                    q1 = f32(q1 + self._sum(R[3]))
                c1, f1 = self._coefficient(c1)
                out1 = self._state_variable(filt, 0, mix, g1, q1, f1, patch.filter1Output)
                if patch.voiceDistortion:
                    self.dist.drive = patch.voiceDistortionDrive
                    self.dist.clipSpeed = patch.voiceDistortionClipSpeed
                    res = [0.0]
                    self.dist.distort(1, [out1], res)
                    out1 = res[0]
                if mode < 2:
                    y = out1
                else:
                    in2 = out1 if mode == 2 else mix
                    c2 = patch.filter2Cutoff
                    if patch.filter2FollowsFilter1:
                        c2 = f32(c2 + c1)
                    if R[4]:
                        c2 = f32(c2 + self._sum(R[4]))
                    q2 = patch.filter2Resonance
                    if R[5]:
                        q2 = f32(q2 + self._sum(R[5]))
                    c2, f2 = self._coefficient(c2)
                    out2 = self._state_variable(filt, 2, in2, g2, q2, f2, patch.filter2Output)
                    if mode == 2:
                        y = out2
                    else:
                        y = f32(f32(patch.filter1Mix * out1) + f32(patch.filter2Mix * out2))
            self.amplitude = 0.0
            if R[6]:
                self.amplitude = self._sum(R[6])
                y = f32(y * self.amplitude)
            r = [1.0, 1.0, 1.0]
            for k, li in enumerate((0, 1, 7)):
                if R[li]:
                    s = self._sum(R[li])
                    try:
                        r[k] = math.exp(s * LN2 / 12.0)
                    except OverflowError:
                        r[k] = _INF
            out[offset + j] = f32(out[offset + j] + f32(g * y))
            gp = self.glideProgress
            for k in range(3):
                d = inc[k] * r[k] * (self.glideRatio[k] * gp + 1.0)
                if d > 0.0:
                    phase[k] += d
            if phase[0] >= 1.0 and patch.osc2Sync:
                phase[1] = 0.0
            else:
                phase[1] -= ffloor(phase[1])
            phase[0] -= ffloor(phase[0])
            phase[2] -= ffloor(phase[2])
            self.glideProgress = gp * patch.glideFactor


# ---------------------------------------------------------------- channel

class Event:
    __slots__ = ('command', 'channel', 'key', 'value', 'delta')

    def __init__(self, command, channel, key, value, delta):
        self.command, self.channel, self.key, self.value, self.delta = command, channel, key, value, delta


RING = 512


class Channel(EffectBase):
    def __init__(self, synth):
        super().__init__(1, 0)
        self.synth = synth
        self.channelIndex = 0
        self.disabled = False
        self.patch = Patch()
        self.ring = [None] * RING
        self.head = 0
        self.tail = 0
        self.lfos = [Lfo(synth.lfoRandom), Lfo(synth.lfoRandom)]
        self.events = [Event(1, 0, 0, 0, 264600000)]
        self.cursor = 0
        self.samplesSinceEvent = 0

    def disable(self):
        self.output = [0.0] * MAX_BLOCK
        self.disabled = True

    def setEvents(self, events, c):
        lst = []
        skipped = 0
        for e in events:
            if e.channel == c:
                lst.append(Event(e.command, e.channel, e.key, e.value, wrap32(e.delta + skipped)))
                skipped = 0
            else:
                skipped = wrap32(skipped + e.delta)
        lst.append(Event(1, c, 0, 0, 26460000))
        self.events = lst
        self.cursor = 0
        self.samplesSinceEvent = 0

    def voices(self):
        p = self.head
        while p != self.tail:
            yield self.ring[p]
            p = (p + 1) % RING

    def noteOn(self, key, velocity, voice_arg):
        prev = None
        if self.patch.mono:
            for v in self.voices():
                if v.gate and (prev is None or v.serial < prev.serial):
                    prev = v
            if prev is not None:
                prev.release()
        if (self.tail + 1) % RING == self.head:
            return  # ring full: the note is refused
        voice = Voice(self.synth, self, key, velocity, prev)
        self.ring[self.tail] = voice
        self.tail = (self.tail + 1) % RING

    def noteOff(self, key, voice_arg):
        best = None
        for v in self.voices():
            if v.key == key and v.gate and (best is None or v.serial < best.serial):
                best = v
        if best is not None:
            best.release()

    def dispatch(self, e):
        s = self.synth
        if e.command == 0:
            s.noteOn(e.channel, e.key, f32(e.value / 255.0), 0)
        elif e.command == 1:
            s.noteOff(e.channel, e.key, 0)
        elif e.command == 2:
            s.controllerChange(e.channel, e.key, e.value)

    def advance(self):
        if self.cursor < len(self.events) - 1:
            self.cursor += 1
        else:
            self.cursor = len(self.events)  # past the terminating event: nothing more to play

    def current_delta(self):
        if self.cursor >= len(self.events):
            return None
        return self.events[self.cursor].delta

    def process(self, n):
        if self.disabled or self.channelIndex > 15:
            return
        out = self.output
        for j in range(n):
            out[j] = 0.0
        p = self.patch
        if not p.lfo1PerVoice:
            self.lfos[0].rate = p.lfo1Rate
            self.lfos[0].waveform = p.lfo1Waveform
            self.lfos[0].generate(n)
        if not p.lfo2PerVoice:
            self.lfos[1].rate = p.lfo2Rate
            self.lfos[1].waveform = p.lfo2Waveform
            self.lfos[1].generate(n)
        remaining = n
        offset = 0
        while remaining > 0:
            d = self.current_delta()
            if d is not None and self.samplesSinceEvent == d:
                self.dispatch(self.events[self.cursor])
                self.advance()
                while self.current_delta() == 0:
                    self.dispatch(self.events[self.cursor])
                    self.advance()
                self.samplesSinceEvent = 0
            d = self.current_delta()
            if d is not None and d < remaining + self.samplesSinceEvent:
                chunk = d - self.samplesSinceEvent
            else:
                chunk = remaining
            pos = self.head
            while pos != self.tail:
                v = self.ring[pos]
                if v.isFinished():
                    if pos != self.head:
                        self.ring[pos] = self.ring[self.head]
                    self.ring[self.head] = None
                    self.head = (self.head + 1) % RING
                else:
                    v.render(out, offset, chunk, offset)
                pos = (pos + 1) % RING
            self.samplesSinceEvent += chunk
            remaining -= chunk
            offset += chunk


# ---------------------------------------------------------------- synth and loader

class Synth:
    def __init__(self):
        self.lfoRandom = Random()
        self.voiceRandom = Random()
        self.noiseRandom = Random()
        self.voiceCounter = 0
        self.channels = []
        for i in range(CHANNELS):
            self.channels.append(Channel(self))
        self.channelMixes = [ChannelMix() for _ in range(CHANNELS)]
        self.chains = [[] for _ in range(CHANNELS)]
        for i in range(CHANNELS):
            self.channels[i].channelIndex = i
            self.channelMixes[i].synth = self
        self.table = [ParameterDestination() for _ in range(160)]
        self.updateParameterTable()

    def updateParameterTable(self):
        self.table = [ParameterDestination() for _ in range(160)]
        for n, (field, lo, hi, integer, curve) in enumerate(PATCH_CONTROLLERS):
            self.table[n].configure(lo, hi, integer, curve)
            for i in range(16):
                patch = self.channels[i].patch
                if isinstance(field, tuple):
                    self.table[n].targets[i] = (patch.envelopes, field[1])
                else:
                    self.table[n].targets[i] = (patch, field)
        for chain in self.chains:
            for node in chain:
                node.registerParameters(self.table)

    def noteOn(self, channel, key, velocity, voice_arg):
        if 0 <= channel < CHANNELS:
            self.channels[channel].noteOn(key, velocity, voice_arg)

    def noteOff(self, channel, key, voice_arg):
        if 0 <= channel < CHANNELS:
            self.channels[channel].noteOff(key, voice_arg)

    def controllerChange(self, channel, controller, value):
        if controller >= 160 or channel > 15:
            return
        e = self.table[controller]
        t = e.targets[channel]
        if t is None:
            return
        x = f32(value / 127.0)
        v = f32(f32(e.range * x) + e.minimum)
        if e.curve == 1:
            v = f32(fpow(176400.0, v) * 5.668934136338066e-06)
        elif e.curve == 2:
            v = fpow(10000000.0, f32(v - 1.0))
        elif e.curve == 3:
            v = f32(v * F0_199 * v * v + F0_001)
        if e.integerTarget:
            write_target(t, to_int(v))
        else:
            write_target(t, v)

    def render(self, stereo, n):
        for j in range(2 * n):
            stereo[j] = 0.0
        for i in range(16, 22):
            out = self.channels[i].output
            for j in range(n):
                out[j] = 0.0
        for chain in self.chains:
            for node in reversed(chain):
                node.process(n)
            if not chain:
                continue
            m = chain[0]
            lg, rg = m.leftGain, m.rightGain
            out = m.output
            for j in range(n):
                x = out[j]
                stereo[2 * j] = f32(stereo[2 * j] + f32(x * lg))
                stereo[2 * j + 1] = f32(stereo[2 * j + 1] + f32(x * rg))


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        s = struct.calcsize('<' + fmt)
        if self.pos + s > len(self.data):
            raise ModelError("track block ends early")
        v = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += s
        return v if len(v) > 1 else v[0]

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise ModelError("track block ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b


def load_track(synth, data):
    rd = Reader(data)
    mask = rd.take('I')
    for i in range(16):
        ch = synth.channels[i]
        if mask & (1 << i):
            if rd.take('H') != 228:
                raise ModelError("patch size")
            ch.patch.load(rd.raw(228))
            if rd.take('B') != 21:
                raise ModelError("patchmodulations size")
            ch.patch.modulatorMask = wrap32(rd.take('I'))
            for j in range(21):
                for _ in range(rd.take('B')):
                    source, depth, ds = rd.take('Ifb')
                    if len(ch.patch.modulations[j]) >= 128:
                        raise ModelError("Cannot add one more item to fixedsizelist. The list is full!")
                    ch.patch.modulations[j].append((wrap32(source), depth, ds))
        else:
            ch.disable()
    for k in range(CHANNELS):
        if synth.channels[k].disabled:
            continue
        count = rd.take('B')
        chain = synth.chains[k] = []
        input_lists = []
        for _ in range(count):
            type_code, fci = rd.take('BB')
            if type_code == 1:
                idx = rd.take('B')
                if idx > 21:
                    raise ModelError("channel index")
                node = synth.channels[idx]
            elif type_code == 2:
                node = EffectDistortion()
                (node.drive, node.clipSpeed, node.clipTarget, node.threshold, node.outputLevel,
                 node.feedback, node.delay, node.filterMix, node.filter.cutoff,
                 node.filter.resonance) = rd.take('10f')
                node.filter.updateCoefficients()
            elif type_code == 4:
                node = EffectReverb()
                node.roomSize, node.damping, node.dryAmount, node.width = rd.take('4f')
            elif type_code == 5:
                node = EffectTapeEcho()
                (node.feedback, node.dryAmount, node.delayTime, node.flutterDepth, node.flutterRate,
                 node.filter.cutoff, node.filter.resonance) = rd.take('7f')
                node.prepare()
            elif type_code == 6:
                node = EffectCompressor()
                (node.threshold, node.amount, node.rmsTime, node.attackTime,
                 node.releaseTime) = rd.take('5f')
            elif type_code == 7:
                node = EffectDecimator()
                node.rate, node.bits = rd.take('2f')
            elif type_code == 8:
                node = synth.channelMixes[k]
                vals = rd.take('14f')
                (node.drive, node.volume, node.lowGain, node.highGain, node.midGain,
                 node.midFrequency, node.midBandwidth, node.pan) = vals[:8]
                node.sends = list(vals[8:])
                node.updateEqualizer()
                node.updatePan()
            else:
                raise ModelError("node type %d" % type_code)
            if fci > 128:
                raise ModelError("firstControllerIndex >= 0 && firstControllerIndex <= 128")
            node.firstControllerIndex = fci
            if len(chain) >= 64:
                raise ModelError("Cannot add one more item to fixedsizelist. The list is full!")
            chain.append(node)
            n_inputs = rd.take('B')
            input_lists.append([rd.take('B') for _ in range(n_inputs)])
        for n, lst in enumerate(input_lists):
            for x in lst:
                if x < 0 or x >= len(chain):
                    raise ModelError("Illegal child index. Strange!")
                chain[n].add_input(chain[x])
    count = rd.take('I')
    events = []
    for _ in range(count):
        c, ch, key, val, delta = rd.take('BBBBi')
        events.append(Event(c, ch, key, val, delta))
    if events:
        events[0].delta = 0
    for i in range(16):
        synth.channels[i].setEvents(events, i)
    synth.updateParameterTable()


def render_track(data, frames, block):
    """Render `frames` frames of a track block in calls of `block` frames; interleaved floats."""
    synth = Synth()
    load_track(synth, data)
    result = []
    stereo = [0.0] * (2 * MAX_BLOCK)
    done = 0
    while done < frames:
        n = min(block, frames - done)
        synth.render(stereo, n)
        result.extend(stereo[:2 * n])
        done += n
    return result
