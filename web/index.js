// segue-wasm: the segue transitions as WebAssembly, on I420 frames.
//
// One file without imports, so that a page can also inline it. The two
// modules beside it (segue-simd.wasm, segue.wasm) are the plug-in built for
// WebAssembly; this loader instantiates them itself and calls the plug-in
// through its three entry points and its function table.

// The plug-in's records on wasm32 (4-byte pointers).
const FRAME_BYTES = 36;
const PARAMS_BYTES = 224;
const PARAMS_DURATION = 208;
const PARAMS_POSITION = 216;
const INFO_NAME = 4;
const INFO_RENDER = 132;
const INFO_ID = 140;
const PREFIX = 'segue-wasm: ';

function typeError(message) {
  return new TypeError(PREFIX + message);
}

function rangeError(message) {
  return new RangeError(PREFIX + message);
}

const isNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string';

async function bytesOf(source) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return source;
  if (typeof Response === 'function' && source instanceof Response) return source.arrayBuffer();
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  if (url.protocol === 'file:' && isNode) {
    const [{ readFile }, { fileURLToPath }] = await Promise.all([import('node:fs/promises'), import('node:url')]);
    return readFile(fileURLToPath(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${PREFIX}cannot fetch ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  return WebAssembly.compile(await bytesOf(source));
}

// Whether the engine takes the SIMD module, checked on its bytes.
async function simdModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  const bytes = await bytesOf(source);
  return WebAssembly.validate(bytes) ? WebAssembly.compile(bytes) : null;
}

function instantiate(module) {
  const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      // Reached only when the module aborts (its allocator out of memory).
      proc_exit(code) {
        throw new Error(`${PREFIX}the module stopped (status ${code})`);
      },
    },
  };
  const instance = new WebAssembly.Instance(module, imports);
  instance.exports._initialize();
  return instance;
}

function readUtf16(memory, address, units) {
  const view = new DataView(memory.buffer);
  let text = '';
  for (let i = 0; i < units; ++i) {
    const unit = view.getUint16(address + 2 * i, true);
    if (unit === 0) break;
    text += String.fromCharCode(unit);
  }
  return text;
}

function readCString(memory, address) {
  const bytes = new Uint8Array(memory.buffer);
  let end = address;
  while (bytes[end] !== 0) ++end;
  return new TextDecoder().decode(bytes.subarray(address, end));
}

function chromaRows(height) {
  return (height + 1) >> 1;
}

function chromaWidth(width) {
  return (width + 1) >> 1;
}

function checkInteger(value, what) {
  if (typeof value !== 'number') throw typeError(`${what} must be a number, not ${typeof value}`);
  if (!Number.isInteger(value) || value < 1 || value > 0x7fffffff) throw rangeError(`${what} must be a whole number from 1, not ${value}`);
  return value;
}

function checkPlane(frame, key, bytes, what) {
  const plane = frame[key];
  if (!(plane instanceof Uint8Array)) throw typeError(`${what}.${key} must be a Uint8Array`);
  if (plane.length < bytes) throw rangeError(`${what}.${key} holds ${plane.length} bytes, fewer than the ${bytes} its pitch and height need`);
}

// A frame's geometry, its planes checked against it.
function checkFrame(frame, what) {
  if (typeof frame !== 'object' || frame === null) throw typeError(`${what} must be a frame object`);
  const width = checkInteger(frame.width, `${what}.width`);
  const height = checkInteger(frame.height, `${what}.height`);
  const pitchY = checkInteger(frame.pitchY, `${what}.pitchY`);
  const pitchUV = checkInteger(frame.pitchUV, `${what}.pitchUV`);
  if (pitchY < width) throw rangeError(`${what}.pitchY ${pitchY} is less than the width ${width}`);
  if (pitchUV < chromaWidth(width)) throw rangeError(`${what}.pitchUV ${pitchUV} is less than the chroma width ${chromaWidth(width)}`);
  const lumaBytes = pitchY * height;
  const chromaBytes = pitchUV * chromaRows(height);
  checkPlane(frame, 'y', lumaBytes, what);
  checkPlane(frame, 'u', chromaBytes, what);
  checkPlane(frame, 'v', chromaBytes, what);
  return { width, height, pitchY, pitchUV, lumaBytes, chromaBytes };
}

