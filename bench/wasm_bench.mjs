// ms per 1080p frame of every transition, in one run: the native plug-in
// (the references and each CPU level, from segue_bench), the WebAssembly
// modules in node (scalar and SIMD, the plug-in's calls alone, and the SIMD
// module through the package's pass.render with its copies), and the SIMD
// module in headless Chromium; then each transition's SIMD time against
// native SSE2 beside the goal (1.5x), and each module's size beside its
// limit (64 KiB). Each figure is the mean over the positions segue_bench
// measures of the best of three rounds at each.
//
//   node wasm_bench.mjs SEGUE_BENCH PACKAGE_DIR PUPPETEER_CORE_DIR [TRANSITION...]
//
// Transitions named after the directories limit the figures to them.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { timeRenders } from './wasm_timing.mjs';

const [segueBench, packageDir, puppeteerDir, ...only] = process.argv.slice(2);
if (!puppeteerDir) {
  console.error('usage: node wasm_bench.mjs SEGUE_BENCH PACKAGE_DIR PUPPETEER_CORE_DIR [TRANSITION...]');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const width = 1920;
const height = 1080;
const goal = 1.5;
const sizeLimit = 64 * 1024;

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
const simdBytes = fs.readFileSync(path.join(packageDir, 'segue-simd.wasm'));
const scalarBytes = fs.readFileSync(path.join(packageDir, 'segue.wasm'));

// segue_bench's 1080p benchmarks name the transitions and positions.
const listed = spawnSync(segueBench, [`--benchmark_filter=/${width}x${height}/pos`, '--benchmark_list_tests'], { encoding: 'utf8' });
if (listed.status !== 0) {
  console.error(`segue_bench exited with ${listed.status}`);
  process.exit(1);
}
const positions = {};  // transition -> [position]
for (const line of listed.stdout.split('\n')) {
  const match = /^([a-z_]+)\/\d+x\d+\/pos:([\d.]+)\//.exec(line);
  if (!match) continue;
  const list = (positions[match[1]] ??= []);
  if (!list.includes(Number(match[2]))) list.push(Number(match[2]));
}
const unknown = only.filter((name) => !positions[name]);
if (unknown.length) {
  console.error(`no such transition: ${unknown.join(', ')} (there are ${Object.keys(positions).join(', ')})`);
  process.exit(2);
}
const transitions = Object.keys(positions)
  .filter((name) => only.length === 0 || only.includes(name))
  .map((name) => ({ name, positions: positions[name] }));

// The native levels of one transition: the best of three repetitions at
// each position, as for the modules.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-wasm-bench-'));
function nativeTimes(name) {
  const json = path.join(scratch, 'native.json');
  const run = spawnSync(segueBench, [`--benchmark_filter=^${name}/${width}x${height}/pos`, `--benchmark_out=${json}`,
    '--benchmark_out_format=json', '--benchmark_repetitions=3'], { stdio: ['ignore', 'ignore', 'inherit'] });
  if (run.status !== 0) throw new Error(`segue_bench exited with ${run.status}`);
  const best = {};  // level -> position -> ms
  for (const result of JSON.parse(fs.readFileSync(json, 'utf8')).benchmarks) {
    const match = /^[a-z_]+\/\d+x\d+\/pos:([\d.]+)\/(\w+)(\/|$)/.exec(result.name);
    if (!match || result.run_type !== 'iteration') continue;
    const ms = result.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[result.time_unit];
    const byPosition = (best[match[2]] ??= {});
    byPosition[match[1]] = Math.min(byPosition[match[1]] ?? Infinity, ms);
  }
  return Object.fromEntries(Object.entries(best).map(([level, byPosition]) => [level, mean(Object.values(byPosition))]));
}

// The package as a user calls it: A, B and the destination copied in, the
// destination out, at every call.
// node.js, the package's node entry, reads the modules from disk (node's
// fetch takes no file: URLs).
const { loadSegue } = await import(pathToFileURL(path.join(packageDir, 'node.js')));
const segue = await loadSegue({ simd: true });
const frame = () => {
  const cw = width / 2;
  return { width, height, pitchY: width, pitchUV: cw, y: new Uint8Array(width * height).fill(90),
    u: new Uint8Array(cw * height / 2).fill(100), v: new Uint8Array(cw * height / 2).fill(110) };
};
const [pa, pb, pd] = [frame(), frame(), frame()];
function passTime({ name, positions: list }) {
  const pass = segue.begin(name);
  const times = [];
  for (const position of list) {
    for (let i = 0; i < 3; ++i) pass.render(pd, pa, pb, { duration: 2, position });
    let fastest = Infinity;
    for (let round = 0; round < 3; ++round) {
      let calls = 0;
      const start = performance.now();
      while (performance.now() - start < 70 || calls < 5) {
        pass.render(pd, pa, pb, { duration: 2, position });
        ++calls;
      }
      fastest = Math.min(fastest, (performance.now() - start) / calls);
    }
    times.push(fastest);
  }
  pass.close();
  return mean(times);
}

const chromium = await openChromium();
// Each transition's figures one after another, so that a shared machine's
// load, which drifts over minutes, shifts them alike.
const rows = {};
for (const transition of transitions) {
  console.error(`==> ${transition.name}: native, node (scalar, SIMD, pass.render), Chromium`);
  const one = { width, height, transitions: [transition] };
  rows[transition.name] = {
    native: nativeTimes(transition.name),
    nodeScalar: mean(timeRenders(scalarBytes, one).map((r) => r.ms)),
    nodeSimd: mean(timeRenders(simdBytes, one).map((r) => r.ms)),
    nodePass: passTime(transition),
    chromium: chromium ? mean((await chromium.time(one)).map((r) => r.ms)) : NaN,
  };
}
// renderVideoFrame beside pass.render in Chromium, at the middle position
// of each transition: the goal is pass.render + 0.5 ms.
const videoRows = {};
if (chromium) {
  for (const { name, positions: list } of transitions) videoRows[name] = await chromium.timePackage(name, list[Math.floor(list.length / 2)]);
  await chromium.close();
}
const levels = [...new Set(Object.values(rows).flatMap((row) => Object.keys(row.native)))];

const columns = [...levels.map((level) => `native ${level}`), 'node scalar', 'node simd', 'pass.render', 'chromium simd'];
const pad = (text, width) => String(text).padStart(width);
const fixed = (ms, digits) => (Number.isFinite(ms) ? ms.toFixed(digits) : '-');
console.log(`\nms per ${width}x${height} frame, best of three rounds, mean over the positions`);
console.log(`${'transition'.padEnd(14)}${columns.map((c) => pad(c, 14)).join('')}`);
for (const { name } of transitions) {
  const row = rows[name];
  const cells = [...levels.map((level) => row.native[level] ?? NaN), row.nodeScalar, row.nodeSimd, row.nodePass, row.chromium];
  console.log(`${name.padEnd(14)}${cells.map((ms) => pad(fixed(ms, 3), 14)).join('')}`);
}
console.log(`\n${'transition'.padEnd(14)}${pad('simd/sse2 node', 16)}${pad('chromium', 10)}${pad('goal', 6)}`);
for (const { name } of transitions) {
  const row = rows[name];
  const sse2 = row.native.sse2 ?? NaN;
  const ratios = [row.nodeSimd / sse2, row.chromium / sse2];
  const met = ratios.every((r) => r <= goal) ? 'met' : 'MISSED';
  console.log(`${name.padEnd(14)}${pad(fixed(ratios[0], 2), 16)}${pad(fixed(ratios[1], 2), 10)}${pad(goal.toFixed(1), 6)}  ${met}`);
}
if (Object.keys(videoRows).length) {
  console.log(`\nChromium, the package at 1080p (ms per frame)\n${'transition'.padEnd(14)}${pad('pass.render', 14)}${pad('renderVideoFrame', 18)}${pad('goal', 8)}`);
  for (const [name, { render, video }] of Object.entries(videoRows))
    console.log(`${name.padEnd(14)}${pad(fixed(render, 3), 14)}${pad(fixed(video, 3), 18)}${pad(fixed(render + 0.5, 3), 8)}  ${video <= render + 0.5 ? 'met' : 'MISSED'}`);
}
console.log('');
for (const [file, bytes] of [['segue.wasm', scalarBytes], ['segue-simd.wasm', simdBytes]])
  console.log(`${file.padEnd(16)} ${pad(bytes.length, 7)} bytes (${(bytes.length / 1024).toFixed(1)} KiB) of at most 64 KiB: ${bytes.length <= sizeLimit ? 'met' : 'MISSED'}`);
fs.rmSync(scratch, { recursive: true, force: true });

// A page served over loopback HTTP that times the SIMD module on demand.
async function openChromium() {
  const executable = ['chromium', 'chromium-browser', 'google-chrome']
    .flatMap((name) => (process.env.PATH || '').split(path.delimiter).map((dir) => path.join(dir, name)))
    .find((file) => fs.existsSync(file));
  if (!executable) {
    console.error('no chromium on PATH: no Chromium figures');
    return null;
  }
  const files = {
    '/index.html': ['text/html', `<!DOCTYPE html><meta charset="utf-8"><link rel="icon" href="data:,"><script type="module">
import { timeRenders } from './wasm_timing.mjs';
const bytes = new Uint8Array(await (await fetch('segue-simd.wasm')).arrayBuffer());
window.timeRenders = (options) => timeRenders(bytes, options);
// The package's pass.render and renderVideoFrame on 1080p I420 frames:
// ms per frame, the best of three rounds.
import { loadSegue } from './index.js';
const segue = await loadSegue({ simd: true });
window.timePackage = async (name, position) => {
  const [w, h] = [1920, 1080];
  const plane = (n, v) => new Uint8Array(n).fill(v);
  const frame = () => ({ width: w, height: h, pitchY: w, pitchUV: w / 2, y: plane(w * h, 90), u: plane(w * h / 4, 100), v: plane(w * h / 4, 110) });
  const [a, b, d] = [frame(), frame(), frame()];
  const data = new Uint8Array(w * h * 3 / 2).fill(100);
  const va = new VideoFrame(data, { format: 'I420', codedWidth: w, codedHeight: h, timestamp: 0 });
  const vb = new VideoFrame(data, { format: 'I420', codedWidth: w, codedHeight: h, timestamp: 0 });
  const pass = segue.begin(name);
  const best = async (call) => {
    for (let i = 0; i < 3; ++i) await call();
    let fastest = Infinity;
    for (let round = 0; round < 3; ++round) {
      let calls = 0;
      const start = performance.now();
      while (performance.now() - start < 150 || calls < 5) { await call(); ++calls; }
      fastest = Math.min(fastest, (performance.now() - start) / calls);
    }
    return fastest;
  };
  const timing = { duration: 2, position };
  const render = await best(() => pass.render(d, a, b, timing));
  const video = await best(async () => (await pass.renderVideoFrame(va, vb, timing)).close());
  pass.close();
  va.close();
  vb.close();
  return { render, video };
};
</script>`],
    '/wasm_timing.mjs': ['text/javascript', fs.readFileSync(path.join(here, 'wasm_timing.mjs'))],
    '/index.js': ['text/javascript', fs.readFileSync(path.join(packageDir, 'index.js'))],
    '/segue.wasm': ['application/wasm', scalarBytes],
    '/segue-simd.wasm': ['application/wasm', simdBytes],
  };
  const server = http.createServer((request, response) => {
    const file = files[new URL(request.url, 'http://localhost').pathname];
    if (!file) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Type': file[0] }).end(file[1]);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { default: puppeteer } = await import(pathToFileURL(path.join(puppeteerDir, 'lib', 'esm', 'puppeteer', 'puppeteer-core.js')));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', `--user-data-dir=${profile}`];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: executable, headless: true, args, protocolTimeout: 600000 });
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.timePackage !== undefined, { timeout: 60000 });
  return {
    time: (options) => page.evaluate((o) => window.timeRenders(o), options),
    timePackage: (name, position) => page.evaluate((n, p) => window.timePackage(n, p), name, position),
    async close() {
      await browser.close();
      server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
