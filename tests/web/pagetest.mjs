// The web page in Debian's headless chromium, driven by playwright-core: its offline render
// gives the native tool's bytes, play sounds and moves on, a source with an error shows it at
// its line and the fixed source plays. Usage: node pagetest.mjs URL NATIVE_DIR [SCREENSHOT]
// NATIVE_DIR holds, for each case, NAME.source (a track source; none for the embedded piece),
// NAME.sha256 (of the f32 samples `orvex render --block 128 --format f32` writes) and
// NAME.frames; wav.source and wav.wavsha256 (of the file `orvex render SOURCE -o OUT.wav`
// writes) check Render WAV. Prints the figures it measures; exits 1 on the first failure.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [url, nativeDir, screenshot] = process.argv.slice(2);

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

function chromiumPath() {
  const found = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser || true']).toString().trim();
  return process.env.CHROMIUM || found || fail('no chromium on PATH');
}

const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'orvex-web-chromium-'));
const browser = await chromium.launchPersistentContext(userData, {
  executablePath: chromiumPath(),
  headless: true,
  viewport: { width: 1280, height: 900 },
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
});
let exitCode = 0;
try {
  const page = browser.pages()[0] || (await browser.newPage());
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.setDefaultTimeout(60000);
  const loadStart = Date.now();
  await page.goto(url);
  await page.waitForFunction(() => window.orvex !== undefined);
  const started = await page.evaluate(() =>
    Promise.race([window.orvex.ready.then(() => ''), new Promise((resolve) => setTimeout(resolve, 30000, 'timed out'))])
      .catch((error) => String(error)));
  if (started) fail(`the page does not start: ${started}; ${await page.textContent('#status')}; ${errors.join('; ')}`);
  console.log(`page ready in ${Date.now() - loadStart} ms`);

  // Offline renders, hashed in the page, against the native tool's.
  const cases = fs.readdirSync(nativeDir).filter((name) => name.endsWith('.sha256')).map((name) => name.slice(0, -7));
  const embeddedSource = await page.evaluate(() => document.getElementById('source').value);
  for (const name of cases.sort()) {
    const sourceFile = path.join(nativeDir, `${name}.source`);
    const source = fs.existsSync(sourceFile) ? fs.readFileSync(sourceFile, 'utf8') : embeddedSource;
    const frames = Number(fs.readFileSync(path.join(nativeDir, `${name}.frames`), 'utf8'));
    const expected = fs.readFileSync(path.join(nativeDir, `${name}.sha256`), 'utf8').trim();
    const result = await page.evaluate(async ({ source, frames }) => {
      const messages = await window.orvex.setSource(source);
      const start = performance.now();
      const samples = await window.orvex.render(frames, 128);
      const seconds = (performance.now() - start) / 1000;
      const digest = await crypto.subtle.digest('SHA-256', samples.buffer);
      const hash = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
      return { messages, hash, seconds, length: samples.length };
    }, { source, frames });
    if (result.length !== 2 * frames) fail(`${name}: ${result.length} samples, not ${2 * frames}`);
    if (result.hash !== expected) fail(`${name}: the page's render differs from the native one (${result.hash})`);
    const factor = frames / 44100 / result.seconds;
    console.log(`${name}: ${frames} frames equal the native bytes; real-time factor ${factor.toFixed(1)}`);
  }

  // Solo and mute: the page's buttons silence what the tool's --solo and --mute do.
  await page.evaluate((text) => window.orvex.setSource(text), embeddedSource);
  await page.click('#channels li[data-channel="3"] .solo');
  await page.click('#channels li[data-channel="6"] .mute');
  const muted = await page.evaluate(async (frames) => {
    const samples = await window.orvex.render(frames, 128);
    const digest = await crypto.subtle.digest('SHA-256', samples.buffer);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, Number(fs.readFileSync(path.join(nativeDir, 'muted.frames'), 'utf8')));
  if (muted !== fs.readFileSync(path.join(nativeDir, 'muted.mutedsha256'), 'utf8').trim())
    fail('solo 3, mute 6: the page renders other bytes than orvex render --solo 3 --mute 6');
  await page.click('#channels li[data-channel="3"] .solo');
  await page.click('#channels li[data-channel="6"] .mute');
  console.log('solo and mute: equal to orvex render --solo 3 --mute 6');

  // Render WAV: the downloaded file is the one `orvex render SOURCE -o OUT.wav` writes.
  const wavSource = fs.readFileSync(path.join(nativeDir, 'wav.source'), 'utf8');
  await page.evaluate((text) => window.orvex.setSource(text), wavSource);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#wav')]);
  const wavBytes = fs.readFileSync(await download.path());
  const wavHash = crypto.createHash('sha256').update(wavBytes).digest('hex');
  if (wavHash !== fs.readFileSync(path.join(nativeDir, 'wav.wavsha256'), 'utf8').trim())
    fail(`Render WAV: ${download.suggestedFilename()} (${wavBytes.length} bytes) differs from orvex render's file`);
  console.log(`Render WAV: ${download.suggestedFilename()}, ${wavBytes.length} bytes, equal to orvex render's`);

  // Play: the piece from its start sounds and its position moves.
  await page.evaluate((source) => window.orvex.setSource(source), embeddedSource);
  await page.evaluate(() => window.orvex.seek(20));
  await page.waitForFunction(() => Math.abs(window.orvex.position() - 20) < 0.01, null, { timeout: 20000 });
  // A recorder of the worklet's output, made by this test in the page.
  await page.evaluate(async () => {
    const recorder = `class Recorder extends AudioWorkletProcessor {
      constructor() {
        super();
        this.samples = new Float32Array(2 * 44100 * 8);
        this.count = 0;
        this.port.onmessage = ({ data }) => {
          if (data === 'take') this.port.postMessage(this.samples.slice(0, this.count));
          this.count = 0;
        };
      }
      process(inputs) {
        const input = inputs[0];
        if (input.length === 2 && this.count + 256 <= this.samples.length)
          for (let i = 0; i < 128; i++) {
            this.samples[this.count++] = input[0][i];
            this.samples[this.count++] = input[1][i];
          }
        return true;
      }
    }
    registerProcessor('test-recorder', Recorder);`;
    const context = window.orvex.output.context;
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' })));
    window.testRecorder = new AudioWorkletNode(context, 'test-recorder', {
      numberOfInputs: 1, numberOfOutputs: 0, channelCount: 2, channelCountMode: 'explicit',
    });
    window.orvex.output.connect(window.testRecorder);
    window.testRecording = () => new Promise((resolve) => {
      window.testRecorder.port.onmessage = ({ data }) => resolve(data);
      window.testRecorder.port.postMessage('take');
    });
    // The frame at which `recorded` (from its first sound, a quantum's start) lies in the
    // interleaved `rendered`, searched from frame `from`; -1 when nowhere.
    window.testFind = (recorded, rendered, from) => {
      const first = recorded.findIndex((x) => x !== 0) & ~255;
      const probe = recorded.subarray(first, first + 256);
      for (let frame = from & ~127; 2 * frame + 256 <= rendered.length; frame += 128)
        if (rendered.subarray(2 * frame, 2 * frame + 256).every((x, i) => Object.is(x, probe[i])))
          return { first, frame };
      return { first, frame: -1 };
    };
  });
  await page.click('#play');
  const heard = await page.waitForFunction(() => {
    const status = window.orvex.status();
    return status.playing && status.position > 20.5 && status.peak > 0.01 ? status : null;
  }, null, { timeout: 20000, polling: 50 }).then((handle) => handle.jsonValue()).catch(() => null);
  if (!heard) fail(`play: no sound or no movement (${JSON.stringify(await page.evaluate(() => window.orvex.status()))})`);
  console.log(`play: position ${heard.position.toFixed(2)} s, output peak ${heard.peak.toFixed(3)}`);

  // What was heard is, from its first sound, the offline render's samples at the same frames.
  await page.waitForTimeout(1500);
  const heardBits = await page.evaluate(async () => {
    const recorded = await window.testRecording();
    const offline = await window.orvex.render(25 * 44100, 128);
    const { first, frame: at } = window.testFind(recorded, offline, 19 * 44100);
    if (at < 0) return { frames: 0, anywhere: window.testFind(recorded, offline, 0).frame };
    const length = Math.min(recorded.length - first, offline.length - 2 * at);
    const heard = recorded.subarray(first, first + length);
    const rendered = offline.subarray(2 * at, 2 * at + length);
    const equal = heard.every((x, i) => Object.is(x, rendered[i]));
    return { frames: equal ? length / 2 : -1, at };
  });
  if (heardBits.frames < 44100) fail(`play: what was heard is not the render's bits (${JSON.stringify(heardBits)})`);
  console.log(`play: ${heardBits.frames} frames heard from ${(heardBits.at / 44100).toFixed(2)} s equal the render's`);
  if (screenshot) {
    await page.waitForTimeout(2500);
    await page.screenshot({ path: screenshot });
  }
  // The transport keys: space pauses and plays, m 3 Enter mutes channel 3 and again unmutes it.
  await page.focus('body');
  const keyed = [];
  for (const keys of [['Space'], ['Space'], ['m', '3', 'Enter'], ['m', '3', 'Enter']]) {
    for (const key of keys) await page.keyboard.press(key);
    await page.waitForTimeout(200);
    keyed.push(await page.evaluate(() => [window.orvex.status().playing,
      document.querySelector('#channels li[data-channel="3"] .mute').getAttribute('aria-pressed')].join()));
  }
  if (keyed.join(' ') !== 'false,false true,false true,true true,false') fail(`keys: ${keyed.join(' ')}`);
  console.log('keys: space pauses and plays, m 3 Enter mutes and unmutes');

  // Loop: from 21 s to 22 s, over and over.
  await page.fill('#loopStart', '21');
  await page.fill('#loopEnd', '22');
  await page.check('#loopOn');
  const turns = await page.evaluate(async () => {
    const seen = [];
    for (let i = 0; i < 40; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      seen.push(window.orvex.position());
    }
    return seen;
  });
  await page.uncheck('#loopOn');
  const late = turns.slice(15);
  const wrapped = late.some((at, i) => i > 0 && at < late[i - 1]);
  if (!wrapped || late.some((at) => at < 20.99 || at > 22.05)) fail(`loop: positions ${turns.map((t) => t.toFixed(2))}`);
  console.log('loop: 21 s to 22 s turns');

  // Edit: an error shows at its line; the fixed source plays on from where the music is.
  const lines = embeddedSource.split('\n');
  const errorLine = lines.findIndex((line) => /^\s*tempo\b/.test(line)) + 1;
  if (errorLine === 0) fail('edit: the piece has no tempo line to break');
  const broken = [...lines];
  broken[errorLine - 1] = broken[errorLine - 1].replace(/tempo\s+\S+/, 'tempo fast');
  const messages = await page.evaluate((text) => window.orvex.setSource(text), broken.join('\n'));
  if (!messages.some((m) => m.includes(`:${errorLine}:`))) fail(`edit: no message at line ${errorLine}: ${messages}`);
  const shown = await page.evaluate(() => ({
    message: document.querySelector('#messages .error')?.textContent ?? '',
    marked: [...document.querySelectorAll('#gutter .bad')].map((span) => span.textContent),
  }));
  if (!shown.message.includes(`:${errorLine}:`) || !shown.marked.includes(String(errorLine)))
    fail(`edit: the error is not shown at line ${errorLine}: ${JSON.stringify(shown)}`);
  console.log(`edit: "${shown.message}"`);
  const fixed = [...lines];
  fixed[errorLine - 1] = fixed[errorLine - 1].replace(/tempo\s+(\S+)/, (all, value) => `tempo ${Number(value) + 10}`);
  await page.evaluate(() => window.testRecording());
  const before = await page.evaluate(() => window.orvex.status());
  const fixedMessages = await page.evaluate((text) => window.orvex.setSource(text), fixed.join('\n'));
  if (fixedMessages.some((m) => !m.includes('warning:'))) fail(`edit: the fixed source fails: ${fixedMessages}`);
  const switched = await page.waitForFunction((from) => {
    const status = window.orvex.status();
    return status.version === status.latestVersion && status.version > from.version && status.peak > 0.01 ? status : null;
  }, before, { timeout: 30000, polling: 50 }).then((handle) => handle.jsonValue()).catch(() => null);
  if (!switched) fail(`edit: the fixed version does not play (${JSON.stringify(await page.evaluate(() => window.orvex.status()))})`);
  if (switched.position < before.position) fail(`edit: the new version started over at ${switched.position} s`);
  console.log(`edit: version ${switched.version} plays on at ${switched.position.toFixed(2)} s`);

  // Across the switch: the old version's render up to a quantum, the new one's from there.
  await page.waitForTimeout(1000);
  const across = await page.evaluate(async ({ old, fixed, from }) => {
    const recorded = await window.testRecording();
    window.orvex.pause();
    const frames = Math.ceil(from + 8) * 44100;
    await window.orvex.setSource(fixed);
    const next = await window.orvex.render(frames, 128);
    await window.orvex.setSource(old);
    const previous = await window.orvex.render(frames, 128);
    const { first, frame: at } = window.testFind(recorded, previous, Math.floor(from - 1) * 44100);
    if (at < 0) return { switchedAt: -1 };
    const same = (a, b, offset) => a.subarray(offset, offset + 256).every((x, i) => Object.is(x, b[i]));
    let q = 0;
    const quanta = Math.floor((recorded.length - first) / 256);
    while (q < quanta && same(previous, recorded.subarray(first + 256 * q), 2 * (at + 128 * q))) q++;
    const switchedAt = at + 128 * q;
    let r = q;
    while (r < quanta && same(next, recorded.subarray(first + 256 * r), 2 * (at + 128 * r))) r++;
    return { switchedAt, newFrames: 128 * (r - q), rest: 128 * (quanta - r) };
  }, { old: embeddedSource, fixed: fixed.join('\n'), from: before.position });
  if (!(across.switchedAt > 0 && across.newFrames >= 22050 && across.rest === 0))
    fail(`edit: the switch is not the two versions' bits back to back (${JSON.stringify(across)})`);
  console.log(`edit: the old version's bits up to ${(across.switchedAt / 44100).toFixed(3)} s, then ` +
    `${across.newFrames} frames of the new one's`);
  if (errors.length) fail(`page errors: ${errors.join('; ')}`);
  console.log('web tier: all passed');
} catch (error) {
  console.error(`FAIL: ${error.stack || error}`);
  exitCode = 1;
} finally {
  await browser.close();
  fs.rmSync(userData, { recursive: true, force: true });
}
process.exit(exitCode);
