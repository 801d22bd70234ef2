// Opens the page that `segue demo` wrote into DEMO (the CTest fixture
// HostCli.DemoRenders renders it) in headless Chromium, served over a
// loopback HTTP server, and checks that every image decodes, that every
// video (the reel included) gets its first frames and plays, and that the
// console shows no errors. Then opens it from disk (file://) and checks the
// live gallery: it gets ready, each canvas shows A at position 0 and B at
// the end where its transition does, the slider, play and an address
// #NAME@POSITION redraw it. With `no-gallery` (a build without emscripten)
// the page must say that it has none.
//
//   node demo_page_test.mjs DEMO [gallery|no-gallery]
//
// Exits 77 (skipped) when Chromium is not installed.
import { pathToFileURL } from 'node:url';
import fs from 'node:fs';
import path from 'node:path';
import { findChromium, launchChromium, serveFolder } from '../browser/chromium.mjs';

const [demo, galleryMode = 'gallery'] = process.argv.slice(2);
if (!demo) {
  console.error('usage: node demo_page_test.mjs DEMO [gallery|no-gallery]');
  process.exit(2);
}

const chromium = findChromium();
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH (install Debian\'s chromium package)');
  process.exit(77);
}

if (!fs.existsSync(path.join(demo, 'index.html'))) {
  console.error(`no ${path.join(demo, 'index.html')}: the CTest fixture HostCli.DemoRenders writes it`);
  process.exit(1);
}

const types = { '.html': 'text/html; charset=utf-8', '.png': 'image/png', '.mp4': 'video/mp4' };
const server = await serveFolder(demo, types);
const url = server.url('index.html');

// Which transitions give exactly A at position 0 and exactly B at the end:
// the drop's last row is its seam, a blend of the two.
const endsOf = {
  fade: [true, true], wave: [true, true], h_random_line: [true, true], v_random_line: [true, true],
  drop_bounce: [true, false],
};

const failures = [];
let chrome;
try {
  chrome = await launchChromium(chromium, ['--autoplay-policy=no-user-gesture-required']);
  const browser = chrome.browser;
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

  await checkGallery(browser);
} catch (error) {
  failures.push(`browser: ${error.message}`);
} finally {
  if (chrome) await chrome.close();
  server.close();
}

async function checkGallery(browser) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`gallery: console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`gallery: page error: ${error.message}`));
  await page.goto(`${pathToFileURL(path.join(demo, 'index.html'))}#wave@0.5`, { waitUntil: 'load', timeout: 60000 });
  if (galleryMode === 'no-gallery') {
    const note = await page.evaluate(() => document.body.textContent.includes('has no live gallery'));
    if (!note) failures.push('the page of a build without emscripten does not say that it has no live gallery');
    failures.push(...errors);
    return;
  }
  try {
    await page.waitForFunction(() => document.body.dataset.segue !== undefined, { timeout: 30000, polling: 100 });
  } catch {
    failures.push('gallery: data-segue is never set');
  }
  const state = await page.evaluate(() => document.body.dataset.segue);
  if (state !== 'ready') {
    failures.push(`gallery: data-segue is ${state}, not ready`, ...errors);
    return;
  }
  const result = await page.evaluate(async (ends) => {
    const pixels = (canvas) => canvas.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, canvas.width, canvas.height).data;
    const same = (x, y) => x.length === y.length && x.every((value, i) => value === y[i]);
    const problems = [];
    const canvases = [...document.querySelectorAll('canvas[data-transition]')];
    const names = canvases.map((canvas) => canvas.dataset.transition);
    const a = pixels(document.querySelector('canvas[data-clip="a"]'));
    const b = pixels(document.querySelector('canvas[data-clip="b"]'));
    if (same(a, b)) problems.push('the two clips look alike');
    const reel = document.getElementById('reel');
    if (!reel || !(document.getElementById('gallery').compareDocumentPosition(reel) & Node.DOCUMENT_POSITION_FOLLOWING))
      problems.push('the gallery does not come first, above the reel');
    // The address asked for wave at 0.5 before anything else drew it.
    const wave = canvases.find((canvas) => canvas.dataset.transition === 'wave');
    const addressed = pixels(wave);
    window.segueShow('wave', 0.5);
    if (!same(addressed, pixels(wave))) problems.push('#wave@0.5 does not show wave at 0.5');
    for (const canvas of canvases) {
      const name = canvas.dataset.transition;
      const figure = canvas.closest('figure');
      const slider = figure.querySelector('input.position');
      const duration = Number(figure.querySelector('input.duration').value);
      window.segueShow(name, 0);
      const start = pixels(canvas);
      window.segueShow(name, duration);
      const end = pixels(canvas);
      const [startsAtA, endsAtB] = ends[name] ?? [false, false];
      if (startsAtA && !same(start, a)) problems.push(`${name} at 0 does not show A`);
      if (endsAtB && !same(end, b)) problems.push(`${name} at the end does not show B`);
      slider.value = String(duration * 0.45);
      slider.dispatchEvent(new Event('input'));
      const middle = pixels(canvas);
      if (same(middle, start) || same(middle, end)) problems.push(`${name}: the slider at 0.45 of the way changes nothing`);
      const button = figure.querySelector('button.play');
      button.click();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const playing = button.textContent;
      button.click();
      if (playing !== 'Pause' || same(pixels(canvas), middle)) problems.push(`${name}: play does not move it`);
    }
    try {
      window.segueShow('swirl', 1);
      problems.push('segueShow of an unknown transition throws nothing');
    } catch (error) {
      if (!(error instanceof RangeError)) problems.push(`segueShow('swirl'): ${error}`);
    }
    return { names, problems };
  }, endsOf);
  const want = Object.keys(endsOf);
  if (result.names.join() !== want.join()) failures.push(`gallery canvases ${result.names.join()}, not ${want.join()}`);
  failures.push(...result.problems.map((problem) => `gallery: ${problem}`), ...errors);
  console.log(`gallery: ${result.names.length} live canvases checked from ${pathToFileURL(demo)}`);
  await page.close();
}

for (const failure of failures) console.error(`FAIL: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
