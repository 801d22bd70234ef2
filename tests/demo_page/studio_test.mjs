// The studio page that `segue demo` writes (studio.html), opened from disk
// in headless Chromium with clips made by ffmpeg, against `segue join` on
// the same clips:
// - three H.264 clips (and three VP9 ones) of one size: the page's frames,
//   taken before encoding through window.segueStudio.frameHashes(), are
//   join's Y4M frames, byte for byte, cut transitions given by name and by
//   index;
// - a clip of another size, fitted: every frame within 40 dB PSNR of join's;
// - the MP4 and WebM exports, read by ffprobe and ffmpeg: codecs, frame
//   count, duration, and the sound of each clip (a tone of its own) crossing
//   at each cut's middle, within one audio frame of where the pictures put
//   it;
// - the contract's errors, and a cancelled export;
// - nothing is fetched but the page's own file.
//
//   node studio_test.mjs DEMO SEGUE WORKDIR
//
// Exits 77 (skipped) when Chromium is not installed.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { findChromium, launchChromium } from '../browser/chromium.mjs';
import { loadClips, openStudio } from '../browser/studio_page.mjs';

const [demo, segue, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: node studio_test.mjs DEMO SEGUE WORKDIR');
  process.exit(2);
}
const chromium = findChromium();
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH (install Debian\'s chromium package)');
  process.exit(77);
}
const studioPage = path.join(demo, 'studio.html');
if (!fs.existsSync(studioPage)) {
  console.error(`no ${studioPage}: the CTest fixture HostCli.DemoRenders writes it`);
  process.exit(1);
}
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });

const FPS = 25;
const DURATION = 0.8;
const N = Math.round(DURATION * FPS);
const TONES = [440, 1320, 2640];
const failures = [];
const check = (ok, message) => {
  if (!ok) failures.push(message);
};

function ffmpeg(...args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

// A clip of `seconds` with moving pictures and a tone of its own.
function makeClip(name, { size = '320x240', seconds, tone, source = 'testsrc2', webm = false }) {
  const file = path.join(work, name);
  const video = `${source}${source.includes("=") ? ":" : "="}s=${size}:r=${FPS}`;
  const codec = webm ? ['-c:v', 'libvpx-vp9', '-b:v', '400k', '-deadline', 'realtime', '-c:a', 'libopus']
    : ['-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac'];
  ffmpeg('-f', 'lavfi', '-i', video, '-f', 'lavfi', '-i', `sine=frequency=${tone}:sample_rate=48000:duration=${seconds}`,
    '-t', String(seconds), '-pix_fmt', 'yuv420p', ...codec, '-ac', '2', file);
  return file;
}

function joinFrames(clips, transitions) {
  const out = path.join(work, 'join.y4m');
  execFileSync(segue, ['join', ...clips, '--transition', transitions, '--duration', String(DURATION), '--jobs', '1',
    '-q', '-y', '-o', out], { stdio: ['ignore', 'inherit', 'inherit'] });
  const bytes = fs.readFileSync(out);
  fs.rmSync(out);
  const header = bytes.subarray(0, bytes.indexOf(0x0a)).toString();
  const width = Number(/ W(\d+)/.exec(header)[1]);
  const height = Number(/ H(\d+)/.exec(header)[1]);
  const size = width * height + 2 * ((width + 1) >> 1) * ((height + 1) >> 1);
  const frames = [];
  for (let at = bytes.indexOf(0x0a) + 1; at < bytes.length;) {
    at = bytes.indexOf(0x0a, at) + 1;  // FRAME
    frames.push(bytes.subarray(at, at + size));
    at += size;
  }
  return { width, height, frames };
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) sum += (a[i] - b[i]) ** 2;
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255 * a.length) / sum);
}

function probe(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json', file]);
  return JSON.parse(json);
}

