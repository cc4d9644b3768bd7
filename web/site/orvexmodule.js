// One instance of the page's WebAssembly module (orvex.wasm): the track compiler and an engine
// of the player variant, with its own memory. The page, its worker and its worklet each make
// their own from the same compiled module; the module needs nothing from outside but an exit.

export const sampleRate = 44100;
export const maxCallFrames = 8820;

export class OrvexInstance {
  constructor(module) {
    const imports = {
      wasi_snapshot_preview1: {
        proc_exit: (code) => {
          throw new Error(`orvex: the engine ended with status ${code}`);
        },
      },
    };
    this.exports = new WebAssembly.Instance(module, imports).exports;
    this.exports._initialize();
    // The memory never grows, so these views stay valid.
    this.bytes = new Uint8Array(this.exports.memory.buffer);
    this.floats = new Float32Array(this.exports.memory.buffer);
    this.levels = this.floats.subarray(this.exports.orvexLevels() >> 2, (this.exports.orvexLevels() >> 2) + 22);
  }

  text(pointer) {
    const end = this.bytes.indexOf(0, pointer);
    return new TextDecoder().decode(this.bytes.subarray(pointer, end));
  }

  writeText(text) {
    const encoded = new TextEncoder().encode(text);
    const at = this.exports.orvexTextBuffer(encoded.length);
    this.bytes.set(encoded, at);
  }

  // Same as writeText, NUL-terminated, into a buffer of the module's own; returns its address.
  cString(text) {
    const encoded = new TextEncoder().encode(text);
    const at = this.exports.malloc(encoded.length + 1);
    this.bytes.set(encoded, at);
    this.bytes[at + encoded.length] = 0;
    return at;
  }

  messages() {
    return this.text(this.exports.orvexMessages()).split('\n').filter((line) => line.length > 0);
  }

  // Compiles a source; { ok, messages } with the compile's warnings and error.
  compile(source, name) {
    this.writeText(source);
    const namePointer = this.cString(name);
    const ok = this.exports.orvexCompile(namePointer) === 1;
    this.exports.free(namePointer);
    return { ok, messages: this.messages() };
  }

  // Loads the compiled source into a new engine, after solo and mute (arrays of channel
  // numbers); { ok, messages }.
  load(solo = [], mute = []) {
    const soloPointer = this.cString(solo.join(','));
    const mutePointer = this.cString(mute.join(','));
    const ok = this.exports.orvexLoad(soloPointer, mutePointer) === 1;
    this.exports.free(soloPointer);
    this.exports.free(mutePointer);
    return { ok, messages: ok ? [] : this.messages() };
  }

  // Renders frames (1..8820) and returns the interleaved stereo as a view of the module's
  // memory (valid until the next call), or null when the engine failed (see messages()).
  render(frames) {
    const at = this.exports.orvexRender(frames);
    return at === 0 ? null : this.floats.subarray(at >> 2, (at >> 2) + 2 * frames);
  }

  lengthFrames() {
    return this.exports.orvexLength();
  }

  timing() {
    return { tempo: this.exports.orvexTempo(), beatsPerBar: this.exports.orvexBeatsPerBar() };
  }

  // The loaded track's channels that have a chain: [{ channel, name }].
  channels() {
    const names = new Map();
    for (const line of this.text(this.exports.orvexChannelNames()).split('\n')) {
      const space = line.indexOf(' ');
      if (space > 0) names.set(Number(line.slice(0, space)), line.slice(space + 1));
    }
    const used = [];
    for (let channel = 0; channel < 22; channel++)
      if (this.exports.orvexChannelUsed(channel) === 1)
        used.push({ channel, name: names.get(channel) ?? (channel < 16 ? `ch ${channel}` : `bus ${channel - 15}`) });
    return used;
  }

  // The bytes of the WAV file orvex render writes of the track just loaded, from its start at
  // its default length, in calls of blockFrames; null with the reason in messages() on a
  // failure.
  wav(blockFrames = maxCallFrames, float32 = false) {
    const frames = this.lengthFrames();
    const headerSize = this.exports.orvexWavHeader(frames, float32 ? 1 : 0);
    if (headerSize === 0) return null;
    const frameBytes = float32 ? 8 : 4;
    const file = new Uint8Array(headerSize + frames * frameBytes);
    const header = this.exports.orvexStereo();
    file.set(this.bytes.subarray(header, header + headerSize));
    let at = headerSize;
    for (let done = 0; done < frames; ) {
      const count = Math.min(blockFrames, frames - done);
      const block = this.exports.orvexRender(count);
      if (block === 0) return null;
      const samples = float32 ? block : this.exports.orvexToPcm16(count);
      file.set(this.bytes.subarray(samples, samples + count * frameBytes), at);
      at += count * frameBytes;
      done += count;
    }
    return file;
  }

  // The engine's state as it stands between calls lies in the memory's first stateSize()
  // bytes.
  stateSize() {
    return this.exports.orvexStateEnd();
  }
}
