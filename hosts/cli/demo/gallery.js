// The live gallery of `segue demo`'s page: every transition rendered in the
// page by segue-wasm between stills of the two demo clips, or of the user's
// own two clips or images. It follows the package's loader in one module
// script, so loadSegue, packedFrame and rgbToI420 are in scope; the modules
// and the stills are base64 blocks of the page, which therefore works
// opened straight from disk, and nothing the user gives leaves the page.
//
// Each canvas[data-transition] has a slider over the frames of the
// transition, one-frame steps, play/pause and a duration field. Previews
// on screen loop by themselves unless the user prefers reduced motion.
// window.segueShow(name, position) draws a transition at a position, as does
// the address index.html#NAME@POSITION (seconds), which follows the frame
// last shown; the body's data-segue is "ready" once every canvas has drawn.

function blockBytes(id) {
  const text = atob(document.getElementById(id).textContent.replace(/\s+/g, ''));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// BT.709 limited range, as the demo clips are drawn.
function paint(canvas, frame) {
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const image = context.createImageData(frame.width, frame.height);
  const rgba = image.data;
  for (let row = 0; row < frame.height; ++row) {
    for (let col = 0; col < frame.width; ++col) {
      const c = (row >> 1) * frame.pitchUV + (col >> 1);
      const y = 1.164 * (frame.y[row * frame.pitchY + col] - 16);
      const u = frame.u[c] - 128;
      const v = frame.v[c] - 128;
      const at = 4 * (row * frame.width + col);
      rgba[at] = y + 1.793 * v;
      rgba[at + 1] = y - 0.213 * u - 0.533 * v;
      rgba[at + 2] = y + 2.112 * u;
      rgba[at + 3] = 255;
    }
  }
  context.putImageData(image, 0, 0);
}

// Copies `text` to the clipboard, or, where the page may not (a page from
// disk in some browsers), selects it in `field` for the user to copy.
async function copyText(text, field, note) {
  try {
    await navigator.clipboard.writeText(text);
    note.textContent = 'Copied.';
  } catch {
    field.select?.();
    note.textContent = 'Selected: press Ctrl+C (or ⌘C) to copy.';
  }
}

// A still of an image or a clip (its middle frame) at width x height, cut
// to fill the frame, as packed I420 in BT.709 limited range.
async function stillOf(file, width, height) {
  let source;
  let release = () => {};
  if (file.type.startsWith('video/') || /\.(mp4|m4v|mov|webm|mkv|ogv)$/i.test(file.name)) {
    const video = document.createElement('video');
    const url = URL.createObjectURL(file);
    release = () => URL.revokeObjectURL(url);
    video.muted = true;
    video.preload = 'auto';
    video.src = url;
    await new Promise((resolve, reject) => {
      video.onloadeddata = resolve;
      video.onerror = () => reject(new Error('this browser cannot decode it'));
    });
    await new Promise((resolve) => {
      video.onseeked = resolve;
      video.currentTime = Number.isFinite(video.duration) ? video.duration / 2 : 0;
    });
    source = video;
  } else {
    try {
      source = await createImageBitmap(file);
    } catch {
      throw new Error('it is neither an image nor a clip this browser can decode');
    }
    release = () => source.close();
  }
  try {
    const sw = source.videoWidth ?? source.width;
    const sh = source.videoHeight ?? source.height;
    if (!sw || !sh) throw new Error('it has no picture');
    const scale = Math.max(width / sw, height / sh);
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(source, (width - sw * scale) / 2, (height - sh * scale) / 2, sw * scale, sh * scale);
    const frame = packedFrame(width, height);
    rgbToI420(context.getImageData(0, 0, width, height).data, width, height, [0, 1, 2], frame);
    return frame;
  } finally {
    release();
  }
}

async function startGallery() {
  const gallery = document.getElementById('gallery');
  const status = document.getElementById('gallery-status');
  const width = Number(gallery.dataset.width);
  const height = Number(gallery.dataset.height);
  const fps = Number(gallery.dataset.fps);
  const defaultDuration = Number(gallery.dataset.duration);
  const minDuration = Number(gallery.dataset.minDuration);
  const maxDuration = Number(gallery.dataset.maxDuration);
  const demoClips = [packedFrame(width, height, blockBytes('segue-clip-a')), packedFrame(width, height, blockBytes('segue-clip-b'))];
  let [a, b] = demoClips;
  const segue = await loadSegue({ wasm: { simd: blockBytes('segue-wasm-simd'), scalar: blockBytes('segue-wasm-scalar') } });
  status.textContent = `Rendered in this page by segue-wasm (${segue.simd ? 'SIMD' : 'scalar'} module), ` +
    'the same bytes as the native plug-in.';
  const clipCanvases = [gallery.querySelector('canvas[data-clip="a"]'), gallery.querySelector('canvas[data-clip="b"]')];
  const paintClips = () => {
    paint(clipCanvases[0], a);
    paint(clipCanvases[1], b);
  };
  paintClips();
  const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)');

  const views = new Map();
  for (const canvas of gallery.querySelectorAll('canvas[data-transition]')) {
    const figure = canvas.closest('figure');
    const view = {
      name: canvas.dataset.transition,
      figure,
      canvas,
      slider: figure.querySelector('input.position'),
      duration: figure.querySelector('input.duration'),
      durationNote: figure.querySelector('.duration-note'),
      button: figure.querySelector('button.play'),
      back: figure.querySelector('button.step-back'),
      forward: figure.querySelector('button.step-forward'),
      readout: figure.querySelector('output.frame'),
      command: figure.querySelector('input.command'),
      copyCommand: figure.querySelector('button.copy-command'),
      link: figure.querySelector('a.link'),
      copyLink: figure.querySelector('button.copy-link'),
      copyNote: figure.querySelector('.copy-note'),
      dst: packedFrame(width, height),
      pass: null,
      playing: false,
      // Looping by itself, not played by the user: it stops off screen.
      looping: false,
      visible: false,
      touched: false,  // the user took it in hand: it no longer loops by itself
      seconds: defaultDuration,
      position: 0,
    };
    views.set(view.name, view);
  }

  // The frames of a transition as every host lays them out: round(d * fps),
  // at least 2, frame k at d * k / (count - 1).
  const frameCount = (view) => Math.max(2, Math.round(view.seconds * fps));
  const framePosition = (view, k) => (view.seconds * k) / (frameCount(view) - 1);
  const nearestFrame = (view, position) => Math.round((position / view.seconds) * (frameCount(view) - 1));
  // Positions as addresses write them: enough digits to name any frame.
  const shown = (position) => String(Number(position.toFixed(4)));

  function updateCommand(view) {
    view.command.value = view.command.dataset.template.replace('{D}', shown(view.seconds));
  }

  // One frame of `pass`, or of a fresh pass when none is given.
  function draw(view, position, pass) {
    const own = pass ?? segue.begin(view.name);
    try {
      own.render(view.dst, a, b, { duration: view.seconds, position });
    } finally {
      if (!pass) own.close();
    }
    paint(view.canvas, view.dst);
    view.position = position;
    const k = nearestFrame(view, position);
    const onGrid = Math.abs(framePosition(view, k) - position) < 1e-9;
    view.slider.max = String(frameCount(view) - 1);
    view.slider.value = String(k);
    view.slider.setAttribute('aria-valuetext', `frame ${k}, ${position.toFixed(2)} s`);
    view.readout.textContent = `${onGrid ? 'frame' : 'near frame'} ${k} of 0–${frameCount(view) - 1}, ${position.toFixed(2)} s`;
    const hash = `#${encodeURIComponent(view.name)}@${shown(position)}`;
    view.link.href = hash;
  }

  // A frame the user (or an address) asked for: it stops the view and
  // becomes the page's address.
  function show(view, position) {
    stop(view);
    view.touched = true;
    draw(view, position);
    history.replaceState(null, '', view.link.getAttribute('href'));
  }

  function stop(view) {
    view.playing = false;
    view.looping = false;
    view.button.textContent = 'Play';
    view.button.setAttribute('aria-label', `Play ${view.name}`);
    if (view.pass) view.pass.close();
    view.pass = null;
  }

  // Plays frame by frame as a host renders a pass, one pass from the frame
  // shown to the end, then again from the start; at the frame rate.
  function play(view, looping = false) {
    view.playing = true;
    view.looping = looping;
    view.button.textContent = 'Pause';
    view.button.setAttribute('aria-label', `Pause ${view.name}`);
    view.pass = segue.begin(view.name);
    let first = nearestFrame(view, view.position);
    if (first >= frameCount(view) - 1) first = 0;
    let origin = performance.now();
    let last = -1;
    const step = () => {
      if (!view.playing) return;
      let k = first + Math.floor(((performance.now() - origin) / 1000) * fps);
      if (k >= frameCount(view)) {
        view.pass.close();
        view.pass = segue.begin(view.name);
        first = 0;
        origin = performance.now();
        k = 0;
        last = -1;
      }
      if (k !== last) {
        draw(view, framePosition(view, k), view.pass);
        last = k;
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  // Previews on screen loop by themselves, unless the user prefers reduced
  // motion or took that preview in hand.
  function autoLoop(view) {
    const wanted = view.visible && !view.touched && !reducedMotion.matches;
    if (wanted && !view.playing) play(view, true);
    else if (!wanted && view.looping) stop(view);
  }

  // The duration field: a number of seconds within the hosts' bounds; any
  // other entry is brought within them, and the field says so.
  function takeDuration(view) {
    const entered = view.duration.value;
    const value = Number(entered);
    let seconds = value;
    let note = '';
    if (entered.trim() === '' || !Number.isFinite(value)) {
      seconds = defaultDuration;
      note = `“${entered}” is not a number of seconds: using ${shown(seconds)} s.`;
    } else if (value < minDuration) {
      seconds = minDuration;
      note = `${shown(value)} s is too short: a transition lasts at least ${shown(minDuration)} s, so ${shown(seconds)} s is used.`;
    } else if (value > maxDuration) {
      seconds = maxDuration;
      note = `${shown(value)} s is too long: hosts take at most ${shown(maxDuration)} s, so ${shown(seconds)} s is used.`;
    }
    view.duration.value = shown(seconds);
    view.durationNote.textContent = note;
    view.seconds = seconds;
    updateCommand(view);
  }

  const watcher = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const view = views.get(entry.target.dataset.transition);
      view.visible = entry.isIntersecting;
      autoLoop(view);
    }
  });

  for (const view of views.values()) {
    view.slider.addEventListener('input', () => show(view, framePosition(view, Number(view.slider.value))));
    view.duration.addEventListener('change', () => {
      const k = nearestFrame(view, view.position);
      const fraction = k / (frameCount(view) - 1);
      takeDuration(view);
      show(view, framePosition(view, Math.round(fraction * (frameCount(view) - 1))));
    });
    const stepBy = (delta) => {
      let k = nearestFrame(view, view.position);
      // From between frames, a step goes to the frame on that side.
      const at = framePosition(view, k);
      if (delta > 0 && at > view.position + 1e-9) k -= 1;
      if (delta < 0 && at < view.position - 1e-9) k += 1;
      show(view, framePosition(view, Math.min(frameCount(view) - 1, Math.max(0, k + delta))));
    };
    view.back.addEventListener('click', () => stepBy(-1));
    view.forward.addEventListener('click', () => stepBy(1));
    view.button.addEventListener('click', () => {
      view.touched = true;
      if (view.playing) stop(view);
      else play(view);
    });
    view.copyCommand.addEventListener('click', () => copyText(view.command.value, view.command, view.copyNote));
    view.copyLink.addEventListener('click', () => copyText(view.link.href, view.command, view.copyNote));
    takeDuration(view);
    draw(view, framePosition(view, Math.floor((frameCount(view) - 1) / 2)));
    watcher.observe(view.canvas);
  }
  reducedMotion.addEventListener('change', () => views.forEach(autoLoop));

  window.segueShow = (name, position) => {
    const view = views.get(name);
    if (!view) throw new RangeError(`segueShow: no transition "${name}" (one of ${[...views.keys()].join(', ')})`);
    show(view, Number(position));
    return view.canvas;
  };

  // #NAME@POSITION: positions past either end are brought to it, a link
  // without a position (or with one that is not a number) shows the middle
  // frame; either way the address then names what is shown, and the
  // transition is scrolled to.
  function showAddress() {
    const match = /^#([^@]+)(?:@(.*))?$/.exec(decodeURIComponent(location.hash));
    if (!match || !views.has(match[1])) return;
    const view = views.get(match[1]);
    let position = match[2] === undefined || match[2].trim() === '' ? NaN : Number(match[2]);
    if (!Number.isFinite(position)) position = framePosition(view, Math.floor((frameCount(view) - 1) / 2));
    position = Math.min(view.seconds, Math.max(0, position));
    // An address written by this page names a frame to four decimals.
    const k = nearestFrame(view, position);
    if (Math.abs(framePosition(view, k) - position) < 5e-5) position = framePosition(view, k);
    window.segueShow(view.name, position);
    view.figure.scrollIntoView({ block: 'center' });
  }
  window.addEventListener('hashchange', showAddress);
  showAddress();

  // The user's own two clips or images, picked or dropped: stills of them
  // replace the demo's, here in the page.
  const picker = document.getElementById('own-files');
  const drop = document.getElementById('own-drop');
  const ownNote = document.getElementById('own-note');
  const redrawAll = () => {
    paintClips();
    for (const view of views.values()) if (!view.playing) draw(view, view.position);
  };
  async function useFiles(files) {
    if (files.length !== 2) {
      ownNote.textContent = `Give two files, A then B (${files.length} given).`;
      return;
    }
    ownNote.textContent = 'Reading…';
    const stills = [];
    for (const file of files) {
      try {
        stills.push(await stillOf(file, width, height));
      } catch (error) {
        ownNote.textContent = `Cannot use ${file.name}: ${error.message}.`;
        return;
      }
    }
    [a, b] = stills;
    redrawAll();
    ownNote.textContent = `Showing ${files[0].name} (A) and ${files[1].name} (B), cut to ${width}×${height}.`;
    document.getElementById('own-reset').hidden = false;
    gallery.dataset.clips = 'own';
  }
  picker.addEventListener('change', () => useFiles([...picker.files]));
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    useFiles([...event.dataTransfer.files]);
  });
  document.getElementById('own-reset').addEventListener('click', (event) => {
    [a, b] = demoClips;
    redrawAll();
    event.target.hidden = true;
    ownNote.textContent = '';
    gallery.dataset.clips = 'demo';
  });
  gallery.dataset.clips = 'demo';
  document.body.dataset.segue = 'ready';
}

startGallery().catch((error) => {
  document.getElementById('gallery-status').textContent = `The live gallery cannot run here: ${error.message}`;
  document.body.dataset.segue = 'failed';
  throw error;
});
