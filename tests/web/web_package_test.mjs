// Installs the packed segue-wasm tarball into a scratch folder, as a user
// does, and renders whole passes of every transition through it, at odd
// sizes, padded pitches and 1080p, comparing every frame with the native
// plug-in's (rendered by segue_pass_renderer from the same inputs).
//
//   node web_package_test.mjs node|chromium TARBALL PASS_RENDERER PLUGIN WORKDIR SEGUE
//
// node: both modules in node, and the errors of bad input. chromium: both
// modules and the WebCodecs path in headless Chromium, the page served over
// loopback HTTP. Exits 77 (skipped) without the native build or Chromium.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { findChromium, launchChromium, serveFolder } from '../browser/chromium.mjs';

const [mode, tarball, passRenderer, plugin, workdir, segueCli] = process.argv.slice(2);
if (!['node', 'chromium'].includes(mode) || !segueCli) {
  console.error('usage: node web_package_test.mjs node|chromium TARBALL PASS_RENDERER PLUGIN WORKDIR SEGUE');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));

function skip(message) {
  console.log(`SKIPPED: ${message}`);
  process.exit(77);
}

for (const file of [passRenderer, plugin, segueCli])
  if (!fs.existsSync(file)) skip(`${file} is missing: build the native preset first (cmake --workflow --preset default)`);
const chromium = mode === 'chromium' ? findChromium() : null;
if (mode === 'chromium' && !chromium) skip('no chromium on PATH (install Debian\'s chromium package)');

fs.rmSync(workdir, { recursive: true, force: true });
const scratch = path.join(workdir, 'scratch');
fs.mkdirSync(scratch, { recursive: true });
fs.writeFileSync(path.join(scratch, 'package.json'), JSON.stringify({ name: 'segue-wasm-scratch', private: true }));
const installed = spawnSync('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', path.resolve(tarball)],
  { cwd: scratch, stdio: 'inherit' });
if (installed.status !== 0) {
  console.error(`FAIL: npm install ${tarball} exited with ${installed.status}`);
  process.exit(1);
}
fs.copyFileSync(path.join(here, 'pass_check.mjs'), path.join(scratch, 'pass_check.mjs'));
const check = await import(pathToFileURL(path.join(scratch, 'pass_check.mjs')));

