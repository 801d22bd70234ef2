// ms per 1080p frame of every transition, in one run: the native plug-in
// (the references and each CPU level, from segue_bench), the WebAssembly
// modules in node (scalar and SIMD, the plug-in's calls alone, and the SIMD
// module through the package's pass.render with its copies), and the SIMD
// module in headless Chromium; then each transition's SIMD time against
// native SSE2 beside the goal (1.5x), and each module's size beside its
// limit (64 KiB). Each figure is the mean over the positions segue_bench
// measures.
//
//   node wasm_bench.mjs SEGUE_BENCH PACKAGE_DIR PUPPETEER_CORE_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { timeRenders } from './wasm_timing.mjs';

const [segueBench, packageDir, puppeteerDir] = process.argv.slice(2);
if (!puppeteerDir) {
  console.error('usage: node wasm_bench.mjs SEGUE_BENCH PACKAGE_DIR PUPPETEER_CORE_DIR');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const width = 1920;
const height = 1080;
const goal = 1.5;
const sizeLimit = 64 * 1024;

// Native: segue_bench's 1080p results; its names give the positions.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-wasm-bench-'));
const nativeJson = path.join(scratch, 'native.json');
console.error('==> native: segue_bench at 1080p');
const native = spawnSync(segueBench, [`--benchmark_filter=/${width}x${height}/pos`, `--benchmark_out=${nativeJson}`,
  '--benchmark_out_format=json'], { stdio: ['ignore', 'ignore', 'inherit'] });
if (native.status !== 0) {
  console.error(`segue_bench exited with ${native.status}`);
  process.exit(1);
}
const nativeMs = {};  // transition -> level -> [ms]
const positions = {};  // transition -> [position]
for (const run of JSON.parse(fs.readFileSync(nativeJson, 'utf8')).benchmarks) {
  const match = /^([a-z_]+)\/\d+x\d+\/pos:([\d.]+)\/(\w+)(\/|$)/.exec(run.name);
  if (!match || run.run_type !== 'iteration') continue;
  const [, name, position, level] = match;
  const scale = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[run.time_unit];
  ((nativeMs[name] ??= {})[level] ??= []).push(run.real_time * scale);
  const list = (positions[name] ??= []);
  if (!list.includes(Number(position))) list.push(Number(position));
}
const transitions = Object.keys(positions).map((name) => ({ name, positions: positions[name] }));
const levels = [...new Set(Object.values(nativeMs).flatMap((byLevel) => Object.keys(byLevel)))];

const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
function byTransition(results) {
  const out = {};
  for (const { name, ms } of results) (out[name] ??= []).push(ms);
  return Object.fromEntries(Object.entries(out).map(([name, list]) => [name, mean(list)]));
}

const simdBytes = fs.readFileSync(path.join(packageDir, 'segue-simd.wasm'));
const scalarBytes = fs.readFileSync(path.join(packageDir, 'segue.wasm'));
console.error('==> node: the scalar and SIMD modules');
const nodeScalar = byTransition(timeRenders(scalarBytes, { width, height, transitions }));
const nodeSimd = byTransition(timeRenders(simdBytes, { width, height, transitions }));

// The package as a user calls it: A, B and the destination copied in, the
// destination out, at every call.
console.error('==> node: pass.render of the package');
const { loadSegue } = await import(pathToFileURL(path.join(packageDir, 'index.js')));
const segue = await loadSegue({ simd: true });
const frame = () => {
  const cw = width / 2;
  return { width, height, pitchY: width, pitchUV: cw, y: new Uint8Array(width * height).fill(90),
    u: new Uint8Array(cw * height / 2).fill(100), v: new Uint8Array(cw * height / 2).fill(110) };
};
const [pa, pb, pd] = [frame(), frame(), frame()];
const passResults = [];
for (const { name, positions: list } of transitions) {
  const pass = segue.begin(name);
  for (const position of list) {
    for (let i = 0; i < 3; ++i) pass.render(pd, pa, pb, { duration: 2, position });
    let calls = 0;
    const start = performance.now();
    while (performance.now() - start < 200 || calls < 5) {
      pass.render(pd, pa, pb, { duration: 2, position });
      ++calls;
    }
    passResults.push({ name, ms: (performance.now() - start) / calls });
  }
  pass.close();
}
const nodePass = byTransition(passResults);

console.error('==> headless Chromium: the SIMD module');
const chromium = await inChromium();

const columns = [...levels.map((level) => `native ${level}`), 'node scalar', 'node simd', 'pass.render', 'chromium simd'];
const pad = (text, width) => String(text).padStart(width);
console.log(`\nms per ${width}x${height} frame, mean over the positions`);
console.log(`${'transition'.padEnd(14)}${columns.map((c) => pad(c, 14)).join('')}`);
for (const { name } of transitions) {
  const cells = [...levels.map((level) => mean(nativeMs[name][level] ?? [NaN])), nodeScalar[name], nodeSimd[name],
    nodePass[name], chromium?.[name] ?? NaN];
  console.log(`${name.padEnd(14)}${cells.map((ms) => pad(Number.isFinite(ms) ? ms.toFixed(3) : '-', 14)).join('')}`);
}
console.log(`\n${'transition'.padEnd(14)}${pad('simd/sse2 node', 16)}${pad('chromium', 10)}${pad('goal', 6)}`);
for (const { name } of transitions) {
  const sse2 = mean(nativeMs[name].sse2 ?? [NaN]);
  const ratios = [nodeSimd[name] / sse2, (chromium?.[name] ?? NaN) / sse2];
  const met = ratios.every((r) => r <= goal) ? 'met' : 'MISSED';
  console.log(`${name.padEnd(14)}${pad(ratios[0].toFixed(2), 16)}${pad(Number.isFinite(ratios[1]) ? ratios[1].toFixed(2) : '-', 10)}${pad(goal.toFixed(1), 6)}  ${met}`);
}
console.log('');
for (const [file, bytes] of [['segue.wasm', scalarBytes], ['segue-simd.wasm', simdBytes]])
  console.log(`${file.padEnd(16)} ${pad(bytes.length, 7)} bytes (${(bytes.length / 1024).toFixed(1)} KiB) of at most 64 KiB: ${bytes.length <= sizeLimit ? 'met' : 'MISSED'}`);
fs.rmSync(scratch, { recursive: true, force: true });

// The same timing in a page served over loopback HTTP.
async function inChromium() {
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
try { window.result = timeRenders(bytes, ${JSON.stringify({ width, height, transitions })}); }
catch (error) { window.result = { error: error.message }; }
</script>`],
    '/wasm_timing.mjs': ['text/javascript', fs.readFileSync(path.join(here, 'wasm_timing.mjs'))],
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
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => window.result !== undefined, { timeout: 600000, polling: 500 });
    const result = await page.evaluate(() => window.result);
    if (result.error) throw new Error(result.error);
    return byTransition(result);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
