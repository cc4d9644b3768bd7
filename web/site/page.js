// The page: transport, channels, scope and spectrogram, and the source editor, around the
// worklet (which plays) and the worker (which compiles and renders). window.orvex is the
// scripting interface (README, "The web page").
import { sampleRate, maxCallFrames } from './orvexmodule.js';

const quantum = 128;
const $ = (id) => document.getElementById(id);
const ui = {
  status: $('status'), title: $('title'), play: $('play'), position: $('position'), length: $('length'),
  seek: $('seek'), loopOn: $('loopOn'), loopStart: $('loopStart'), loopEnd: $('loopEnd'), loopHere: $('loopHere'),
  channels: $('channels'), scope: $('scope'), spectrogram: $('spectrogram'), open: $('open'), save: $('save'),
  compile: $('compile'), wav: $('wav'), gutter: $('gutter'), source: $('source'), messages: $('messages'),
};

// ---- The worker: requests by id, preparations by generation ---------------------------

const worker = new Worker('worker.js', { type: 'module' });
let nextId = 1;
const replies = new Map();
function request(type, payload = {}, transfer = []) {
  const id = nextId++;
  return new Promise((resolve) => {
    replies.set(id, resolve);
    worker.postMessage({ type, id, ...payload }, transfer);
  });
}

// What plays: the worklet reports the generation of its state; each generation belongs to a
// version of the source (the count of sources that compiled).
let generation = 0;
const versionOf = new Map();
let version = 0;
let track = { name: 'larkspill.orvex', lengthFrames: 0, timing: { tempo: 0, beatsPerBar: 4 }, channels: [] };
let solo = new Set();
let mute = new Set();
const played = { position: 0, running: false, generation: 0, time: 0, peaks: new Array(22).fill(0) };
let inFlight = 0; // the last generation asked for, until the worklet plays it or it fails
let loopGeneration = 0;

function prepare(options) {
  generation += 1;
  versionOf.set(generation, version);
  inFlight = generation;
  worker.postMessage({ type: 'prepare', generation, swapFrame: -1, follow: false, ...options });
  return generation;
}

const quantized = (seconds) => Math.max(0, Math.round((seconds * sampleRate) / quantum)) * quantum;

// A seek on its way: its generation and frame, until the worklet plays it.
let seek = { generation: 0, frame: 0 };
const seeking = () => seek.generation > played.generation && seek.generation === inFlight;
// Where the music is, or is going to once the seek on its way lands.
const heading = () => (seeking() ? seek.frame : played.position);
let startWhenSeeked = null; // play() waits for a seek on its way, so the old place is not heard

// A new version or a new muting plays on from where the music is, switching without a gap.
function playOn() {
  if (played.running && !seeking())
    return prepare({ frame: played.position, follow: true, position: played.position, time: played.time });
  return prepare({ frame: heading() });
}

function seekTo(seconds) {
  const frame = quantized(Math.min(seconds, track.lengthFrames / sampleRate));
  loopGeneration = 0;
  seek = { generation: prepare({ frame }), frame };
}

// The loop's start, prepared to take over when the music reaches its end; armed again after
// every turn.
function armLoop() {
  if (!ui.loopOn.checked) return;
  const start = quantized(Number(ui.loopStart.value));
  const end = quantized(Number(ui.loopEnd.value));
  if (!(end > start)) return;
  if (heading() >= end || heading() < start) {
    seekTo(start / sampleRate);
    return;
  }
  loopGeneration = prepare({ frame: start, swapFrame: end });
}

worker.onmessage = ({ data }) => {
  if (data.id !== undefined && replies.has(data.id)) {
    replies.get(data.id)(data);
    replies.delete(data.id);
    return;
  }
  if (data.type === 'failed' && data.generation === inFlight) {
    inFlight = 0;
    showStatus(data.messages.join(' '));
  } else if (data.type === 'error') {
    showStatus(`orvex: ${data.message}`);
  }
};

// ---- The worklet ------------------------------------------------------------------------

const audio = new AudioContext({ sampleRate, latencyHint: 'playback' });
let node = null;
const analyser = audio.createAnalyser();
analyser.fftSize = 2048;
analyser.smoothingTimeConstant = 0;
analyser.connect(audio.destination);