// The cases: every transition of the module's table at each geometry, over
// a whole pass; the native plug-in must list the same.
const transitions = (await check.loadSegue()).transitions.map((t) => t.name);
const listed = spawnSync(segueCli, ['list', '--plugin', plugin], { encoding: 'utf8' });
const nativeNames = listed.stdout.trim().split('\n').slice(2).map((line) => line.trim().split(/\s+/)[1]);
if (listed.status !== 0 || nativeNames.join() !== transitions.join()) {
  console.error(`FAIL: the module's transitions ${transitions.join()}, the native plug-in's ${nativeNames.join()} (segue list exited with ${listed.status})`);
  process.exit(1);
}
const geometries = [
  { width: 1, height: 1, pitchY: 1, pitchUV: 1, duration: 2, frames: 4 },
  { width: 5, height: 3, pitchY: 8, pitchUV: 5, duration: 1.5, frames: 7 },
  { width: 17, height: 9, pitchY: 17, pitchUV: 9, duration: 2, frames: 12 },
  { width: 320, height: 240, pitchY: 320, pitchUV: 160, duration: 2, frames: 12 },
  { width: 321, height: 241, pitchY: 336, pitchUV: 176, duration: 2, frames: 12 },
  { width: 64, height: 36, pitchY: 64, pitchUV: 32, duration: 1, frames: 9, repitch: true },
  { width: 1920, height: 1080, pitchY: 1920, pitchUV: 960, duration: 2, frames: 3 },
];
let seed = 20261224;
function random() {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return seed >>> 0;
}
const manifest = [];
const inputParts = [];
let inputBytes = 0;
let expectedBytes = 0;
for (const g of geometries) {
  for (const name of transitions) {
    const c = { name, index: transitions.indexOf(name), ...g };
    c.positions = Array.from({ length: g.frames }, (_, i) => (g.duration * i) / (g.frames - 1));
    delete c.frames;
    const bytes = check.frameBytes(c);
    const header = Buffer.alloc(24 + 8 + 8 * c.positions.length);
    [c.index, c.width, c.height, c.pitchY, c.pitchUV, c.positions.length].forEach((v, i) => header.writeInt32LE(v, 4 * i));
    header.writeDoubleLE(c.duration, 24);
    c.positions.forEach((p, i) => header.writeDoubleLE(p, 32 + 8 * i));
    const frames = Buffer.alloc(3 * bytes);
    for (let i = 0; i < frames.length; ++i) frames[i] = random() >>> 24;
    if (c.repitch) {
      // A and B are given to the package at other pitches, so their own
      // padding does not reach it: the native frames get padding of 0, as
      // the package lays them out.
      for (const frame of [0, 1]) {
        const f = check.frameOf(c, frames.subarray(frame * bytes, (frame + 1) * bytes));
        for (const [plane, pitch, width] of [[f.y, c.pitchY, c.width], [f.u, c.pitchUV, (c.width + 1) >> 1], [f.v, c.pitchUV, (c.width + 1) >> 1]])
          for (let r = 0; r * pitch < plane.length; ++r) plane.fill(0, r * pitch + width, (r + 1) * pitch);
      }
    }
    inputParts.push(header);
    c.input = inputBytes + header.length;
    inputParts.push(frames);
    inputBytes += header.length + frames.length;
    c.expected = expectedBytes;
    expectedBytes += c.positions.length * (8 + bytes);
    manifest.push(c);
  }
}
const inputs = Buffer.concat(inputParts);
const rendered = spawnSync(passRenderer, [plugin], { input: inputs, maxBuffer: expectedBytes + 1024 });
if (rendered.status !== 0 || rendered.stdout.length !== expectedBytes) {
  console.error(`FAIL: ${passRenderer} exited with ${rendered.status}, ${rendered.stdout?.length} of ${expectedBytes} bytes: ${rendered.stderr}`);
  process.exit(1);
}
const expected = rendered.stdout;
const cases = check.casesOf(manifest, new Uint8Array(inputs.buffer, inputs.byteOffset, inputs.length),
  new Uint8Array(expected.buffer, expected.byteOffset, expected.length));
const failures = [];

if (mode === 'node') {
  for (const simd of [false, true]) {
    const result = await check.checkPasses(cases, simd);
    failures.push(...result.failures);
    console.log(`node, ${simd ? 'SIMD' : 'scalar'} module: ${result.frames} frames compared`);
  }
  for (const simd of [false, true]) {
    const result = await check.checkInterleaved(cases, simd, 2);
    failures.push(...result.failures);
    console.log(`node, ${simd ? 'SIMD' : 'scalar'} module: ${result.frames} frames of ${cases.length} passes on 2 instances compared`);
  }
  failures.push(...(await badInputFailures(check.loadSegue, cases)));
  failures.push(...(await loadingFailures(check.loadSegue)));
} else {
  failures.push(...(await inChromium()));
}
for (const failure of failures) console.error(`FAIL: ${failure}`);
// The frames take some 100 MB; they stay only to look into a failure.
if (failures.length === 0) fs.rmSync(workdir, { recursive: true, force: true });
process.exit(failures.length === 0 ? 0 : 1);

