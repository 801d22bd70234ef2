// Opens the page that `segue demo` wrote into DEMO (the CTest fixture
// HostCli.DemoRenders renders it) in headless Chromium, served over a
// loopback HTTP server, and checks that every image decodes, that every
// video (the reel included) gets its first frames and plays, and that the
// console shows no errors. Then opens it from disk (file://) and checks the
// live gallery: it gets ready, each canvas shows A at position 0 and B at
// the end where its transition does, the slider, play and an address
// #NAME@POSITION redraw it; and what someone choosing a transition uses:
// looping previews (still under reduced motion), frame steps and the
// address that follows them, durations and deep links brought within
// bounds, their own clips picked or dropped, each transition's description,
// command line and host names, accessible names, a phone layout and lazy
// media. The transitions are the plug-in's, as `segue list` gives them.
// With `no-gallery` (a build without emscripten) the page must say that it
// has none.
//
//   node demo_page_test.mjs DEMO SEGUE [gallery|no-gallery]
//
// Exits 77 (skipped) when Chromium is not installed.
import { spawnSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { findChromium, launchChromium, serveFolder } from '../browser/chromium.mjs';

const [demo, segueCli, galleryMode = 'gallery'] = process.argv.slice(2);
if (!demo || !segueCli) {
  console.error('usage: node demo_page_test.mjs DEMO SEGUE [gallery|no-gallery]');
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

// The plug-in's table, as `segue list` prints it: a line of its type, a
// heading, then index, name and identity.
const listed = spawnSync(segueCli, ['list'], { encoding: 'utf8' });
if (listed.status !== 0) {
  console.error(`FAIL: segue list exited with ${listed.status}: ${listed.stderr}`);
  process.exit(1);
}
const transitions = listed.stdout.trim().split('\n').slice(2).map((line) => line.trim().split(/\s+/)[1]);
// Every transition gives exactly A at position 0 and exactly B at the end,
// but for these: the drop's last row is its seam, a blend of the two.
const notExactlyBAtTheEnd = new Set(['drop_bounce']);
// Any other page of the test's: the phone's screen.
const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-demo-page-'));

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

  // The images load as they are scrolled to.
  const images = await page.evaluate(async () => {
    const out = [];
    for (const img of document.querySelectorAll('img')) {
      img.scrollIntoView();
      await img.decode().catch(() => {});
      out.push({ src: img.getAttribute('src'), complete: img.complete, width: img.naturalWidth });
    }
    return out;
  });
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

  await checkPhone(browser);
  await checkGallery(browser);
} catch (error) {
  failures.push(`browser: ${error.message}`);
} finally {
  if (chrome) await chrome.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

// On a phone the page is as wide as the screen, and opening it loads no
// video and no image far below the first screen. Every button and
// transition canvas has a name of its own for assistive technology.
async function checkPhone(browser) {
  const page = await browser.newPage();
  await page.setViewport(phone);
  const requested = [];
  page.on('request', (request) => requested.push(new URL(request.url()).pathname.slice(1)));
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const layout = await page.evaluate(() => ({
    width: innerWidth, scrollWidth: document.documentElement.scrollWidth,
    // The images of the last two transitions, far below the first screen.
    far: [...document.querySelectorAll('section.transition')].slice(-2).flatMap((s) => [...s.querySelectorAll('img')].map((img) => img.getAttribute('src'))),
  }));
  if (layout.width !== phone.width || layout.scrollWidth > phone.width)
    failures.push(`phone: laid out ${layout.width} px wide, ${layout.scrollWidth} px with its overflow, on a ${phone.width} px screen`);
  const videos = requested.filter((name) => name.endsWith('.mp4'));
  const farImages = requested.filter((name) => layout.far.includes(name));
  if (videos.length || farImages.length) failures.push(`phone: opening the page loads ${[...videos, ...farImages].join(', ')}`);
  if (galleryMode === 'gallery') {
    await page.waitForFunction(() => document.body.dataset.segue !== undefined, { timeout: 30000, polling: 100 });
    const tree = await page.accessibility.snapshot({ interestingOnly: true });
    const nodes = [];
    const walk = (node) => { nodes.push(node); (node.children ?? []).forEach(walk); };
    walk(tree);
    const buttons = nodes.filter((node) => node.role === 'button').map((node) => node.name);
    const pictures = nodes.filter((node) => node.role === 'img' || node.role === 'image').map((node) => node.name);
    for (const name of transitions) {
      for (const what of [`Play ${name}`, `Previous frame of ${name}`, `Next frame of ${name}`, `Copy the command that renders ${name}`])
        if (!buttons.includes(what) && !buttons.includes(what.replace(/^Play/, 'Pause'))) failures.push(`phone: no button named "${what}"`);
      if (!pictures.some((label) => label.startsWith(`${name} `))) failures.push(`phone: no picture named for ${name}`);
    }
    if (buttons.some((label) => !label)) failures.push('phone: a button has no accessible name');
  }
  await page.close();
}

// A page of the gallery from disk, ready, or null (its faults reported).
async function openGallery(browser, hash, setUp = async () => {}) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`gallery: console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`gallery: page error: ${error.message}`));
  await setUp(page);
  await page.goto(`${pathToFileURL(path.join(demo, 'index.html'))}${hash}`, { waitUntil: 'load', timeout: 60000 });
  if (galleryMode === 'no-gallery') {
    const note = await page.evaluate(() => document.body.textContent.includes('has no live gallery'));
    if (!note) failures.push('the page of a build without emscripten does not say that it has no live gallery');
    failures.push(...errors);
    await page.close();
    return null;
  }
  try {
    await page.waitForFunction(() => document.body.dataset.segue !== undefined, { timeout: 30000, polling: 100 });
  } catch {
    failures.push('gallery: data-segue is never set');
  }
  const state = await page.evaluate(() => document.body.dataset.segue);
  if (state !== 'ready') {
    failures.push(`gallery: data-segue is ${state}, not ready`, ...errors);
    await page.close();
    return null;
  }
  page.errors = errors;
  return page;
}

// Helpers the checks define in the page.
function inPage() {
  window.t = {
    pixels: (canvas) => canvas.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, canvas.width, canvas.height).data,
    same: (x, y) => x.length === y.length && x.every((value, i) => value === y[i]),
    figure: (name) => document.querySelector(`canvas[data-transition="${name}"]`).closest('figure'),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    // The mean RGB of the middle 10 x 10 pixels.
    middle: (canvas) => {
      const data = canvas.getContext('2d').getImageData(canvas.width / 2 - 5, canvas.height / 2 - 5, 10, 10).data;
      const sum = [0, 0, 0];
      for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; ++c) sum[c] += data[i + c];
      return sum.map((v) => Math.round(v / 100));
    },
  };
}

async function checkGallery(browser) {
  const page = await openGallery(browser, '#wave@0.5');
  if (!page) return;
  await page.evaluate(inPage);
  const result = await page.evaluate(async (notB) => {
    const { pixels, same, wait } = window.t;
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
      if (!same(start, a)) problems.push(`${name} at 0 does not show A`);
      if (!notB.includes(name) && !same(end, b)) problems.push(`${name} at the end does not show B`);
      // The slider runs over the frames.
      slider.value = String(Math.round(Number(slider.max) * 0.45));
      slider.dispatchEvent(new Event('input'));
      const middle = pixels(canvas);
      if (same(middle, start) || same(middle, end)) problems.push(`${name}: the slider at 0.45 of the way changes nothing`);
      const button = figure.querySelector('button.play');
      button.click();
      await wait(300);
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
  }, [...notExactlyBAtTheEnd]);
  if (result.names.join() !== transitions.join()) failures.push(`gallery canvases ${result.names.join()}, not the table's ${transitions.join()}`);
  failures.push(...result.problems.map((problem) => `gallery: ${problem}`));
  console.log(`gallery: ${result.names.length} live canvases checked from ${pathToFileURL(demo)}`);

  await checkChoosing(page);
  await checkOwnClips(page);
  failures.push(...page.errors);
  await page.close();
  await checkMotion(browser);
}

// What someone choosing a transition reads and does: each transition's
// description, command line and host names; frame steps and the address;
// durations and deep links out of bounds.
async function checkChoosing(page) {
  const problems = await page.evaluate(async (names) => {
    const { figure, wait } = window.t;
    const problems = [];
    const text = document.getElementById('gallery').textContent;
    const random = names.filter((name) => /random/.test(name));
    const note = document.getElementById('random-note')?.textContent ?? '';
    if (random.length && (!/by design/.test(note) || !random.every((name) => note.includes(name))))
      problems.push(`no sentence says that ${random.join(' and ')} differ between a scrub and Play by design`);
    for (const name of names) {
      const f = figure(name);
      const caption = f.querySelector('figcaption').textContent;
      // A sentence of its own, not only the name, the identity or a line for unknown names.
      const description = new RegExp(`^\\s*${name}: ([^\\n]{20,})`).exec(caption)?.[1] ?? '';
      if (!description || /transition of the plug-in/.test(description)) problems.push(`${name}: no description of what it does (${description})`);
      const command = f.querySelector('input.command').value;
      if (command !== `segue render ${name} A B -o out.mp4 --duration 2`) problems.push(`${name}: command line "${command}"`);
      if (!caption.includes(`segue.${name}`) || !caption.includes(`seguetransition transition=${name}`))
        problems.push(`${name}: no MLT or GStreamer name`);
    }
    if (!text.includes('Try your own')) problems.push('no way to try one\'s own clips is offered');

    // Frame steps: the frame number, the address and the link follow them.
    const name = names[0];
    const f = figure(name);
    const readout = f.querySelector('output.frame');
    const [back, forward] = [f.querySelector('button.step-back'), f.querySelector('button.step-forward')];
    const duration = Number(f.querySelector('input.duration').value);
    const last = Math.max(2, Math.round(duration * 25)) - 1;
    const at = (k) => String(Number((duration * k / last).toFixed(4)));
    const steps = [
      [() => window.segueShow(name, 0), 0],
      [() => forward.click(), 1],
      [() => forward.click(), 2],
      [() => back.click(), 1],
      [() => { window.segueShow(name, 0); back.click(); }, 0],
      [() => { window.segueShow(name, duration); forward.click(); }, last],
      // From between frames 12 and 13, a step forward shows frame 13.
      [() => { window.segueShow(name, duration * 12.5 / last); forward.click(); }, 13],
    ];
    for (const [act, k] of steps) {
      act();
      const want = `#${name}@${at(k)}`;
      if (!readout.textContent.startsWith(`frame ${k} of 0–${last}`)) problems.push(`step to frame ${k}: the readout says "${readout.textContent}"`);
      if (location.hash !== want) problems.push(`step to frame ${k}: the address is ${location.hash}, not ${want}`);
      if (f.querySelector('a.link').getAttribute('href') !== want) problems.push(`step to frame ${k}: the link is ${f.querySelector('a.link').getAttribute('href')}`);
    }

    // Durations out of bounds are brought within them, and the page says so.
    const field = f.querySelector('input.duration');
    const slider = f.querySelector('input.position');
    for (const [entered, seconds] of [['0', 0.1], ['-1', 0.1], ['99999', 3600], ['', 2], ['3', 3]]) {
      field.value = entered;
      field.dispatchEvent(new Event('change'));
      const message = f.querySelector('.duration-note').textContent;
      const problem = [];
      if (Number(field.value) !== seconds) problem.push(`the field shows ${field.value}`);
      if ((entered === '3') === (message !== '')) problem.push(`the message is "${message}"`);
      if (!f.querySelector('input.command').value.endsWith(`--duration ${seconds}`)) problem.push(`the command is ${f.querySelector('input.command').value}`);
      if (Number(slider.max) !== Math.max(2, Math.round(seconds * 25)) - 1) problem.push(`the slider has ${slider.max} frames`);
      if (problem.length) problems.push(`duration "${entered}": ${problem.join(', ')}`);
    }
    field.value = '2';
    field.dispatchEvent(new Event('change'));

    // Deep links past the ends or without a position: brought within the
    // transition, named in the address, and scrolled to.
    const target = names[names.length - 1];
    const tf = figure(target);
    const mid = Math.floor(last / 2);
    for (const [hash, k] of [[`#${target}@99`, last], [`#${target}@-3`, 0], [`#${target}`, mid], [`#${target}@`, mid], [`#${target}@abc`, mid], [`#${target}@${at(7)}`, 7]]) {
      window.scrollTo(0, 0);
      location.hash = hash;
      await wait(150);
      const problem = [];
      if (Number(tf.querySelector('input.position').value) !== k) problem.push(`shows frame ${tf.querySelector('input.position').value}`);
      if (location.hash !== `#${target}@${at(k)}`) problem.push(`the address becomes ${location.hash}`);
      const box = tf.getBoundingClientRect();
      if (box.bottom < 0 || box.top > innerHeight) problem.push(`not scrolled to (at ${Math.round(box.top)} px)`);
      if (problem.length) problems.push(`${hash}, frame ${k} wanted: ${problem.join(', ')}`);
    }
    return problems;
  }, transitions);
  failures.push(...problems.map((problem) => `gallery: ${problem}`));
  console.log('gallery: descriptions, command lines, steps, addresses, durations and deep links checked');
}

// The user's own two files, an image and a clip picked, then two images
// dropped, replace the demo's stills in every canvas; one file alone is
// refused with a message.
async function checkOwnClips(page) {
  const make = (name, args) => {
    const file = path.join(scratch, name);
    const made = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args, file], { stdio: ['ignore', 'ignore', 'inherit'] });
    if (made.status !== 0) throw new Error(`ffmpeg could not make ${name}`);
    return file;
  };
  const red = make('red.png', ['-f', 'lavfi', '-i', 'color=c=red:s=640x360', '-frames:v', '1']);
  const blue = make('blue.webm', ['-f', 'lavfi', '-i', 'color=c=blue:s=320x240:r=25:d=1', '-c:v', 'libvpx', '-b:v', '200k']);
  const green = make('green.png', ['-f', 'lavfi', '-i', 'color=c=lime:s=200x300', '-frames:v', '1']);
  const yellow = make('yellow.jpg', ['-f', 'lavfi', '-i', 'color=c=yellow:s=300x200', '-frames:v', '1']);
  const problems = [];
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 12);
  const check = async (what, want) => {
    try {
      await page.waitForFunction(() => document.body.querySelector('#gallery').dataset.clips === 'own' && !/Reading/.test(document.getElementById('own-note').textContent), { timeout: 10000, polling: 50 });
    } catch {
      problems.push(`${what}: not taken (${await page.$eval('#own-note', (n) => n.textContent)})`);
      return;
    }
    const got = await page.evaluate((names) => {
      const { pixels, same, middle } = window.t;
      const clips = [...document.querySelectorAll('canvas[data-clip]')];
      const out = { middles: clips.map(middle), wrong: [] };
      for (const name of names) {
        window.segueShow(name, 0);
        if (!same(pixels(document.querySelector(`canvas[data-transition="${name}"]`)), pixels(clips[0]))) out.wrong.push(name);
      }
      document.getElementById('own-reset').click();
      return out;
    }, transitions);
    if (!near(got.middles[0], want[0]) || !near(got.middles[1], want[1])) problems.push(`${what}: the clips show ${JSON.stringify(got.middles)}, not ${JSON.stringify(want)}`);
    if (got.wrong.length) problems.push(`${what}: ${got.wrong.join(', ')} at 0 do not show the new A`);
  };
  const picker = await page.$('#own-files');
  await picker.uploadFile(red, blue);
  await check('an image and a clip picked', [[255, 0, 0], [0, 0, 255]]);
  const drop = (files) => page.evaluate(async (given) => {
    const transfer = new DataTransfer();
    for (const [name, type, base64] of given)
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name, { type }));
    document.getElementById('own-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files.map(([file, type]) => [path.basename(file), type, fs.readFileSync(file).toString('base64')]));
  await drop([[green, 'image/png'], [yellow, 'image/jpeg']]);
  await check('two images dropped', [[0, 255, 0], [255, 255, 0]]);
  await drop([[green, 'image/png']]);
  const alone = await page.evaluate(() => ({ note: document.getElementById('own-note').textContent, clips: document.getElementById('gallery').dataset.clips }));
  if (alone.clips !== 'demo' || !/two files/.test(alone.note)) problems.push(`one file dropped: clips ${alone.clips}, "${alone.note}"`);
  failures.push(...problems.map((problem) => `gallery: own clips: ${problem}`));
  console.log('gallery: own clips picked and dropped');
}

