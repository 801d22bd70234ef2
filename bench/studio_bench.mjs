// The studio page's export speed: an edit of three 10-second 1080p clips
// (H.264 and AAC, made by ffmpeg) with a 1-second fade at each cut,
//   - joined by `segue join` (libx264 at preset veryfast, CRF 18, AAC);
//   - exported as MP4 by the studio page that `segue demo` writes, in
//     headless Chromium, through window.segueStudio (the wall time from
//     exportEdit's call to its Blob);
//   - made by FFmpeg's own WebAssembly build (@ffmpeg/ffmpeg with the
//     single-threaded @ffmpeg/core, served from local files over loopback
//     HTTP) with xfade and acrossfade and the same encoder settings, in the
//     same Chromium, from exec's call to its end.
// Goals: the studio within 2x join's time and at least 10x faster than
// ffmpeg.wasm. ffmpeg.wasm is stopped after SEGUE_FFMPEG_WASM_LIMIT seconds
// (default 600); its time is then scaled from the frames it had encoded,
// which the figures say.
//
//   node studio_bench.mjs SEGUE BROWSER_TESTS FFMPEG_WASM_MODULES
//
// BROWSER_TESTS is a build's tests/browser folder with puppeteer-core
// installed; FFMPEG_WASM_MODULES the node_modules of bench/ffmpeg-wasm.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [segue, browserTests, ffmpegModules] = process.argv.slice(2);
if (!ffmpegModules) {
  console.error('usage: node studio_bench.mjs SEGUE BROWSER_TESTS FFMPEG_WASM_MODULES');
  process.exit(2);
}
const { findChromium, launchChromium, serveFolder } = await import(pathToFileURL(path.resolve(browserTests, 'chromium.mjs')));
const { loadClips, openStudio } = await import(pathToFileURL(path.resolve(browserTests, 'studio_page.mjs')));
const chromium = findChromium();
if (!chromium) {
  console.error('no chromium on PATH: no studio figures');
  process.exit(0);
}