// Each bad call throws its error class with a message naming the fault,
// leaves dst as it was, and the pass then renders the native frames still.
async function badInputFailures(loadSegue, allCases) {
  const out = [];
  const segue = await loadSegue();
  const c = allCases.find((k) => k.name === 'v_random_line' && k.width === 17);
  const good = () => ({ dst: check.frameOf(c, c.d.slice()), a: check.frameOf(c, c.a), b: check.frameOf(c, c.b) });
  const timing = { duration: c.duration, position: 0 };
  const shrunk = (frame, key, by) => ({ ...frame, [key]: frame[key].subarray(0, frame[key].length - by) });
  const bad = [
    ['an unknown name', RangeError, /unknown transition "swirl"/, () => segue.begin('swirl')],
    ['an index past the table', RangeError, /no transition at index 5/, () => segue.begin(5)],
    ['a transition of another type', TypeError, /name or an index/, () => segue.begin(null)],
    ['a plane that is no Uint8Array', TypeError, /dst\.y must be a Uint8Array/, (p, f) => p.render({ ...f.dst, y: [1, 2] }, f.a, f.b, timing)],
    ['B of another size', RangeError, /one size/, (p, f) => p.render(f.dst, f.a, { ...f.b, height: 8 }, timing)],
    ['a width of 0', RangeError, /a\.width must be a whole number from 1/, (p, f) => p.render(f.dst, { ...f.a, width: 0 }, f.b, timing)],
    ['a fractional height', RangeError, /dst\.height must be a whole number/, (p, f) => p.render({ ...f.dst, height: 8.5 }, f.a, f.b, timing)],
    ['a pitch below the width', RangeError, /pitchY 16 is less than the width 17/, (p, f) => p.render({ ...f.dst, pitchY: 16 }, f.a, f.b, timing)],
    ['a luma plane too small for its pitch', RangeError, /b\.y holds 152 bytes, fewer than the 153/, (p, f) => p.render(f.dst, f.a, shrunk(f.b, 'y', 1), timing)],
    ['a chroma plane too small', RangeError, /dst\.v holds/, (p, f) => p.render(shrunk(f.dst, 'v', 9), f.a, f.b, timing)],
    ['a position past the duration', RangeError, /position must lie from 0/, (p, f) => p.render(f.dst, f.a, f.b, { duration: 2, position: 2.5 })],
    ['a duration of 0', RangeError, /duration must be finite and above 0/, (p, f) => p.render(f.dst, f.a, f.b, { duration: 0, position: 0 })],
    // Milliseconds given for seconds, and durations with no finite end.
    ['a duration over an hour', RangeError, /duration 3601 is over 3600 seconds.*not milliseconds/, (p, f) => p.render(f.dst, f.a, f.b, { duration: 3601, position: 1800 })],
    ['a duration of 1e300', RangeError, /over 3600 seconds/, (p, f) => p.render(f.dst, f.a, f.b, { duration: 1e300, position: 1e300 })],
    ['an infinite duration', RangeError, /duration must be finite/, (p, f) => p.render(f.dst, f.a, f.b, { duration: Infinity, position: 1 })],
    ['a position that is not a number', TypeError, /position must be a number/, (p, f) => p.render(f.dst, f.a, f.b, { duration: 2, position: '1' })],
    ['frames too large for the module', RangeError, /do not fit in the module's memory/, (p) => {
      const huge = { width: 30000, height: 30000, pitchY: 30000, pitchUV: 15000 };
      const plane = new Uint8Array(0);
      Object.defineProperty(plane, 'length', { value: 30000 * 30000 });
      const f = { ...huge, y: plane, u: plane, v: plane };
      return p.render(f, f, f, timing);
    }],
  ];
  const pass = segue.begin(c.name);
  for (const [what, type, message, call] of bad) {
    const frames = good();
    const before = frames.dst.y.slice();
    try {
      call(pass, frames);
      out.push(`${what}: no error thrown`);
    } catch (error) {
      if (!(error instanceof type) || !message.test(error.message))
        out.push(`${what}: ${error.constructor.name} "${error.message}", not a ${type.name} matching ${message}`);
    }
    if (firstDiff(frames.dst.y, before) >= 0) out.push(`${what}: dst was written`);
  }
  // After all of those, the pass's first frames are still the native ones.
  const frames = good();
  for (let i = 0; i < c.positions.length; ++i) {
    pass.render(frames.dst, frames.a, frames.b, { duration: c.duration, position: c.positions[i] });
    const at = firstDiff(new Uint8Array(frames.dst.y.buffer), c.frames[i].bytes);
    if (at >= 0) {
      out.push(`after the bad calls, frame ${i} differs from the native plug-in's at byte ${at}`);
      break;
    }
  }
  pass.close();
  try {
    pass.render(frames.dst, frames.a, frames.b, timing);
    out.push('a closed pass renders');
  } catch (error) {
    if (!(error instanceof TypeError) || !/closed/.test(error.message)) out.push(`a closed pass: ${error.message}`);
  }
  console.log(`${bad.length} kinds of bad input refused`);
  return out;
}

