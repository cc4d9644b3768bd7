// The page's worker: compiles sources, renders offline (window.orvex.render, Render WAV) and
// prepares the states the worklet switches to. A state is the worker's engine rendered from
// the start, in calls of 128 frames as the worklet makes them, up to a frame; its memory's
// bytes go to the worklet, which copies them into its standby instance and plays on from
// there. So a seek, a loop, a new version of the source or a change of solo and mute plays
// exactly what `orvex render --block 128` writes, without the audio thread rendering ahead.
import { OrvexInstance, sampleRate, maxCallFrames } from './orvexmodule.js';

const quantum = 128;
const chunkBytes = 1 << 20; // the worklet copies a state in pieces between its calls
const marginSeconds = 0.4; // time left for the state's transfer and copy

let engine = null;
let worklet = null;
let current = null; // { source, name }: the last source that compiled
let muting = { solo: [], mute: [] };
let latestPrepare = 0;
let queue = Promise.resolve();

function loadCurrent() {
  const compiled = engine.compile(current.source, current.name);
  if (!compiled.ok) return compiled;
  return engine.load(muting.solo, muting.mute);
}

function describe() {
  return { lengthFrames: engine.lengthFrames(), timing: engine.timing(), channels: engine.channels() };
}

// Lets queued messages in, so that a newer request can supersede the one running.
const breathe = () => new Promise((resolve) => setTimeout(resolve, 0));

// Renders the loaded engine on from `from` to `to` (multiples of 128); false when the engine
// failed or a newer preparation arrived.
async function renderTo(from, to, generation) {
  let sinceBreath = 0;
  for (let done = from; done < to; done += quantum) {
    if (engine.exports.orvexRender(quantum) === 0) return false;
    if (++sinceBreath === 2048) {
      sinceBreath = 0;
      await breathe();
      if (generation !== latestPrepare) return false;
    }
  }
  return true;
}

function sendState(generation, swapFrame, position) {
  const size = engine.stateSize();
  for (let offset = 0; offset < size; offset += chunkBytes) {
    const piece = engine.bytes.slice(offset, Math.min(size, offset + chunkBytes));
    worklet.postMessage({ type: 'chunk', generation, offset, bytes: piece.buffer }, [piece.buffer]);
  }
  worklet.postMessage({ type: 'state', generation, swapFrame, position });
}

// A state at `frame` for the worklet. `swapFrame` -1 switches at once (a seek); a frame
// switches when the worklet reaches it (a loop's end). `follow` (a new version while
// playing) renders past the worklet's position, estimated from `position` at `time`
// (performance.timeOrigin + now), and switches there.
async function prepare({ generation, frame, swapFrame, follow, position, time }) {
  if (generation !== latestPrepare) return;
  const loaded = loadCurrent();
  if (!loaded.ok) {
    postMessage({ type: 'failed', generation, messages: loaded.messages });
    return;
  }
  let done = 0;
  let target = frame;
  for (;;) {
    if (!(await renderTo(done, target, generation))) {
      if (generation === latestPrepare) postMessage({ type: 'failed', generation, messages: engine.messages() });
      return;
    }
    done = target;
    if (!follow) break;
    const now = performance.timeOrigin + performance.now();
    const ahead = position + ((now - time) / 1000 + marginSeconds) * sampleRate;
    if (done >= ahead) break;
    target = Math.ceil(ahead / quantum) * quantum;
  }
  sendState(generation, follow ? done : swapFrame, done);
  postMessage({ type: 'prepared', generation, frame: done });
}

// The interleaved stereo of the current source's first `frames` frames, in calls of
// blockFrames, from a new engine.
function renderOffline(frames, blockFrames) {
  const loaded = loadCurrent();
  if (!loaded.ok) return { messages: loaded.messages };
  const out = new Float32Array(2 * frames);
  for (let done = 0; done < frames; done += blockFrames) {
    const count = Math.min(blockFrames, frames - done);
    const block = engine.render(count);
    if (!block) return { messages: engine.messages() };
    out.set(block, 2 * done);
  }
  return { data: out };
}

const handlers = {
  init({ id, module, port }) {
    engine = new OrvexInstance(module);
    worklet = port;
    postMessage({ type: 'ready', id });
  },
  compile({ id, source, name }) {
    const compiled = engine.compile(source, name);
    if (!compiled.ok) return postMessage({ type: 'compiled', id, ok: false, messages: compiled.messages });
    const loaded = engine.load(muting.solo, muting.mute);
    if (!loaded.ok)
      return postMessage({ type: 'compiled', id, ok: false, messages: [...compiled.messages, ...loaded.messages] });
    current = { source, name };
    postMessage({ type: 'compiled', id, ok: true, messages: compiled.messages, ...describe() });
  },
  muting({ solo, mute }) {
    muting = { solo, mute };
  },
  prepare,
  render({ id, frames, blockFrames }) {
    if (!current) return postMessage({ type: 'rendered', id, messages: ['no source has compiled yet'] });
    if (!(frames >= 0) || !(blockFrames >= 1 && blockFrames <= maxCallFrames))
      return postMessage({ type: 'rendered', id, messages: [`blockSize is 1..${maxCallFrames}`] });
    const result = renderOffline(frames, blockFrames);
    postMessage({ type: 'rendered', id, ...result }, result.data ? [result.data.buffer] : []);
  },
  wav({ id, blockFrames, float32 }) {
    const loaded = current ? loadCurrent() : { ok: false, messages: ['no source has compiled yet'] };
    const bytes = loaded.ok ? engine.wav(blockFrames, float32) : null;
    if (!bytes) return postMessage({ type: 'wav', id, messages: loaded.ok ? engine.messages() : loaded.messages });
    postMessage({ type: 'wav', id, bytes: bytes.buffer }, [bytes.buffer]);
  },
};

// One request at a time, in order; a preparation that a newer one supersedes stops early.
onmessage = ({ data }) => {
  if (data.type === 'prepare') latestPrepare = data.generation;
  queue = queue.then(() => handlers[data.type](data)).catch((error) => {
    postMessage({ type: 'error', message: String(error && error.message ? error.message : error) });
  });
};