function checkTiming(timing) {
  if (typeof timing !== 'object' || timing === null) throw typeError('the timing must be an object { duration, position }');
  const { duration, position } = timing;
  if (typeof duration !== 'number') throw typeError(`duration must be a number, not ${typeof duration}`);
  if (typeof position !== 'number') throw typeError(`position must be a number, not ${typeof position}`);
  if (!Number.isFinite(duration) || !(duration > 0)) throw rangeError(`duration must be finite and above 0, not ${duration}`);
  if (!(position >= 0 && position <= duration)) throw rangeError(`position must lie from 0 to the duration ${duration}, not ${position}`);
  return { duration, position };
}

// The plane `source` (rows `pitch` apart) into `target` at the
// destination's pitch `targetPitch`; row padding becomes 0 where the pitches
// differ.
function layOut(target, source, pitch, targetPitch, rowBytes, rows) {
  if (pitch === targetPitch) {
    target.set(source.subarray(0, targetPitch * rows));
    return;
  }
  target.fill(0);
  for (let r = 0; r < rows; ++r) target.set(source.subarray(r * pitch, r * pitch + rowBytes), r * targetPitch);
}

class Pass {
  #instance;
  #memory;
  #render;
  #records = 0;
  #frames = 0;
  #geometry = '';
  #queue = Promise.resolve();
  #closed = false;
  #pool = [];
  #poolKey = '';
  #blank = null;

  constructor(instance, render) {
    this.#instance = instance;
    this.#memory = instance.exports.memory;
    this.#render = render;
    this.#records = this.#malloc(PARAMS_BYTES + 3 * FRAME_BYTES);
  }

