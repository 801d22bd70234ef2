// segue-wasm as a web developer's bundler takes it, with no configuration:
// vite, webpack 5 and esbuild (--platform=browser) each bundle a page that
// imports it by name, and each page renders in headless Chromium the frame
// that the package gives in node. The declarations type-check in a node
// project without the DOM lib and in one with it, and attw finds no problem.
//
//   node bundlers_test.mjs TARBALL TOOLS_DIR WORKDIR
//
// TOOLS_DIR holds the bundlers, installed from tests/bundlers' lock file.
// Exits 77 (skipped) without Chromium.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [tarball, tools, workdir] = process.argv.slice(2);
if (!workdir) {
  console.error('usage: node bundlers_test.mjs TARBALL TOOLS_DIR WORKDIR');
  process.exit(2);
}
const failures = [];
const bin = (name) => path.join(tools, 'node_modules', '.bin', name);
function run(what, command, args, cwd) {
  const result = spawnSync(command, args, { cwd, encoding: 'utf8' });
  if (result.status !== 0) failures.push(`${what} exited with ${result.status}:\n${result.stdout}${result.stderr}`);
  return result.status === 0;
}

fs.rmSync(workdir, { recursive: true, force: true });
const app = path.join(workdir, 'app');
fs.mkdirSync(app, { recursive: true });
fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'segue-wasm-app', private: true, type: 'module' }));
if (!run('npm install of the tarball', 'npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', path.resolve(tarball)], app)) finish();

// The frame every bundle must give: fade halfway from 16 to 200.
const sample = `
  const segue = await loadSegue();
  const frame = (value) => ({ width: 4, height: 2, pitchY: 4, pitchUV: 2, y: new Uint8Array(8).fill(value), u: new Uint8Array(2).fill(value), v: new Uint8Array(2).fill(value) });
  const dst = frame(0);
  const pass = segue.begin('fade');
  pass.render(dst, frame(16), frame(200), { duration: 2, position: 1 });
  pass.close();
  return { simd: segue.simd, bytes: [...dst.y, ...dst.u, ...dst.v] };`;
fs.writeFileSync(path.join(app, 'main.js'), `import { loadSegue } from 'segue-wasm';
async function main() {${sample}
}
main().then((result) => { window.result = result; }, (error) => { window.result = { error: String(error && error.stack || error) }; });
`);
const { loadSegue } = await import(pathToFileURL(path.join(app, 'node_modules', 'segue-wasm', 'node.js')));
const expected = await new Function('loadSegue', `return (async () => {${sample}})();`)(loadSegue);

// The declarations: a node project with no DOM lib nor node's types, and a
// browser project, where renderVideoFrame takes and gives VideoFrames.
fs.writeFileSync(path.join(app, 'node-check.ts'), `import { loadSegue, type I420Frame, type Pass } from 'segue-wasm';
const segue = await loadSegue({ simd: true, instances: 4, wasm: { scalar: new Uint8Array(8) } });
const frame: I420Frame = { width: 2, height: 2, pitchY: 2, pitchUV: 1, y: new Uint8Array(4), u: new Uint8Array(1), v: new Uint8Array(1) };
const pass: Pass = segue.begin('fade');
export const stored: number = pass.render(frame, frame, frame, { duration: 1, position: 0.5 });
`);
fs.writeFileSync(path.join(app, 'dom-check.ts'), `import { loadSegue } from 'segue-wasm';
export async function mix(a: VideoFrame, b: VideoFrame): Promise<VideoFrame> {
  const segue = await loadSegue({ wasm: { simd: new URL('x.wasm', location.href), scalar: await fetch('y.wasm') } });
  return segue.begin(0).renderVideoFrame(a, b, { duration: 1, position: 0.5, timestamp: 0 });
}
`);
for (const [name, lib, file] of [['node', ['es2022'], 'node-check.ts'], ['dom', ['es2022', 'dom'], 'dom-check.ts']]) {
  const config = path.join(app, `tsconfig.${name}.json`);
  fs.writeFileSync(config, JSON.stringify({ compilerOptions: { target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext', lib, types: [],
    strict: true, noEmit: true, skipLibCheck: false }, files: [file] }));
  run(`tsc in a ${name} project`, bin('tsc'), ['-p', config], app);
}
// The package is ESM only: attw's profile for such packages leaves out
// require() from CommonJS, and the .wasm subpaths are files, not modules.
run('attw', bin('attw'), ['--profile', 'esm-only', '--entrypoints', '.', '--format', 'ascii', path.resolve(tarball)], app);