function onStatus(status) {
  Object.assign(played, status, { time: performance.timeOrigin + performance.now() });
  if (inFlight && status.generation >= inFlight) inFlight = 0;
  if (inFlight && status.dropped === inFlight) {
    // The state came after the music had passed its frame: ask again, further ahead.
    const wasLoop = inFlight === loopGeneration;
    inFlight = 0;
    if (!wasLoop) playOn();
  }
  if (startWhenSeeked && !seeking()) {
    startWhenSeeked();
    startWhenSeeked = null;
  }
  if (status.failure) showStatus(status.failure);
  if (ui.loopOn.checked && !inFlight) armLoop();
  // Without a loop the music stops at the track's end, as orvex play does.
  if (status.running && !inFlight && !ui.loopOn.checked && track.lengthFrames > 0 && status.position >= track.lengthFrames) pause();
  showPosition();
  showLevels(status.peaks);
}

// The worklet's status on a timer, which also runs (more slowly) in a hidden tab, where the
// loop must still be armed again; the views with the display's frames.
function askStatus() {
  node.port.postMessage({ type: 'status' });
}

function draw() {
  drawScope();
  drawSpectrogram();
  requestAnimationFrame(draw);
}

// ---- Display --------------------------------------------------------------------------

function showStatus(text) {
  ui.status.textContent = text;
}