// Sources that hold no module are errors naming them; bad options are refused.
async function loadingFailures(loadSegue) {
  const out = [];
  const page = path.join(workdir, 'not-a-module.html');
  fs.writeFileSync(page, '<!DOCTYPE html><html><body>Not found</body></html>');
  const url = pathToFileURL(page);
  const bad = [
    ['an HTML file for the SIMD module', TypeError, new RegExp(`${url.href.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} is not a WebAssembly module`), { wasm: { simd: url } }],
    ['an HTML file for the scalar module', TypeError, /not-a-module\.html is not a WebAssembly module/, { simd: false, wasm: { scalar: url.href } }],
    ['HTML bytes', TypeError, /the bytes given is not a WebAssembly module: it holds a page or text/, { wasm: { simd: new TextEncoder().encode('<!DOCTYPE html><html></html>') } }],
    ['a missing file', Error, /cannot read .*missing\.wasm/, { wasm: { simd: pathToFileURL(path.join(workdir, 'missing.wasm')) } }],
    ['no instances', RangeError, /options\.instances must be a whole number from 1 to 64, not 0/, { instances: 0 }],
  ];
  for (const [what, type, message, options] of bad) {
    try {
      await loadSegue(options);
      out.push(`${what}: loaded`);
    } catch (error) {
      if (!(error instanceof type) || !message.test(error.message)) out.push(`${what}: ${error.constructor.name} "${error.message}", not a ${type.name} matching ${message}`);
    }
  }
  console.log(`${bad.length} bad sources and options refused`);
  return out;
}

function firstDiff(x, y) {
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return i;
  return -1;
}