// The previews on screen loop by themselves, and stand still where the
// user prefers reduced motion.
async function checkMotion(browser) {
  for (const reduce of [false, true]) {
    const page = await openGallery(browser, '', (p) => p.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: reduce ? 'reduce' : 'no-preference' }]));
    if (!page) return;
    await page.evaluate(inPage);
    const seen = await page.evaluate(async (name) => {
      const { figure, pixels, same, wait } = window.t;
      figure(name).scrollIntoView();
      await wait(300);
      const canvas = figure(name).querySelector('canvas');
      const first = pixels(canvas);
      await wait(400);
      return { moved: !same(first, pixels(canvas)), button: figure(name).querySelector('button.play').textContent };
    }, transitions[0]);
    const want = reduce ? { moved: false, button: 'Play' } : { moved: true, button: 'Pause' };
    if (seen.moved !== want.moved || seen.button !== want.button)
      failures.push(`gallery: ${reduce ? 'under reduced motion' : 'by default'} the ${transitions[0]} preview ${seen.moved ? 'moves' : 'stands still'}, its button says ${seen.button}`);
    failures.push(...page.errors);
    await page.close();
  }
  console.log('gallery: previews loop, and stand still under reduced motion');
}

for (const failure of failures) console.error(`FAIL: ${failure}`);
process.exit(failures.length === 0 ? 0 : 1);
