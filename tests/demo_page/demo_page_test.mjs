// Opens the page of `segue demo` in headless Chromium, served over a
// loopback HTTP server, and checks that every image decodes, that every
// video (the reel included) gets its first frames and plays, and that the
// console shows no errors.
//
//   node demo_page_test.mjs SEGUE WORKDIR
//
// Exits 77 (skipped) when Chromium is not installed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import os from 'node:os';

const [segue, workdir] = process.argv.slice(2);
if (!segue || !workdir) {
  console.error('usage: node demo_page_test.mjs SEGUE WORKDIR');
  process.exit(2);
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

const chromium = findOnPath(['chromium', 'chromium-browser', 'google-chrome']);
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH (install Debian\'s chromium package)');
  process.exit(77);
}

const demo = path.join(workdir, 'demo');
fs.rmSync(workdir, { recursive: true, force: true });
fs.mkdirSync(workdir, { recursive: true });
const made = spawnSync(segue, ['demo', '-o', demo, '--quiet', '--jobs', '4'], { stdio: 'inherit' });
if (made.status !== 0) {
  console.error(`segue demo failed with status ${made.status}`);
  process.exit(1);
}

const types = { '.html': 'text/html; charset=utf-8', '.png': 'image/png', '.mp4': 'video/mp4' };
// Byte ranges, as media elements ask for them.
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '');
  const file = path.join(demo, name || 'index.html');
  if (!file.startsWith(demo + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const size = fs.statSync(file).size;
  const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Accept-Ranges': 'bytes' };
  const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range || '');
  if (range) {
    const start = range[1] === '' ? Math.max(0, size - Number(range[2])) : Number(range[1]);
    const end = range[1] !== '' && range[2] !== '' ? Math.min(Number(range[2]), size - 1) : size - 1;
    if (start > end || start >= size) {
      response.writeHead(416, { 'Content-Range': `bytes */${size}` }).end();
      return;
    }
    response.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1 });
    fs.createReadStream(file, { start, end }).pipe(response);
  } else {
    response.writeHead(200, { ...headers, 'Content-Length': size });
    fs.createReadStream(file).pipe(response);
  }
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const { default: puppeteer } = await import('puppeteer-core');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-chromium-'));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
  '--autoplay-policy=no-user-gesture-required'];
if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');

const failures = [];
let browser;
try {
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, timeout: 60000 });
  const page = await browser.newPage();
  page.on('console', (message) => {
    if (message.type() === 'error') failures.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => failures.push(`page error: ${error.message}`));
  // A media element cancels its own range requests as it goes: not a fault.
  page.on('requestfailed', (request) => {
    const reason = request.failure()?.errorText;
    if (reason !== 'net::ERR_ABORTED') failures.push(`request failed: ${request.url()} ${reason}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) failures.push(`${response.url()}: HTTP ${response.status()}`);
  });
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });

  const images = await page.$$eval('img', (all) => all.map((img) => ({ src: img.getAttribute('src'), complete: img.complete, width: img.naturalWidth })));
  if (images.length === 0) failures.push('the page has no images');
  for (const image of images)
    if (!image.complete || image.width === 0) failures.push(`image ${image.src} does not decode`);

  const videos = await page.$$eval('video', (all) => all.map((video) => video.getAttribute('src')));
  if (!videos.includes('reel.mp4')) failures.push('the page has no reel.mp4');
  for (const src of videos) {
    const result = await page.evaluate(async (source) => {
      const video = [...document.querySelectorAll('video')].find((v) => v.getAttribute('src') === source);
      video.preload = 'auto';
      video.muted = true;
      const deadline = Date.now() + 30000;
      while (video.readyState < 2 && !video.error && Date.now() < deadline) {
        if (video.networkState === HTMLMediaElement.NETWORK_IDLE && video.readyState === 0) video.load();
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      if (video.error) return { ready: video.readyState, error: `media error ${video.error.code}` };
      const ready = video.readyState;
      if (ready < 2) return { ready, error: 'never reached readyState 2' };
      try {
        await video.play();
      } catch (error) {
        return { ready, error: `play() failed: ${error.message}` };
      }
      const start = video.currentTime;
      while (video.currentTime <= start + 0.2 && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 50));
      const played = video.currentTime > start + 0.2;
      video.pause();
      return { ready, played, width: video.videoWidth };
    }, src);
    if (result.error) failures.push(`video ${src}: ${result.error} (readyState ${result.ready})`);
    else if (!result.played) failures.push(`video ${src} does not play`);
    else console.log(`video ${src}: readyState ${result.ready}, ${result.width} wide, plays`);
  }
  console.log(`${images.length} images decode`);

} catch (error) {
  failures.push(`browser: ${error.message}`);
} finally {
  if (browser) await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

for (const failure of failures) console.error(`FAIL: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
