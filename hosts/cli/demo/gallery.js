// The live gallery of `segue demo`'s page: every transition rendered in the
// page by segue-wasm between stills of the two demo clips. It follows the
// package's loader in one module script, so loadSegue is in scope; the
// modules and the stills are base64 blocks of the page, which therefore
// works opened straight from disk.
//
// Each canvas[data-transition] has a position slider, play/pause and a
// duration field. window.segueShow(name, position) draws a transition at a
// position, as does the address index.html#NAME@POSITION; the body's
// data-segue is "ready" once every canvas has drawn.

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

async function startGallery() {
  const gallery = document.getElementById('gallery');
  const status = document.getElementById('gallery-status');
  const width = Number(gallery.dataset.width);
  const height = Number(gallery.dataset.height);
  const a = packedFrame(width, height, blockBytes('segue-clip-a'));
  const b = packedFrame(width, height, blockBytes('segue-clip-b'));
  const segue = await loadSegue({ wasm: { simd: blockBytes('segue-wasm-simd'), scalar: blockBytes('segue-wasm-scalar') } });
  status.textContent = `Rendered in this page by segue-wasm (${segue.simd ? 'SIMD' : 'scalar'} module), ` +
    'the same bytes as the native plug-in.';
  paint(gallery.querySelector('canvas[data-clip="a"]'), a);
  paint(gallery.querySelector('canvas[data-clip="b"]'), b);

  const views = new Map();
  for (const canvas of gallery.querySelectorAll('canvas[data-transition]')) {
    const figure = canvas.closest('figure');
    const view = {
      name: canvas.dataset.transition,
      canvas,
      slider: figure.querySelector('input.position'),
      duration: figure.querySelector('input.duration'),
      button: figure.querySelector('button.play'),
      readout: figure.querySelector('output'),
      dst: packedFrame(width, height),
      pass: null,
      playing: false,
    };
    views.set(view.name, view);
  }

  function durationOf(view) {
    const value = Number(view.duration.value);
    return Number.isFinite(value) && value > 0 ? value : 2;
  }

  // One frame of `pass`, or of a fresh pass when none is given.
  function draw(view, position, pass) {
    const duration = durationOf(view);
    const own = pass ?? segue.begin(view.name);
    try {
      own.render(view.dst, a, b, { duration, position });
    } finally {
      if (!pass) own.close();
    }
    paint(view.canvas, view.dst);
    view.slider.max = String(duration);
    view.slider.value = String(position);
    view.readout.textContent = `at ${position.toFixed(2)} s`;
  }

  function stop(view) {
    view.playing = false;
    view.button.textContent = 'Play';
    if (view.pass) view.pass.close();
    view.pass = null;
  }

  // Plays from the slider's position to the end as one pass, frame by
  // frame as a host renders it, then again from the start.
  function play(view) {
    view.playing = true;
    view.button.textContent = 'Pause';
    view.pass = segue.begin(view.name);
    let origin = performance.now() / 1000 - Number(view.slider.value);
    const step = () => {
      if (!view.playing) return;
      const duration = durationOf(view);
      let position = performance.now() / 1000 - origin;
      if (position > duration) {
        view.pass.close();
        view.pass = segue.begin(view.name);
        origin = performance.now() / 1000;
        position = 0;
      }
      draw(view, position, view.pass);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  for (const view of views.values()) {
    view.slider.addEventListener('input', () => {
      stop(view);
      draw(view, Math.min(Number(view.slider.value), durationOf(view)));
    });
    view.duration.addEventListener('change', () => {
      stop(view);
      draw(view, Math.min(Number(view.slider.value), durationOf(view)));
    });
    view.button.addEventListener('click', () => (view.playing ? stop(view) : play(view)));
    draw(view, durationOf(view) / 2);
  }

  window.segueShow = (name, position) => {
    const view = views.get(name);
    if (!view) throw new RangeError(`segueShow: no transition "${name}" (one of ${[...views.keys()].join(', ')})`);
    stop(view);
    draw(view, Number(position));
    return view.canvas;
  };

  function showAddress() {
    const match = /^#([^@]+)@(.+)$/.exec(decodeURIComponent(location.hash));
    if (!match || !views.has(match[1])) return;
    const position = Number(match[2]);
    if (!(position >= 0 && position <= durationOf(views.get(match[1])))) return;
    window.segueShow(match[1], position).scrollIntoView();
  }
  window.addEventListener('hashchange', showAddress);
  showAddress();
  document.body.dataset.segue = 'ready';
}

startGallery().catch((error) => {
  document.getElementById('gallery-status').textContent = `The live gallery cannot run here: ${error.message}`;
  document.body.dataset.segue = 'failed';
  throw error;
});