function clock(seconds) {
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${(seconds - minutes * 60).toFixed(1).padStart(4, '0')}`;
}

function barText(seconds) {
  const { tempo, beatsPerBar } = track.timing;
  if (!tempo) return '';
  const beats = (seconds * tempo) / 60;
  return `bar ${Math.floor(beats / beatsPerBar) + 1} beat ${Math.floor(beats % beatsPerBar) + 1} · `;
}

let dragging = false;
function showPosition() {
  const seconds = heading() / sampleRate;
  ui.position.textContent = barText(seconds) + clock(seconds);
  if (!dragging) ui.seek.value = seconds.toFixed(1);
  ui.seek.setAttribute('aria-valuetext', ui.position.textContent);
  ui.play.textContent = played.running ? 'Pause' : 'Play';
}

function showTrack() {
  const seconds = track.lengthFrames / sampleRate;
  ui.length.textContent = `/ ${barText(seconds)}${clock(seconds)}`;
  ui.seek.max = seconds.toFixed(1);
  ui.title.textContent = track.name.replace(/\.[^.]*$/, '');
  const listed = [...ui.channels.querySelectorAll('li')].map((li) => li.dataset.channel).join();
  if (listed === track.channels.map((c) => c.channel).join()) return;
  ui.channels.replaceChildren(
    ...track.channels.map(({ channel, name }) => {
      const li = document.createElement('li');
      li.dataset.channel = channel;
      li.innerHTML = `<span class="name"></span><button type="button" class="mute" aria-pressed="false">M</button>` +
        `<button type="button" class="solo" aria-pressed="false">S</button><div class="meter" role="meter" ` +
        `aria-valuemin="0" aria-valuemax="1"><div></div></div>`;
      li.querySelector('.name').textContent = name;
      li.querySelector('.mute').setAttribute('aria-label', `Mute ${name}`);
      li.querySelector('.solo').setAttribute('aria-label', `Solo ${name}`);
      li.querySelector('.meter').setAttribute('aria-label', `Level of ${name}`);
      li.querySelector('.mute').onclick = () => toggle(mute, channel);
      li.querySelector('.solo').onclick = () => toggle(solo, channel);
      return li;
    }),
  );
  showMuting();
}

function showMuting() {
  for (const li of ui.channels.querySelectorAll('li')) {
    const channel = Number(li.dataset.channel);
    li.querySelector('.mute').setAttribute('aria-pressed', String(mute.has(channel)));
    li.querySelector('.solo').setAttribute('aria-pressed', String(solo.has(channel)));
  }
}

function toggle(set, channel) {
  if (set.has(channel)) set.delete(channel);
  else set.add(channel);
  showMuting();
  worker.postMessage({ type: 'muting', solo: [...solo], mute: [...mute] });
  loopGeneration = 0;
  playOn();
}

function showLevels(peaks) {
  for (const li of ui.channels.querySelectorAll('li')) {
    const peak = peaks[Number(li.dataset.channel)] || 0;
    const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
    const fraction = Math.max(0, Math.min(1, (db + 48) / 48));
    li.querySelector('.meter div').style.width = `${(fraction * 100).toFixed(1)}%`;
    li.querySelector('.meter').setAttribute('aria-valuenow', peak.toFixed(3));
  }
}

const scopeData = new Float32Array(analyser.fftSize);
const spectrum = new Uint8Array(analyser.frequencyBinCount);
function drawScope() {
  const context = ui.scope.getContext('2d');
  const { width, height } = ui.scope;
  analyser.getFloatTimeDomainData(scopeData);
  context.clearRect(0, 0, width, height);
  context.strokeStyle = '#6fc3ff';
  context.beginPath();
  for (let x = 0; x < width; x++) {
    const y = (0.5 - scopeData[Math.floor((x / width) * scopeData.length)] / 2) * height;
    if (x === 0) context.moveTo(x, y);
    else context.lineTo(x, y);
  }
  context.stroke();
}

function drawSpectrogram() {
  if (!played.running) return;
  const context = ui.spectrogram.getContext('2d');
  const { width, height } = ui.spectrogram;
  context.drawImage(ui.spectrogram, -1, 0);
  analyser.getByteFrequencyData(spectrum);
  // Bins on a logarithmic scale from 30 Hz to 20 kHz, low at the bottom.
  const binHz = sampleRate / analyser.fftSize;
  for (let y = 0; y < height; y++) {
    const hz = 30 * Math.pow(20000 / 30, 1 - y / height);
    const value = spectrum[Math.min(spectrum.length - 1, Math.round(hz / binHz))];
    context.fillStyle = `hsl(${240 - value * 0.9}, 80%, ${(value / 255) * 60}%)`;
    context.fillRect(width - 1, y, 1, 1);
  }
}

// ---- The editor ---------------------------------------------------------------------

let marks = new Map(); // line -> 'bad' | 'warned'
function showGutter() {
  const lines = ui.source.value.split('\n').length;
  const parts = [];
  for (let line = 1; line <= lines; line++) {
    const mark = marks.get(line);
    parts.push(mark ? `<span class="${mark}">${line}</span>` : String(line));
  }
  ui.gutter.innerHTML = parts.join('\n') + '\n';
  ui.gutter.scrollTop = ui.source.scrollTop;
}

function goTo(line, column) {
  const lines = ui.source.value.split('\n');
  let at = 0;
  for (let i = 0; i < line - 1 && i < lines.length; i++) at += lines[i].length + 1;
  at += Math.max(0, column - 1);
  ui.source.focus();
  ui.source.setSelectionRange(at, at + 1);
  const lineHeight = ui.source.scrollHeight / lines.length;
  ui.source.scrollTop = Math.max(0, (line - 5) * lineHeight);
}

function showMessages(ok, messages) {
  marks = new Map();
  const items = messages.map((text) => {
    const li = document.createElement('li');
    const found = /^.*?:(\d+):(\d+): (warning: )?/.exec(text);
    const kind = found && found[3] ? 'warning' : ok ? 'warning' : 'error';
    li.className = kind;
    if (found) {
      const line = Number(found[1]);
      if (marks.get(line) !== 'bad') marks.set(line, kind === 'error' ? 'bad' : 'warned');
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = text;
      button.onclick = () => goTo(line, Number(found[2]));
      li.append(button);
    } else {
      li.textContent = text;
    }
    return li;
  });
  if (ok) {
    const li = document.createElement('li');
    li.className = 'ok';
    li.textContent = `version ${version} compiled`;
    items.unshift(li);
  }
  ui.messages.replaceChildren(...items);
  showGutter();
}

let compiledText = null;
// Compiles the editor's text; a version that compiles plays on from where the music is.
async function compileEditor() {
  const source = ui.source.value;
  const reply = await request('compile', { source, name: track.name });
  if (reply.ok) {
    version += 1;
    track = { ...track, lengthFrames: reply.lengthFrames, timing: reply.timing, channels: reply.channels };
    showTrack();
    if (source !== compiledText || version === 1) {
      compiledText = source;
      loopGeneration = 0;
      playOn();
    }
  }
  showMessages(reply.ok, reply.messages);
  return reply.messages;
}

let typing = 0;
ui.source.addEventListener('input', () => {
  showGutter();
  clearTimeout(typing);
  typing = setTimeout(compileEditor, 700);
});
ui.source.addEventListener('scroll', () => {
  ui.gutter.scrollTop = ui.source.scrollTop;
});
ui.source.addEventListener('keydown', (event) => {
  if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
    // Escape then Tab leaves the editor, for a keyboard user.
    if (ui.source.dataset.escaped === '1') return;
    event.preventDefault();
    ui.source.setRangeText('    ', ui.source.selectionStart, ui.source.selectionEnd, 'end');
    ui.source.dispatchEvent(new Event('input'));
  }
  ui.source.dataset.escaped = event.key === 'Escape' ? '1' : '0';
});

function download(bytes, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

ui.save.onclick = () => download(ui.source.value, track.name, 'text/plain');
ui.open.onchange = async () => {
  const file = ui.open.files[0];
  if (!file) return;
  track = { ...track, name: file.name };
  ui.source.value = await file.text();
  ui.open.value = '';
  showGutter();
  compileEditor();
};
ui.compile.onclick = compileEditor;
ui.wav.onclick = async () => {
  showStatus('Rendering the WAV file…');
  const reply = await request('wav', { blockFrames: maxCallFrames, float32: false });
  if (!reply.bytes) return showStatus(reply.messages.join(' '));
  download(reply.bytes, track.name.replace(/\.[^.]*$/, '') + '.wav', 'audio/wav');
  showStatus('WAV file rendered.');
};

// ---- Transport ------------------------------------------------------------------------

async function play() {
  if (track.lengthFrames > 0 && heading() >= track.lengthFrames) seekTo(0);
  await audio.resume();
  if (seeking()) await new Promise((resolve) => (startWhenSeeked = resolve));
  node.port.postMessage({ type: 'play' });
  played.running = true;
  showPosition();
}
function pause() {
  node.port.postMessage({ type: 'pause' });
  played.running = false;
  showPosition();
}
ui.play.onclick = () => (played.running ? pause() : play());
ui.seek.addEventListener('input', () => {
  dragging = true;
});
ui.seek.addEventListener('change', () => {
  dragging = false;
  seekTo(Number(ui.seek.value));
});
function disarmLoop() {
  if (loopGeneration && inFlight === loopGeneration) {
    node.port.postMessage({ type: 'cancel', generation: loopGeneration });
    inFlight = 0;
  }
  loopGeneration = 0;
}
ui.loopOn.onchange = () => {
  disarmLoop();
  armLoop();
};
ui.loopHere.onclick = () => {
  const now = heading() / sampleRate;
  const length = Math.max(1, Number(ui.loopEnd.value) - Number(ui.loopStart.value));
  ui.loopStart.value = now.toFixed(1);
  ui.loopEnd.value = (now + length).toFixed(1);
  ui.loopOn.checked = true;
  disarmLoop();
  armLoop();
};
for (const input of [ui.loopStart, ui.loopEnd])
  input.addEventListener('change', () => {
    disarmLoop();
    armLoop();
  });

// The keys of orvex play: space pause/resume, left and right one bar back and on (5 s
// without a tempo), Home the start, l loops the current bar (again: no loop), m or s, a
// channel number or name and Enter mute or solo it (again: undo), ? lists them.
const keyList =
  'Keys: space pause/resume; ← → one bar back/on (5 s without a tempo); Home the start; l loop the current bar ' +
  '(again: no loop); m or s, a channel number or name, Enter: mute or solo it (again: undo); ' +
  'Ctrl+Enter compile; ? this list';
let typedChannel = null; // { set, text } while a channel is typed after m or s

function barSeconds() {
  const { tempo, beatsPerBar } = track.timing;
  return tempo ? (beatsPerBar * 60) / tempo : 5;
}

function channelNamed(text) {
  const named = track.channels.find(({ name }) => name === text);
  if (named) return named.channel;
  const number = /^\d+$/.test(text) ? Number(text) : -1;
  return number >= 0 && number < 22 ? number : -1;
}

function typeChannel(event) {
  if (event.key === 'Enter') {
    const channel = channelNamed(typedChannel.text);
    const set = typedChannel.set;
    typedChannel = null;
    if (channel < 0) return showStatus('no such channel');
    toggle(set, channel);
    showStatus(`${set === mute ? 'mute' : 'solo'} ${channel}: ${set.has(channel) ? 'on' : 'off'}`);
    return;
  }
  if (event.key === 'Escape') {
    typedChannel = null;
    return showStatus('');
  }
  if (event.key === 'Backspace') typedChannel.text = typedChannel.text.slice(0, -1);
  else if (event.key.length === 1) typedChannel.text += event.key;
  showStatus(`${typedChannel.set === mute ? 'mute' : 'solo'} channel: ${typedChannel.text}`);
}

document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    compileEditor();
    return;
  }
  const target = event.target;
  if (target === ui.source || (target.tagName === 'INPUT' && target.type !== 'checkbox' && target.type !== 'range'))
    return;
  if (event.ctrlKey || event.altKey || event.metaKey || !node) return;
  if (typedChannel) {
    event.preventDefault();
    typeChannel(event);
    return;
  }
  const seconds = heading() / sampleRate;
  const bar = barSeconds();
  if (event.key === ' ' && target.tagName !== 'BUTTON') {
    event.preventDefault();
    ui.play.click();
  } else if (event.key === 'ArrowLeft' && target !== ui.seek) {
    seekTo(Math.max(0, seconds - bar));
  } else if (event.key === 'ArrowRight' && target !== ui.seek) {
    seekTo(seconds + bar);
  } else if (event.key === 'Home') {
    seekTo(0);
  } else if (event.key === 'l') {
    if (!ui.loopOn.checked) {
      const start = Math.floor(seconds / bar) * bar;
      ui.loopStart.value = start.toFixed(3);
      ui.loopEnd.value = (start + bar).toFixed(3);
    }
    ui.loopOn.click();
  } else if (event.key === 'm' || event.key === 's') {
    typedChannel = { set: event.key === 'm' ? mute : solo, text: '' };
    showStatus(`${event.key === 'm' ? 'mute' : 'solo'} channel: `);
  } else if (event.key === '?') {
    showStatus(keyList);
  }
});

// ---- Start ----------------------------------------------------------------------------

async function start() {
  const response = fetch('orvex.wasm');
  const module = await WebAssembly.compileStreaming(response).catch(async () =>
    WebAssembly.compile(await (await fetch('orvex.wasm')).arrayBuffer()),
  );
  const channel = new MessageChannel();
  const workerReady = new Promise((resolve) => replies.set(0, resolve));
  worker.postMessage({ type: 'init', id: 0, module, port: channel.port1 }, [channel.port1]);
  await audio.audioWorklet.addModule('worklet.js');
  node = new AudioWorkletNode(audio, 'orvex', { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
  node.port.onmessage = ({ data }) => onStatus(data);
  node.port.postMessage({ type: 'init', module, workerPort: channel.port2 }, [channel.port2]);
  node.connect(analyser);
  await workerReady;
  ui.source.value = await (await fetch(track.name)).text();
  showGutter();
  await compileEditor();
  ui.play.disabled = false;
  ui.seek.disabled = false;
  showStatus('Ready. Space plays.');
  setInterval(askStatus, 40);
  requestAnimationFrame(draw);
}

const ready = start();
ready.catch((error) => showStatus(`orvex: the page cannot start: ${error.message}`));

function outputPeak() {
  analyser.getFloatTimeDomainData(scopeData);
  return scopeData.reduce((peak, x) => Math.max(peak, Math.abs(x)), 0);
}

window.orvex = {
  ready,
  // Interleaved stereo of the current source's first `frames` frames, rendered offline in
  // calls of blockSize frames (with the page's solo and mute).
  async render(frames, blockSize = maxCallFrames) {
    const reply = await request('render', { frames, blockFrames: blockSize });
    if (!reply.data) throw new Error(reply.messages.join(' '));
    return reply.data;
  },
  // The AudioNode the music comes out of (the worklet's), for a script to analyse or record.
  get output() {
    return node;
  },
  play,
  pause,
  seek: seekTo,
  position: () => played.position / sampleRate,
  // Puts the text into the editor and compiles it; resolves to the compile messages.
  setSource(text) {
    ui.source.value = text;
    showGutter();
    return compileEditor();
  },
  // What plays: its position, whether it runs, the version of the source (1 for the first
  // that compiled), and the peak of the output now.
  status: () => ({
    position: played.position / sampleRate,
    playing: played.running,
    version: versionOf.get(played.generation) ?? 0,
    latestVersion: version,
    peak: outputPeak(),
  }),
};