// The page imports the installed package by name through an import map,
// and pass_check.mjs beside it; it fetches the cases, compares both modules'
// frames, and renders the cases of packed planes through VideoFrames as well
// (I420 and NV12 inputs), odd sizes among them.
async function inChromium() {
  const out = [];
  fs.writeFileSync(path.join(workdir, 'manifest.json'), JSON.stringify(manifest));
  fs.writeFileSync(path.join(workdir, 'inputs.bin'), inputs);
  fs.writeFileSync(path.join(workdir, 'expected.bin'), expected);
  // A smooth RGB still, and the command line's I420 of it: the first frame
  // of a fade from it to itself.
  const still = path.join(workdir, 'still.png');
  const ffmpeg = (args) => spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'inherit'] }).status;
  if (ffmpeg(['-f', 'lavfi', '-i', "nullsrc=s=1280x720,geq=r='128+100*sin(X/97)*cos(Y/61)':g='120+90*cos(X/53+Y/89)':b='130+110*sin((X+Y)/71)'",
    '-frames:v', '1', '-pix_fmt', 'rgb24', still]) !== 0 || ffmpeg(['-i', still, '-f', 'rawvideo', '-pix_fmt', 'rgba', path.join(workdir, 'still.rgba')]) !== 0)
    return ['ffmpeg could not make the RGB still'];
  const y4m = path.join(workdir, 'still.y4m');
  const cli = spawnSync(segueCli, ['render', 'fade', still, still, '-o', y4m, '--duration', '0.04', '-y'], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (cli.status !== 0) return [`segue render exited with ${cli.status}`];
  const yuv = fs.readFileSync(y4m);
  const first = yuv.indexOf('FRAME\n') + 6;
  fs.writeFileSync(path.join(workdir, 'still.yuv'), yuv.subarray(first, first + 1280 * 720 * 3 / 2));
  fs.writeFileSync(path.join(workdir, 'index.html'), `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>segue-wasm test</title><link rel="icon" href="data:,">
<script type="importmap">{"imports": {"segue-wasm": "/scratch/node_modules/segue-wasm/index.js"}}</script>
<script type="module">
import * as check from '/scratch/pass_check.mjs';
async function bytes(name) { return new Uint8Array(await (await fetch(name)).arrayBuffer()); }
async function main() {
  const manifest = await (await fetch('manifest.json')).json();
  const cases = check.casesOf(manifest, await bytes('inputs.bin'), await bytes('expected.bin'));
  const failures = [];
  const counts = [];
  for (const simd of [false, true]) {
    const result = await check.checkPasses(cases, simd);
    failures.push(...result.failures);
    counts.push(result.frames);
  }
  const segue = await check.loadSegue();
  if (!segue.simd) failures.push('loadSegue() did not choose the SIMD module in Chromium');
  let videoFrames = 0;
  for (const c of cases.filter((k) => k.pitchY === k.width && k.pitchUV === Math.ceil(k.width / 2) && !k.repitch)) {
    for (const format of ['I420', 'NV12']) {
      const pass = segue.begin(c.index);
      const a = toVideoFrame(check.frameOf(c, c.a), format, 0);
      const b = toVideoFrame(check.frameOf(c, c.b), format, 0);
      for (let i = 0; i < c.positions.length; ++i) {
        const frame = await pass.renderVideoFrame(a, b, { duration: c.duration, position: c.positions[i], timestamp: 40000 * i });
        const got = new Uint8Array(frame.allocationSize());
        await frame.copyTo(got);
        const problems = [];
        if (frame.format !== 'I420') problems.push('format ' + frame.format);
        if (frame.timestamp !== 40000 * i) problems.push('timestamp ' + frame.timestamp);
        // Shown as A is, for as long.
        if (frame.displayWidth !== a.displayWidth || frame.displayHeight !== a.displayHeight)
          problems.push('display size ' + frame.displayWidth + 'x' + frame.displayHeight + ', not ' + a.displayWidth + 'x' + a.displayHeight);
        if (frame.duration !== a.duration) problems.push('duration ' + frame.duration + ', not ' + a.duration);
        // Every sample is written, at odd sizes too.
        const want = c.frames[i].bytes;
        for (let k = 0; k < got.length; ++k) if (got[k] !== want[k]) { problems.push('byte ' + k + ': ' + got[k] + ', not ' + want[k]); break; }
        frame.close();
        if (problems.length) { failures.push('VideoFrame ' + format + ' ' + check.describe(c) + ' frame ' + i + ': ' + problems.join(', ')); break; }
        ++videoFrames;
      }
      a.close();
      b.close();
      pass.close();
    }
  }
  failures.push(...await frameChecks(segue, cases));
  return { failures, counts, videoFrames };
}
// RGB frames, closed frames, close() with calls pending, many open passes,
// and a page served in a module's place.
async function frameChecks(segue, cases) {
  const failures = [];
  const expect = async (what, promise, type, pattern) => {
    try { await promise; failures.push(what + ': no error'); }
    catch (error) { if (!(error instanceof type) || !pattern.test(error.message)) failures.push(what + ': ' + error.constructor.name + ' ' + error.message); }
  };
  // An RGB still as RGBA bytes and through a canvas: within 1 of the command
  // line's I420 of the same still (fade at 0 shows A as it is).
  const [w, h] = [1280, 720];
  const rgba = await bytes('still.rgba');
  const want = await bytes('still.yuv');
  const canvas = new OffscreenCanvas(w, h);
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), w, h), 0, 0);
  const sources = [['RGBA bytes', () => new VideoFrame(rgba, { format: 'RGBA', codedWidth: w, codedHeight: h, timestamp: 0 })],
    ['a canvas', () => new VideoFrame(canvas, { timestamp: 0 })]];
  for (const [what, make] of sources) {
    const pass = segue.begin('fade');
    const frame = make();
    const out = await pass.renderVideoFrame(frame, frame, { duration: 1, position: 0 });
    const got = new Uint8Array(out.allocationSize());
    await out.copyTo(got);
    let worst = 0;
    for (let k = 0; k < want.length; ++k) worst = Math.max(worst, Math.abs(got[k] - want[k]));
    if (got.length !== want.length || worst > 1) failures.push('RGB from ' + what + ' (' + frame.format + '): ' + got.length + ' bytes, up to ' + worst + ' from the command line');
    if (out.colorSpace.matrix !== 'bt709' || out.colorSpace.fullRange !== false) failures.push('RGB from ' + what + ': color space ' + JSON.stringify(out.colorSpace.toJSON()));
    out.close();
    frame.close();
    pass.close();
  }
  // A closed frame, and calls made before close() finishing.
  const c = cases.find((k) => k.name === 'h_random_line' && k.width === 320 && !k.repitch);
  const a = toVideoFrame(check.frameOf(c, c.a), 'I420', 0);
  const b = toVideoFrame(check.frameOf(c, c.b), 'I420', 0);
  const closedFrame = toVideoFrame(check.frameOf(c, c.a), 'I420', 0);
  closedFrame.close();
  const pass = segue.begin(c.index);
  await expect('a closed VideoFrame', pass.renderVideoFrame(closedFrame, b, { duration: c.duration, position: 0 }), TypeError, /VideoFrame A is closed/);
  const pending = c.positions.slice(0, 3).map((position) => pass.renderVideoFrame(a, b, { duration: c.duration, position }));
  pass.close();
  await expect('a call after close()', pass.renderVideoFrame(a, b, { duration: c.duration, position: 0 }), TypeError, /pass is closed/);
  for (const [i, call] of pending.entries()) {
    try {
      const frame = await call;
      const got = new Uint8Array(frame.allocationSize());
      await frame.copyTo(got);
      frame.close();
      if (got.some((v, k) => v !== c.frames[i].bytes[k])) failures.push('a call made before close(): frame ' + i + ' differs from the native one');
    } catch (error) { failures.push('a call made before close(): ' + error.message); }
  }
  a.close();
  b.close();
  // Past the engine's limit of memories: 200 passes open, rendered in turns,
  // each giving the native frames.
  const many = cases.filter((k) => k.width === 17 && ['h_random_line', 'v_random_line', 'wave'].includes(k.name));
  const passes = Array.from({ length: 200 }, (_, i) => ({ c: many[i % many.length], pass: segue.begin(many[i % many.length].name) }));
  let wrong = 0;
  for (let i = 0; i < many[0].positions.length; ++i) {
    for (const p of passes) {
      const dstBytes = p.c.d.slice();
      p.pass.render(check.frameOf(p.c, dstBytes), check.frameOf(p.c, p.c.a), check.frameOf(p.c, p.c.b), { duration: p.c.duration, position: p.c.positions[i] });
      if (i < p.c.positions.length && dstBytes.some((v, k) => v !== p.c.frames[i].bytes[k])) ++wrong;
    }
  }
  for (const p of passes) p.pass.close();
  if (wrong) failures.push('200 open passes: ' + wrong + ' frames differ from the native ones');
  // A page where a module should be.
  const pageUrl = new URL('/index.html', location.href).href;
  try {
    await check.loadSegue({ wasm: { simd: pageUrl } });
    failures.push('a page for the module: loaded');
  } catch (error) {
    if (!(error instanceof TypeError) || !error.message.includes(pageUrl + ' (text/html') || !error.message.includes('is not a WebAssembly module'))
      failures.push('a page for the module: ' + error.message);
  }
  return failures;
}
function toVideoFrame(f, format, timestamp) {
  const luma = f.width * f.height;
  const chroma = f.u.length;
  const data = new Uint8Array(luma + 2 * chroma);
  data.set(f.y, 0);
  if (format === 'I420') {
    data.set(f.u, luma);
    data.set(f.v, luma + chroma);
  } else {
    for (let i = 0; i < chroma; ++i) { data[luma + 2 * i] = f.u[i]; data[luma + 2 * i + 1] = f.v[i]; }
  }
  // Shown twice as wide (anamorphic), for a frame's time at 25 fps.
  return new VideoFrame(data, { format, codedWidth: f.width, codedHeight: f.height, timestamp, duration: 40000,
    displayWidth: 2 * f.width, displayHeight: f.height });
}
main().then((result) => { window.result = result; }, (error) => { window.result = { failures: ['page: ' + error.stack] }; });
</script></head><body></body></html>
`);
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.json': 'application/json', '.wasm': 'application/wasm' };
  const server = await serveFolder(workdir, types);
  let chrome;
  try {
    chrome = await launchChromium(chromium);
    const browser = chrome.browser;
    const page = await browser.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') out.push(`console error: ${message.text()}`);
    });
    page.on('pageerror', (error) => out.push(`page error: ${error.message}`));
    await page.goto(server.url('index.html'), { waitUntil: 'load', timeout: 60000 });
    await page.waitForFunction(() => window.result !== undefined, { timeout: 240000, polling: 200 });
    const result = await page.evaluate(() => window.result);
    out.push(...result.failures);
    if (result.counts) console.log(`Chromium: ${result.counts[0]} frames compared with the scalar module, ${result.counts[1]} with SIMD, ${result.videoFrames} through VideoFrames`);
  } catch (error) {
    out.push(`browser: ${error.message}`);
  } finally {
    if (chrome) await chrome.close();
    server.close();
  }
  return out;
}