// The energy of `tone` in the window of `samples` starting at `at` (Goertzel).
function toneEnergy(pcm, at, samples, tone, rate) {
  const w = (2 * Math.PI * tone) / rate;
  const coefficient = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = at; i < at + samples && i < pcm.length; ++i) {
    const s0 = pcm[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Where, near `expected` seconds, the sound turns from `from`'s tone to
// `to`'s: the first window centre whose `to` energy passes `from`'s.
function crossing(pcm, rate, expected, from, to) {
  const window = Math.round(rate * 0.01);
  const hop = Math.round(rate * 0.001);
  const first = Math.max(0, Math.round((expected - 0.3) * rate));
  for (let at = first; at < (expected + 0.3) * rate; at += hop)
    if (toneEnergy(pcm, at, window, to, rate) > toneEnergy(pcm, at, window, from, rate)) return (at + window / 2) / rate;
  return NaN;
}

const lengths = [2, 3, 2.4];
const h264 = lengths.map((seconds, k) => makeClip(`clip${k}.mp4`, { seconds, tone: TONES[k] }));
const vp9 = lengths.map((seconds, k) => makeClip(`clip${k}.webm`, { seconds, tone: TONES[k], webm: true, source: k === 1 ? 'mandelbrot' : 'testsrc2' }));
// A 16:9 clip fitted into the 4:3 edit, smooth so that two scalers agree.
const wide = makeClip('wide.mp4', { size: '256x144', seconds: 3, tone: TONES[1], source: 'gradients=seed=1' });

// The edit's frame count: the clips less one transition per cut.
const total = lengths.reduce((sum, s) => sum + Math.round(s * FPS), 0) - 2 * N;
// Where each cut's sound crosses: the middle of its overlap.
const starts = [0];
for (let k = 0; k < 2; ++k) starts.push(starts[k] + Math.round(lengths[k] * FPS) - N);
const crossings = [1, 2].map((k) => (starts[k] + N / 2) / FPS);

let chrome;
try {
  chrome = await launchChromium(chromium);
  const page = await chrome.browser.newPage();
  const pageUrl = pathToFileURL(path.resolve(studioPage)).href;
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') failures.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    const url = request.url();
    if (url !== pageUrl && !url.startsWith('blob:') && !url.startsWith('data:')) failures.push(`the page fetched ${url}`);
  });
  await openStudio(page, pageUrl);
} catch (error) {
  failures.push(`browser: ${error.message}`);
}

async function exportTo(page, format, file) {
  const base64 = await page.evaluate(async (f) => {
    const blob = await window.segueStudio.exportEdit({ format: f });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { type: blob.type, data: btoa(text) };
  }, format);
  fs.writeFileSync(file, Buffer.from(base64.data, 'base64'));
  return base64.type;
}

function checkExport(file, format, type) {
  const label = path.basename(file);
  check(type.startsWith(format === 'mp4' ? 'video/mp4' : 'video/webm'), `${label}: the Blob's type is ${type}`);
  const info = probe(file);
  const video = info.streams.find((s) => s.codec_type === 'video');
  const audio = info.streams.find((s) => s.codec_type === 'audio');
  check(video && video.codec_name === (format === 'mp4' ? 'h264' : 'vp9'), `${label}: video is ${video?.codec_name}`);
  check(video && video.width === 320 && video.height === 240, `${label}: ${video?.width}x${video?.height}, not 320x240`);
  check(video && Number(video.nb_read_frames) === total, `${label}: ${video?.nb_read_frames} frames, not ${total}`);
  check(audio && (audio.codec_name === 'opus' || audio.codec_name === 'aac'), `${label}: sound is ${audio?.codec_name}`);
  const seconds = total / FPS;
  const duration = Number(info.format.duration);
  check(Math.abs(duration - seconds) < 0.05, `${label}: lasts ${duration} s, not ${seconds}`);
  if (!audio) return;
  // The sound, decoded by ffmpeg, from the first picture on.
  const rate = 48000;
  const pcmFile = `${file}.f32`;
  ffmpeg('-i', file, '-map', '0:a:0', '-ac', '1', '-ar', String(rate), '-f', 'f32le', pcmFile);
  const raw = fs.readFileSync(pcmFile);
  fs.rmSync(pcmFile);
  const pcm = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
  const audioFrame = (audio.codec_name === 'opus' ? 960 : 1024) / rate;
  check(Math.abs(pcm.length / rate - seconds) <= audioFrame, `${label}: the sound lasts ${pcm.length / rate} s, the pictures ${seconds} s`);
  const audioStart = Number(audio.start_time ?? 0) - Number(video.start_time ?? 0);
  check(Math.abs(audioStart) <= audioFrame, `${label}: the sound starts ${audioStart} s from the pictures`);
  crossings.forEach((expected, k) => {
    const found = crossing(pcm, rate, expected, TONES[k], TONES[k + 1]);
    check(Math.abs(found - expected) <= audioFrame,
      `${label}: the sound crosses cut ${k} at ${found} s, the pictures at ${expected} s (more than one audio frame apart)`);
  });
  // Equal power: halfway through a cut both tones are at cos 45° of full.
  const mid = Math.round(crossings[0] * rate);
  const whole = toneEnergy(pcm, Math.round(0.5 * rate), 480, TONES[0], rate);
  const half = toneEnergy(pcm, mid - 240, 480, TONES[0], rate);
  check(Math.abs(half / whole - 0.5) < 0.15, `${label}: at cut 0's middle the outgoing sound has ${half / whole} of its power, not about a half`);
}

