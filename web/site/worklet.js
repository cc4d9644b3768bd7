// The page's audio: the engine in the AudioWorklet, one render call per 128-frame quantum,
// so it plays what `orvex render --block 128` writes. Two instances of the module: one plays,
// the other takes the next state from the worker (a seek, a loop, a new version), copied in
// between the quanta, and the two change places at the state's frame. process() renders,
// copies and counts; it allocates nothing and waits for nothing.
import { OrvexInstance } from './orvexmodule.js';

const quantum = 128;

class OrvexProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.instances = null;
    this.playing = 0; // index of the instance that plays
    this.running = false;
    this.position = 0; // frames since the track's start
    this.generation = 0; // of the state that plays
    this.standby = null; // { generation, swapFrame, position, ready }
    this.peaks = new Float32Array(22);
    this.cancelled = 0;
    this.dropped = 0; // the last state that came too late
    this.failed = false; // the playing engine's check failed; its message is in the instance
    this.port.onmessage = ({ data }) => this.receive(data);
  }

  receive(data) {
    switch (data.type) {
      case 'init':
        this.instances = [new OrvexInstance(data.module), new OrvexInstance(data.module)];
        data.workerPort.onmessage = ({ data: message }) => this.receive(message);
        break;
      case 'chunk': {
        // Only a state newer than what plays, what waits and what was cancelled.
        if (data.generation <= Math.max(this.cancelled, this.generation)) break;
        if (this.standby && data.generation < this.standby.generation) break;
        if (!this.standby || this.standby.generation !== data.generation)
          this.standby = { generation: data.generation, swapFrame: -1, position: 0, ready: false };
        this.instances[1 - this.playing].bytes.set(new Uint8Array(data.bytes), data.offset);
        break;
      }
      case 'state':
        if (this.standby && this.standby.generation === data.generation) {
          // A state for a frame already played came too late; the page asks again.
          if (data.swapFrame >= 0 && data.swapFrame < this.position) {
            this.dropped = data.generation;
            this.standby = null;
            break;
          }
          Object.assign(this.standby, { swapFrame: data.swapFrame, position: data.position, ready: true });
        }
        break;
      case 'cancel': // the states up to this generation are no longer wanted
        this.cancelled = data.generation;
        if (this.standby && this.standby.generation <= data.generation) this.standby = null;
        break;
      case 'play':
        this.running = true;
        break;
      case 'pause':
        this.running = false;
        break;
      case 'status': {
        this.port.postMessage({
          type: 'status',
          position: this.position,
          running: this.running,
          generation: this.generation,
          dropped: this.dropped,
          peaks: Array.from(this.peaks),
          failure: this.failed ? this.instances[this.playing].messages().join(' ') : '',
        });
        this.peaks.fill(0);
        break;
      }
    }
  }

  swapIfDue() {
    const standby = this.standby;
    if (!standby || !standby.ready) return;
    if (standby.swapFrame >= 0 && standby.swapFrame !== this.position) return;
    this.playing = 1 - this.playing;
    this.position = standby.position;
    this.generation = standby.generation;
    this.standby = null;
    this.failed = false;
  }

  process(inputs, outputs) {
    if (!this.instances) return true;
    this.swapIfDue();
    if (!this.running || this.generation === 0 || this.failed) return true;
    const engine = this.instances[this.playing];
    const at = engine.exports.orvexRender(quantum);
    if (at === 0) {
      this.running = false;
      this.failed = true;
      return true;
    }
    const floats = engine.floats;
    const left = outputs[0][0];
    const right = outputs[0][1];
    for (let i = 0, j = at >> 2; i < quantum; i++, j += 2) {
      left[i] = floats[j];
      right[i] = floats[j + 1];
    }
    const levels = engine.levels;
    for (let c = 0; c < 22; c++) if (levels[c] > this.peaks[c]) this.peaks[c] = levels[c];
    this.position += quantum;
    return true;
  }
}

registerProcessor('orvex', OrvexProcessor);