  #malloc(bytes) {
    const address = this.#instance.exports.malloc(bytes) >>> 0;
    if (address === 0) throw rangeError(`${bytes} bytes do not fit in the module's memory`);
    return address;
  }

  // Room for the three frames at the destination's geometry, kept while the
  // geometry stays.
  #framesFor(g) {
    const key = `${g.width}x${g.height}/${g.pitchY}/${g.pitchUV}`;
    if (key !== this.#geometry) {
      if (this.#frames !== 0) this.#instance.exports.free(this.#frames);
      this.#frames = 0;
      this.#geometry = '';
      const bytes = 3 * (g.lumaBytes + 2 * g.chromaBytes);
      if (bytes > 0x7fff0000) throw rangeError(`frames of ${g.width}x${g.height} do not fit in the module's memory`);
      this.#frames = this.#malloc(bytes);
      this.#geometry = key;
    }
    return this.#frames;
  }

  #writeFrame(address, planes, g) {
    const words = new Int32Array(this.#memory.buffer, address, FRAME_BYTES / 4);
    words.set([0, planes, planes + g.lumaBytes, planes + g.lumaBytes + g.chromaBytes, 0, g.width, g.height, g.pitchY, g.pitchUV]);
  }

  /**
   * Renders one frame of the pass into dst's planes and returns the position
   * the plug-in stores (the eased one for h_random_line, v_random_line and
   * drop_bounce).
   */
  render(dst, a, b, timing) {
    const { out, g } = this.#renderInModule(dst, a, b, timing);
    dst.y.set(out.subarray(0, g.lumaBytes));
    dst.u.set(out.subarray(g.lumaBytes, g.lumaBytes + g.chromaBytes));
    dst.v.set(out.subarray(g.lumaBytes + g.chromaBytes));
    return new DataView(this.#memory.buffer).getFloat64(this.#records + PARAMS_POSITION, true);
  }

  // Renders into the module's memory: the output frame's planes there, as a
  // view that is valid until the next call.
  #renderInModule(dst, a, b, timing) {
    if (this.#closed) throw typeError('this pass is closed');
    const g = checkFrame(dst, 'dst');
    const frames = [checkFrame(a, 'a'), checkFrame(b, 'b')];
    for (const [f, name] of [[frames[0], 'a'], [frames[1], 'b']]) {
      if (f.width !== g.width || f.height !== g.height)
        throw rangeError(`${name} is ${f.width}x${f.height}, dst ${g.width}x${g.height}: the frames must be of one size`);
    }
    const { duration, position } = checkTiming(timing);

    const base = this.#framesFor(g);
    const frameBytes = g.lumaBytes + 2 * g.chromaBytes;
    const heap = new Uint8Array(this.#memory.buffer);
    const cw = chromaWidth(g.width);
    const ch = chromaRows(g.height);
    const sources = [dst, a, b];
    const geometries = [g, frames[0], frames[1]];
    // Every transition writes every sample, and only wave row padding, but
    // drop_bounce may keep one chroma row at odd heights: dst's old bytes go
    // in only where some may stay.
    const keepsBytes = g.pitchY !== g.width || g.pitchUV !== cw || g.height % 2 !== 0;
    for (let i = keepsBytes ? 0 : 1; i < 3; ++i) {
      const planes = base + i * frameBytes;
      const f = sources[i];
      const fg = geometries[i];
      layOut(heap.subarray(planes, planes + g.lumaBytes), f.y, fg.pitchY, g.pitchY, g.width, g.height);
      const u = planes + g.lumaBytes;
      const v = u + g.chromaBytes;
      layOut(heap.subarray(u, u + g.chromaBytes), f.u, fg.pitchUV, g.pitchUV, cw, ch);
      layOut(heap.subarray(v, v + g.chromaBytes), f.v, fg.pitchUV, g.pitchUV, cw, ch);
    }
    const params = this.#records;
    const records = params + PARAMS_BYTES;
    new Uint8Array(this.#memory.buffer, params, PARAMS_BYTES).fill(0);
    const view = new DataView(this.#memory.buffer);
    view.setFloat64(params + PARAMS_DURATION, duration, true);
    view.setFloat64(params + PARAMS_POSITION, position, true);
    for (let i = 0; i < 3; ++i) this.#writeFrame(records + i * FRAME_BYTES, base + i * frameBytes, g);

    try {
      this.#render(records, records + FRAME_BYTES, records + 2 * FRAME_BYTES, params);
    } catch (error) {
      // A trap or an abort leaves the instance in no known state.
      this.close();
      throw error;
    }

    return { out: new Uint8Array(this.#memory.buffer, base, frameBytes), g };
  }

  // A packed I420 buffer of `width` x `height` from this pass's pool, so
  // that frame after frame of one size allocates nothing.
  #take(width, height) {
    const key = `${width}x${height}`;
    if (this.#poolKey !== key) {
      this.#pool = [];
      this.#poolKey = key;
    }
    return this.#pool.pop() ?? emptyI420(width, height);
  }

  #give(frame) {
    if (`${frame.width}x${frame.height}` === this.#poolKey && this.#pool.length < 4) this.#pool.push(frame);
  }

  /**
   * Renders one frame from two VideoFrames of one size (read as I420) into a
   * new I420 VideoFrame at `timestamp` (default: A's). Calls on one pass
   * render in the order they were made.
   */
  renderVideoFrame(aFrame, bFrame, timing) {
    if (this.#closed) return Promise.reject(typeError('this pass is closed'));
    if (typeof VideoFrame !== 'function') return Promise.reject(typeError('VideoFrame is not available here (WebCodecs)'));
    if (!(aFrame instanceof VideoFrame) || !(bFrame instanceof VideoFrame))
      return Promise.reject(typeError('renderVideoFrame takes two VideoFrames'));
    let checked;
    try {
      checked = checkTiming(timing);
      if (timing.timestamp !== undefined && !Number.isFinite(timing.timestamp)) throw typeError(`timestamp must be a finite number, not ${timing.timestamp}`);
    } catch (error) {
      return Promise.reject(error);
    }
    const { width, height } = aFrame.visibleRect ?? { width: aFrame.displayWidth, height: aFrame.displayHeight };
    const bRect = bFrame.visibleRect ?? { width: bFrame.displayWidth, height: bFrame.displayHeight };
    if (bRect.width !== width || bRect.height !== height)
      return Promise.reject(rangeError(`the frames are ${width}x${height} and ${bRect.width}x${bRect.height}: they must be of one size`));
    const timestamp = timing.timestamp ?? aFrame.timestamp;
    const colorSpace = aFrame.colorSpace?.toJSON?.();
    // The new frame shows as A does, for as long.
    const shown = { displayWidth: aFrame.displayWidth, displayHeight: aFrame.displayHeight };
    if (aFrame.duration !== null && aFrame.duration !== undefined) shown.duration = aFrame.duration;
    // Both frames are read before the turn of this call comes, so that
    // the renders keep their order.
    // Both read into buffers of the pass's pool, and the new frame made
    // straight from the module's memory (a VideoFrame copies its data), so
    // that a frame costs the render and three copies, not three new frames.
    const inputs = Promise.all([readI420(aFrame, this.#take(width, height)), readI420(bFrame, this.#take(width, height))]);
    const result = this.#queue.then(async () => {
      const [a, b] = await inputs;
      try {
        // Only a destination whose bytes may stay (odd heights) is read:
        // zeros, as a new frame's.
        if (!this.#blank || this.#blank.width !== width || this.#blank.height !== height) this.#blank = emptyI420(width, height);
        const { out } = this.#renderInModule(this.#blank, a, b, checked);
        const init = { format: 'I420', codedWidth: width, codedHeight: height, timestamp, layout: this.#blank.layout, ...shown };
        if (colorSpace) init.colorSpace = colorSpace;
        return new VideoFrame(out, init);
      } finally {
        this.#give(a);
        this.#give(b);
      }
    });
    this.#queue = result.catch(() => {});
    return result;
  }

  /** Releases the pass's module instance; later calls throw. */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#instance = null;
    this.#memory = null;
    this.#render = null;
  }
}

// An I420 frame of packed planes in one buffer, as VideoFrame lays them out.
function emptyI420(width, height) {
  const cw = chromaWidth(width);
  const ch = chromaRows(height);
  const luma = width * height;
  const chroma = cw * ch;
  const buffer = new Uint8Array(luma + 2 * chroma);
  return {
    width, height, pitchY: width, pitchUV: cw, buffer,
    y: buffer.subarray(0, luma), u: buffer.subarray(luma, luma + chroma), v: buffer.subarray(luma + chroma),
    layout: [{ offset: 0, stride: width }, { offset: luma, stride: cw }, { offset: luma + chroma, stride: cw }],
  };
}

// A VideoFrame's visible picture as packed I420: I420 and I420A as they are
// (alpha dropped), NV12 with its chroma pairs parted, other formats as the
// browser converts them.
async function readI420(frame, out) {
  const { width, height } = frame.visibleRect;
  const format = frame.format;
  if (format === 'I420' || format === 'I420A') {
    const layout = [...out.layout];
    let buffer = out.buffer;
    if (format === 'I420A') {
      buffer = new Uint8Array(out.buffer.length + width * height);
      layout.push({ offset: out.buffer.length, stride: width });
    }
    await frame.copyTo(buffer, { layout });
    if (buffer !== out.buffer) out.buffer.set(buffer.subarray(0, out.buffer.length));
    return out;
  }
  if (format === 'NV12') {
    const cw = chromaWidth(width);
    const buffer = new Uint8Array(width * height + 2 * cw * chromaRows(height));
    await frame.copyTo(buffer, { layout: [{ offset: 0, stride: width }, { offset: width * height, stride: 2 * cw }] });
    out.y.set(buffer.subarray(0, width * height));
    const uv = buffer.subarray(width * height);
    for (let i = 0; i < out.u.length; ++i) {
      out.u[i] = uv[2 * i];
      out.v[i] = uv[2 * i + 1];
    }
    return out;
  }
  try {
    await frame.copyTo(out.buffer, { layout: out.layout, format: 'I420' });
  } catch (error) {
    throw typeError(`a VideoFrame of format ${format} cannot be read as I420 here (${error.message})`);
  }
  return out;
}

class Segue {
  #module;
  #transitions;

  constructor(module, simd) {
    this.#module = module;
    /** Whether the SIMD module was loaded. */
    this.simd = simd;
    const { exports } = instantiate(module);
    /** The plug-in's type text. */
    this.type = readCString(exports.memory, exports.GetTransType() >>> 0);
    const count = exports.GetTransCount();
    const transitions = [];
    for (let index = 0; index < count; ++index) {
      const info = exports.GetTransInfo(index) >>> 0;
      transitions.push(Object.freeze({
        index,
        name: readUtf16(exports.memory, info + INFO_NAME, 64),
        id: readUtf16(exports.memory, info + INFO_ID, 128),
      }));
    }
    this.#transitions = Object.freeze(transitions);
  }

  /** [{ index, name, id }] in the plug-in's table order. */
  get transitions() {
    return this.#transitions;
  }

  /**
   * Begins a pass through a transition, given by name or index: a fresh
   * instance of the module, so that its random lines start as on a fresh
   * thread.
   */
  begin(transition) {
    let entry;
    if (typeof transition === 'string') {
      entry = this.#transitions.find((t) => t.name === transition);
      if (!entry) throw rangeError(`unknown transition "${transition}" (one of ${this.#transitions.map((t) => t.name).join(', ')})`);
    } else if (typeof transition === 'number') {
      entry = Number.isInteger(transition) ? this.#transitions[transition] : undefined;
      if (!entry) throw rangeError(`no transition at index ${transition} (0 to ${this.#transitions.length - 1})`);
    } else {
      throw typeError(`a transition is a name or an index, not ${typeof transition}`);
    }
    const instance = instantiate(this.#module);
    const { exports } = instance;
    const info = exports.GetTransInfo(entry.index) >>> 0;
    const proc = new DataView(exports.memory.buffer).getUint32(info + INFO_RENDER, true);
    return new Pass(instance, exports.__indirect_function_table.get(proc));
  }
}

/**
 * Loads the plug-in: the SIMD module where the engine validates it, else the
 * scalar one. options.simd: true or false to insist on one; options.wasm:
 * { simd, scalar } as bytes, a compiled WebAssembly.Module, a Response or a
 * URL, where the files beside this one cannot be fetched (a page opened from
 * disk, a bundle).
 */
export async function loadSegue(options = {}) {
  if (typeof options !== 'object' || options === null) throw typeError('the options must be an object');
  const { simd, wasm = {} } = options;
  if (simd !== undefined && typeof simd !== 'boolean') throw typeError('options.simd must be true, false or left out');
  const simdSource = wasm.simd ?? new URL('./segue-simd.wasm', import.meta.url);
  const scalarSource = wasm.scalar ?? new URL('./segue.wasm', import.meta.url);
  if (simd !== false) {
    const module = await simdModule(simdSource);
    if (module) return new Segue(module, true);
    if (simd === true) throw new Error(`${PREFIX}this engine does not take WebAssembly SIMD`);
  }
  return new Segue(await compile(scalarSource), false);
}