const SECONDS = 10;
const FPS = 25;
const CUT = 1;
const FRAMES = 3 * SECONDS * FPS - 2 * CUT * FPS;
const JOIN_GOAL = 2;
const FFMPEG_WASM_GOAL = 10;
const LIMIT = Number(process.env.SEGUE_FFMPEG_WASM_LIMIT || 600);
const sources = ['testsrc2', 'mandelbrot', 'gradients=speed=0.02'];
const tones = [440, 660, 880];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-studio-bench-'));
const run = (program, args) => execFileSync(program, args, { stdio: ['ignore', 'ignore', 'inherit'] });
// The output's frame count checked; its codecs, e.g. "h264 + aac".
function checkOutput(label, file) {
  const streams = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_packets', '-show_entries',
    'stream=codec_type,codec_name,width,height,nb_read_packets', '-of', 'json', file], { encoding: 'utf8' })).streams;
  const video = streams.find((s) => s.codec_type === 'video');
  const audio = streams.find((s) => s.codec_type === 'audio');
  if (!video || video.width !== 1920 || video.height !== 1080 || Number(video.nb_read_packets) !== FRAMES || !audio)
    throw new Error(`${label} made ${JSON.stringify(streams)}, not ${FRAMES} 1920x1080 frames with sound`);
  return `${video.codec_name} + ${audio.codec_name}`;
}
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
let chrome;
let server;
try {
  console.error('==> studio bench: three 10 s 1080p clips, and the studio page (segue demo)');
  const clips = sources.map((source, k) => {
    const file = path.join(work, `clip${k}.mp4`);
    run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${source}${source.includes('=') ? ':' : '='}s=1920x1080:r=${FPS}`,
      '-f', 'lavfi', '-i', `sine=frequency=${tones[k]}:sample_rate=48000`, '-t', String(SECONDS), '-pix_fmt', 'yuv420p',
      '-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac', '-ac', '2', file]);
    return file;
  });
  run(segue, ['demo', '-q', '-o', path.join(work, 'demo')]);

  console.error('==> studio bench: segue join, best of three');
  let join = Infinity;
  for (let round = 0; round < 3; ++round) {
    const start = process.hrtime.bigint();
    run(segue, ['join', ...clips, '--transition', 'fade', '--duration', String(CUT), '--preset', 'veryfast', '-q', '-y',
      '-o', path.join(work, 'join.mp4')]);
    join = Math.min(join, seconds(start));
  }
  checkOutput('segue join', path.join(work, 'join.mp4'));

  chrome = await launchChromium(chromium, [], { protocolTimeout: (LIMIT + 600) * 1000 });
  console.error('==> studio bench: the studio\'s export, best of two');
  const page = await chrome.browser.newPage();
  page.on('pageerror', (error) => console.error(`studio page error: ${error.message}`));
  await openStudio(page, pathToFileURL(path.join(work, 'demo', 'studio.html')).href);
  const edit = await loadClips(page, clips);
  if (edit.width !== 1920 || edit.height !== 1080 || edit.frames !== FRAMES)
    throw new Error(`the studio's edit is ${edit.width}x${edit.height}, ${edit.frames} frames`);
  const exports = [];
  for (let round = 0; round < 2; ++round) {
    exports.push(await page.evaluate(async (keep) => {
      const start = performance.now();
      const blob = await window.segueStudio.exportEdit({ format: 'mp4' });
      const seconds = (performance.now() - start) / 1000;
      if (keep) window.benchExport = blob;
      return { seconds, bytes: blob.size };
    }, round === 0));
  }
  // The first export, read back by ffprobe.
  const base64 = await page.evaluate(async () => {
    const bytes = new Uint8Array(await window.benchExport.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  fs.writeFileSync(path.join(work, 'studio.mp4'), Buffer.from(base64, 'base64'));
  const studioCodecs = checkOutput('the studio', path.join(work, 'studio.mp4'));
  const studio = Math.min(...exports.map((e) => e.seconds));
  await page.close();

  console.error(`==> studio bench: ffmpeg.wasm, xfade and acrossfade (stopped after ${LIMIT} s)`);
  const site = path.join(work, 'site');
  fs.mkdirSync(site);
  fs.symlinkSync(path.resolve(ffmpegModules, '@ffmpeg/ffmpeg/dist/esm'), path.join(site, 'ffmpeg'));
  fs.symlinkSync(path.resolve(ffmpegModules, '@ffmpeg/core/dist/esm'), path.join(site, 'core'));
  fs.symlinkSync(work, path.join(site, 'clips'));
  fs.writeFileSync(path.join(site, 'index.html'), `<!DOCTYPE html><meta charset="utf-8"><link rel="icon" href="data:,">
<script type="module">
import { FFmpeg } from './ffmpeg/index.js';
// Runs ffmpeg on the clips in a fresh instance: the seconds from exec's call
// to its end, or to its stop after limit seconds, and the output time
// reached by then.
window.runFFmpeg = async (clips, args, limit) => {
  const ffmpeg = new FFmpeg();
  let reached = 0;
  const tail = [];
  ffmpeg.on('progress', ({ time }) => { reached = Math.max(reached, time / 1e6); });
  ffmpeg.on('log', ({ message }) => { tail.push(message); if (tail.length > 8) tail.shift(); });
  const here = (name) => new URL(name, location.href).href;
  await ffmpeg.load({ coreURL: here('core/ffmpeg-core.js'), wasmURL: here('core/ffmpeg-core.wasm') });
  for (const name of clips) await ffmpeg.writeFile(name, new Uint8Array(await (await fetch('clips/' + name)).arrayBuffer()));
  let stopped = false;
  const timer = setTimeout(() => { stopped = true; ffmpeg.terminate(); }, limit * 1000);
  const start = performance.now();
  let code = null;
  try {
    code = await ffmpeg.exec(args);
  } catch (error) {
    if (!stopped) throw error;
  }
  const seconds = (performance.now() - start) / 1000;
  clearTimeout(timer);
  let bytes = 0;
  let base64 = '';
  if (!stopped) {
    if (code === 0) {
      const out = await ffmpeg.readFile('out.mp4');
      bytes = out.length;
      for (let i = 0; i < out.length; i += 0x8000) base64 += String.fromCharCode(...out.subarray(i, i + 0x8000));
      base64 = btoa(base64);
    }
    ffmpeg.terminate();
  }
  return { seconds, reached, stopped, code, bytes, base64, tail };
};
</script>`);
  server = await serveFolder(site, { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.mp4': 'video/mp4' });
  const wasmPage = await chrome.browser.newPage();
  wasmPage.on('pageerror', (error) => console.error(`ffmpeg.wasm page error: ${error.message}`));
  const elsewhere = [];
  wasmPage.on('request', (request) => {
    if (!/^(http:\/\/127\.0\.0\.1:|blob:|data:)/.test(request.url())) elsewhere.push(request.url());
  });
  await wasmPage.goto(server.url('index.html'), { waitUntil: 'load' });
  await wasmPage.waitForFunction(() => window.runFFmpeg !== undefined, { timeout: 60000 });
  const names = clips.map((file) => path.basename(file));
  const offset = (k) => String((k + 1) * (SECONDS - CUT));
  const graph = `[0:v][1:v]xfade=transition=fade:duration=${CUT}:offset=${offset(0)}[v1];` +
    `[v1][2:v]xfade=transition=fade:duration=${CUT}:offset=${offset(1)}[v];` +
    `[0:a][1:a]acrossfade=d=${CUT}:c1=qsin:c2=qsin[a1];[a1][2:a]acrossfade=d=${CUT}:c1=qsin:c2=qsin[a]`;
  const args = [...names.flatMap((name) => ['-i', name]), '-filter_complex', graph, '-map', '[v]', '-map', '[a]',
    '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '18', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart', 'out.mp4'];
  const wasm = await wasmPage.evaluate((c, a, l) => window.runFFmpeg(c, a, l), names, args, LIMIT);
  if (elsewhere.length) throw new Error(`the ffmpeg.wasm page fetched ${elsewhere.join(', ')}`);
  if (!wasm.stopped && wasm.code !== 0) throw new Error(`ffmpeg.wasm exited with ${wasm.code}: ${wasm.tail.join(' | ')}`);
  const edited = FRAMES / FPS;
  let wasmCodecs = '';
  if (!wasm.stopped) {
    fs.writeFileSync(path.join(work, 'wasm.mp4'), Buffer.from(wasm.base64, 'base64'));
    wasmCodecs = checkOutput('ffmpeg.wasm', path.join(work, 'wasm.mp4'));
  }
  const wasmSeconds = wasm.stopped ? (wasm.seconds * edited) / wasm.reached : wasm.seconds;

  const fixed = (value, digits = 1) => value.toFixed(digits);
  const met = (ok) => (ok ? 'met' : 'MISSED');
  console.log(`\nAn edit of three ${SECONDS} s 1920x1080 clips at ${FPS} fps, a ${CUT} s fade at each cut: ${FRAMES} frames (${edited} s)`);
  console.log(`segue join, libx264 veryfast CRF 18 + AAC         ${fixed(join, 2).padStart(8)} s  ` +
    `(best of 3; ${(fs.statSync(path.join(work, 'join.mp4')).size / 1e6).toFixed(1)} MB)`);
  console.log(`studio page's export, WebCodecs ${studioCodecs.padEnd(11)}  ` +
    `${fixed(studio, 2).padStart(8)} s  (best of ${exports.map((e) => fixed(e.seconds, 2)).join(', ')} s; ` +
    `${(exports[0].bytes / 1e6).toFixed(1)} MB)`);
  console.log(`ffmpeg.wasm xfade, libx264 veryfast CRF 18 + AAC  ${fixed(wasmSeconds, 1).padStart(8)} s  ` +
    (wasm.stopped ? `(stopped at ${fixed(wasm.seconds)} s at ${fixed(wasm.reached)} s of ${edited} s of output; scaled to the whole edit)`
      : `(${wasmCodecs}, ${(wasm.bytes / 1e6).toFixed(1)} MB)`));
  console.log(`studio / join:        ${fixed(studio / join, 2).padStart(6)}x, goal at most ${JOIN_GOAL}x: ${met(studio <= JOIN_GOAL * join)}`);
  console.log(`ffmpeg.wasm / studio: ${fixed(wasmSeconds / studio, 2).padStart(6)}x, goal at least ${FFMPEG_WASM_GOAL}x: ` +
    `${met(wasmSeconds >= FFMPEG_WASM_GOAL * studio)}${wasm.stopped ? ' (from the scaled time)' : ''}`);
} finally {
  if (chrome) await chrome.close();
  server?.close();
  fs.rmSync(work, { recursive: true, force: true });
}