async function run() {
  const page = (await chrome.browser.pages()).at(-1);
  const api = (expression, ...args) => page.evaluate(expression, ...args);

  // The index page links the studio.
  const indexHtml = fs.readFileSync(path.join(demo, 'index.html'), 'utf8');
  check(indexHtml.includes('href="studio.html"'), 'index.html does not link studio.html');

  // Bad input is refused, naming what is wrong.
  const errors = await api(async () => {
    const seen = {};
    const attempt = async (name, action) => {
      try {
        await action();
        seen[name] = 'no error';
      } catch (error) {
        seen[name] = `${error.name}: ${error.message}`;
      }
    };
    await attempt('one clip', () => window.segueStudio.load([new File([new Uint8Array(10)], 'x.mp4')]));
    await attempt('not files', () => window.segueStudio.load('a.mp4'));
    await attempt('not media', () => window.segueStudio.load([new File(['hello'], 'a.mp4'), new File(['hello'], 'b.mp4')]));
    return seen;
  });
  check(errors['one clip'].startsWith('RangeError') && errors['one clip'].includes('two clips'), `load of one clip: ${errors['one clip']}`);
  check(errors['not files'].startsWith('TypeError'), `load of a string: ${errors['not files']}`);
  check(errors['not media'].includes('a.mp4'), `load of a text file: ${errors['not media']} (it should name the file)`);

  const described = await loadClips(page, h264);
  // join's default cut: a 1-second fade.
  const byDefault = total + 2 * N - 2 * FPS;
  check(described.frames === byDefault && described.width === 320 && described.fps === 25 && described.cuts.every((cut) => cut.transition === 'fade'),
    `the H.264 edit is ${described.width}x${described.height} at ${described.fps} fps, ${described.frames} frames, ` +
    `cuts ${described.cuts.map((cut) => cut.transition)} (join's: 320x240, 25, ${byDefault}, fade)`);
  const cutErrors = await api(() => {
    const seen = [];
    for (const [i, options] of [[2, { duration: 1 }], [0, { duration: 0 }], [0, { duration: 800e3 }], [0, { duration: '1' }], [0, { transition: 'nope' }], [0, { transition: 99 }]]) {
      try {
        window.segueStudio.setCut(i, options);
        seen.push('no error');
      } catch (error) {
        seen.push(error.name);
      }
    }
    return seen;
  });
  check(cutErrors.join() === 'RangeError,RangeError,RangeError,TypeError,RangeError,RangeError', `setCut's errors: ${cutErrors.join()}`);
  // A cut longer than a clip: an error naming the clip, as join's.
  const short = await api(async () => {
    window.segueStudio.setCut(0, { duration: 2.5 });
    try {
      await window.segueStudio.frameHashes();
      return 'no error';
    } catch (error) {
      return error.message;
    } finally {
      window.segueStudio.setCut(0, { duration: 1 });
    }
  });
  check(short.includes('clip0.mp4') && short.includes('lasts'), `a cut longer than its clip: ${short}`);

  // Random lines and the wave: cut 0 by name, cut 1 by index.
  for (const [clips, label] of [[h264, 'H.264'], [vp9, 'VP9']]) {
    if (clips !== h264) await loadClips(page, clips);
    const names = await api((duration) => {
      window.segueStudio.setCut(0, { transition: 'h_random_line', duration });
      const wave = window.segueStudio.transitions.findIndex((t) => t.name === 'wave');
      window.segueStudio.setCut(1, { transition: wave, duration });
      return window.segueStudio.describe().cuts.map((cut) => cut.transition);
    }, DURATION);
    check(names.join() === 'h_random_line,wave', `${label}: the cuts are ${names.join()}`);
    const hashes = await api(() => window.segueStudio.frameHashes());
    const join = joinFrames(clips, 'h_random_line,wave');
    check(hashes.length === join.frames.length, `${label}: the page has ${hashes.length} frames, join ${join.frames.length}`);
    let differ = 0;
    for (let i = 0; i < Math.min(hashes.length, join.frames.length); ++i)
      if (hashes[i] !== sha256(join.frames[i])) {
        if (differ++ < 3) failures.push(`${label}: frame ${i} differs from join's`);
      }
    if (differ) failures.push(`${label}: ${differ} of ${join.frames.length} frames differ from join's`);
    else console.log(`${label}: all ${hashes.length} frames equal join's`);
  }

  // A fitted clip: near join's, not equal.
  const fit = await loadClips(page, [h264[0], wide, h264[2]]);
  check(fit.clips.map((clip) => clip.fitted).join() === 'false,true,false', `fitted: the clips' fitted flags are ${fit.clips.map((clip) => clip.fitted)}`);
  await api((duration) => {
    window.segueStudio.setCut(0, { transition: 'fade', duration });
    window.segueStudio.setCut(1, { transition: 'drop_bounce', duration });
  }, DURATION);
  const packed = Buffer.from(await api(() => window.segueStudio.packedFrames()), 'base64');
  const fitted = joinFrames([h264[0], wide, h264[2]], 'fade,drop_bounce');
  const frameBytes = fitted.frames[0].length;
  check(packed.length === frameBytes * fitted.frames.length, `fitted: the page has ${packed.length / frameBytes} frames, join ${fitted.frames.length}`);
  let worst = Infinity;
  for (let i = 0; i < fitted.frames.length; ++i) worst = Math.min(worst, psnr(packed.subarray(i * frameBytes, (i + 1) * frameBytes), fitted.frames[i]));
  check(worst >= 40, `fitted: a frame is ${worst.toFixed(1)} dB PSNR from join's, below 40`);
  console.log(`fitted: every frame within ${worst.toFixed(1)} dB PSNR of join's`);

  // The exports.
  await loadClips(page, h264);
  await api((duration) => {
    window.segueStudio.setCut(0, { transition: 'fade', duration });
    window.segueStudio.setCut(1, { transition: 'fade', duration });
  }, DURATION);
  for (const format of ['mp4', 'webm']) {
    const file = path.join(work, `edit.${format}`);
    const type = await exportTo(page, format, file);
    checkExport(file, format, type);
    console.log(`export ${format}: ${fs.statSync(file).size} bytes checked with ffprobe`);
  }

  // Cancel: the export stops with an AbortError, and the next one runs.
  const cancelled = await api(async () => {
    const running = window.segueStudio.exportEdit({ format: 'webm' });
    setTimeout(() => window.segueStudio.cancelExport(), 50);
    try {
      await running;
      return 'finished';
    } catch (error) {
      return error.name;
    }
  });
  check(cancelled === 'AbortError', `a cancelled export ended with ${cancelled}`);

  // The page's own controls: the timeline lists the clips and the cuts.
  const shown = await api(() => ({
    clips: document.querySelectorAll('#timeline li:not(.cut)').length,
    cuts: document.querySelectorAll('#timeline li.cut select').length,
    exportEnabled: !document.getElementById('export-start').disabled,
  }));
  check(shown.clips === 3 && shown.cuts === 2 && shown.exportEnabled, `the timeline shows ${JSON.stringify(shown)}`);
}

try {
  if (chrome && failures.length === 0) await run();
} catch (error) {
  failures.push(`browser: ${error.stack}`);
} finally {
  if (chrome) await chrome.close();
}

if (failures.length) {
  for (const failure of failures) console.error(`FAIL: ${failure}`);
  process.exit(1);
}
fs.rmSync(work, { recursive: true, force: true });
console.log('the studio joins clips as segue join does, exports MP4 and WebM, and fetches nothing');