// The three bundles, each in a folder of its own with its index.html.
const page = (script) => `<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body><script type="module" src="${script}"></script></body></html>`;
fs.writeFileSync(path.join(app, 'index.html'), page('/main.js'));
const bundles = {};
if (run('vite build', bin('vite'), ['build', '--outDir', 'dist-vite', '--logLevel', 'error'], app)) bundles.vite = path.join(app, 'dist-vite');
const webpackOut = path.join(app, 'dist-webpack');
if (run('webpack', bin('webpack'), ['--mode', 'production', '--entry', './main.js', '--output-path', webpackOut], app)) {
  fs.writeFileSync(path.join(webpackOut, 'index.html'), page('main.js'));
  bundles.webpack = webpackOut;
}
// esbuild copies no files that a module fetches: the README's step, the
// two .wasm files beside the bundle.
const esbuildOut = path.join(app, 'dist-esbuild');
if (run('esbuild', bin('esbuild'), ['main.js', '--bundle', '--platform=browser', '--format=esm', `--outdir=${esbuildOut}`, '--log-level=error'], app)) {
  for (const file of ['segue.wasm', 'segue-simd.wasm']) fs.copyFileSync(path.join(app, 'node_modules', 'segue-wasm', file), path.join(esbuildOut, file));
  fs.writeFileSync(path.join(esbuildOut, 'index.html'), page('main.js'));
  bundles.esbuild = esbuildOut;
}
for (const [name, dir] of Object.entries(bundles)) {
  for (const file of fs.readdirSync(dir, { recursive: true }).filter((f) => String(f).endsWith('.js')))
    if (fs.readFileSync(path.join(dir, String(file)), 'utf8').includes('node:')) failures.push(`${name}: ${file} names a node: module`);
}

const { findChromium, launchChromium, serveFolder } = await import(pathToFileURL(path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'browser', 'chromium.mjs')));
const chromium = findChromium();
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH');
  process.exit(77);
}
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const chrome = await launchChromium(chromium);
try {
  for (const [name, dir] of Object.entries(bundles)) {
    const server = await serveFolder(dir, types);
    const tab = await chrome.browser.newPage();
    try {
      await tab.goto(server.url('index.html'), { waitUntil: 'load', timeout: 60000 });
      await tab.waitForFunction(() => window.result !== undefined, { timeout: 60000, polling: 100 });
      const result = await tab.evaluate(() => window.result);
      if (result.error) failures.push(`${name} in Chromium: ${result.error}`);
      else if (!result.simd || JSON.stringify(result.bytes) !== JSON.stringify(expected.bytes))
        failures.push(`${name} in Chromium: simd ${result.simd}, frame ${result.bytes}, not ${expected.bytes}`);
      else console.log(`${name}: the bundle renders the package's frame in Chromium`);
    } catch (error) {
      failures.push(`${name} in Chromium: ${error.message}`);
    } finally {
      await tab.close();
      server.close();
    }
  }
} finally {
  await chrome.close();
}
finish();

function finish() {
  for (const failure of failures) console.error(`FAIL: ${failure}`);
  if (failures.length === 0) fs.rmSync(workdir, { recursive: true, force: true });
  process.exit(failures.length === 0 ? 0 : 1);
}
