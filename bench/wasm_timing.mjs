// Times the plug-in's render calls in a WebAssembly module, the frames kept
// in the module's memory as the native benchmark keeps them in place: the
// module's own speed, without the package's copies in and out. Runs in node
// and in a page alike.

const FRAME_BYTES = 36;
const PARAMS_BYTES = 224;

function instantiate(bytes) {
  const module = new WebAssembly.Module(bytes);
  const instance = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: { proc_exit(code) { throw new Error(`module stopped (${code})`); } },
  });
  instance.exports._initialize();
  return instance.exports;
}

// ms per frame of each transition at each position (duration 2), unpadded
// frames of random samples; each figure the best of three rounds of calls
// that take `minMs` together.
export function timeRenders(bytes, { width, height, transitions, minMs = 200 }) {
  const exports = instantiate(bytes);
  const cw = (width + 1) >> 1;
  const luma = width * height;
  const chroma = cw * ((height + 1) >> 1);
  const frameBytes = luma + 2 * chroma;
  const planes = exports.malloc(3 * frameBytes) >>> 0;
  const records = exports.malloc(PARAMS_BYTES + 3 * FRAME_BYTES) >>> 0;
  if (planes === 0 || records === 0) throw new Error('frames do not fit in the module');
  const heap = new Uint8Array(exports.memory.buffer);
  let seed = 1;
  for (let i = planes; i < planes + 3 * frameBytes; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    heap[i] = seed >>> 24;
  }
  const params = records;
  const frames = records + PARAMS_BYTES;
  for (let f = 0; f < 3; ++f) {
    const base = planes + f * frameBytes;
    new Int32Array(exports.memory.buffer, frames + f * FRAME_BYTES, 9)
      .set([0, base, base + luma, base + luma + chroma, 0, width, height, width, cw]);
  }
  let view = new DataView(exports.memory.buffer);
  const table = exports.__indirect_function_table;
  const names = [];
  for (let i = 0; i < exports.GetTransCount(); ++i) {
    const info = exports.GetTransInfo(i) >>> 0;
    let name = '';
    for (let k = 0; ; ++k) {
      const unit = view.getUint16(info + 4 + 2 * k, true);
      if (unit === 0) break;
      name += String.fromCharCode(unit);
    }
    names.push({ name, render: table.get(view.getUint32(info + 132, true)) });
  }
  const results = [];
  for (const { name, positions } of transitions) {
    const entry = names.find((n) => n.name === name);
    for (const position of positions) {
      const call = () => {
        // The wave's weight map may grow the memory, which replaces its buffer.
        if (view.buffer !== exports.memory.buffer) view = new DataView(exports.memory.buffer);
        view.setFloat64(params + 208, 2.0, true);
        view.setFloat64(params + 216, position, true);
        entry.render(frames, frames + FRAME_BYTES, frames + 2 * FRAME_BYTES, params);
      };
      for (let i = 0; i < 3; ++i) call();
      // The best of three rounds, as a shared machine's load only slows.
      let best = Infinity;
      for (let round = 0; round < 3; ++round) {
        let calls = 0;
        const start = performance.now();
        let elapsed = 0;
        while (elapsed < minMs / 3 || calls < 5) {
          call();
          ++calls;
          elapsed = performance.now() - start;
        }
        best = Math.min(best, elapsed / calls);
      }
      results.push({ name, position, ms: best });
    }
  }
  return results;
}
