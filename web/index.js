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

// The hosts' longest transition, in seconds.
const MAX_DURATION = 3600;
const DEFAULT_INSTANCES = 16;
const MAX_INSTANCES = 64;
const WASM_MAGIC = [0x00, 0x61, 0x73, 0x6d];

// A source's bytes and a name for it in errors. Strings and URLs are
// resolved against this file's own URL, not the page's.
async function bytesOf(source) {
  if (source instanceof ArrayBuffer) return { bytes: new Uint8Array(source), name: 'the bytes given' };
  if (ArrayBuffer.isView(source)) return { bytes: new Uint8Array(source.buffer, source.byteOffset, source.byteLength), name: 'the bytes given' };
  if (typeof Response === 'function' && source instanceof Response)
    return { bytes: new Uint8Array(await source.arrayBuffer()), name: source.url || 'the Response given' };
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  let response;
  try {
    response = await fetch(url);
  } catch (error) {
    throw new Error(`${PREFIX}cannot fetch ${url}: ${error.message}`);
  }
  if (!response.ok) throw new Error(`${PREFIX}cannot fetch ${url}: HTTP ${response.status}`);
  return { bytes: new Uint8Array(await response.arrayBuffer()), name: String(url), type: response.headers.get('content-type') };
}

// Bytes that are no WebAssembly module at all (an HTML page served in the
// module's place, a file cut short) are an error naming where they came
// from, never a reason to try the other module.
function checkMagic({ bytes, name, type }) {
  if (bytes.length >= 8 && WASM_MAGIC.every((b, i) => bytes[i] === b)) return;
  const what = type ? ` (${type})` : '';
  const looksLikeText = bytes.length > 0 && bytes[0] === 0x3c;  // "<"
  throw new TypeError(`${PREFIX}${name}${what} is not a WebAssembly module${looksLikeText ? ': it holds a page or text, not a .wasm file' : ''}`);
}

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  const loaded = await bytesOf(source);
  checkMagic(loaded);
  return WebAssembly.compile(loaded.bytes);
}

// Whether the engine takes the SIMD module, checked on its bytes.
async function simdModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  const loaded = await bytesOf(source);
  checkMagic(loaded);
  return WebAssembly.validate(loaded.bytes) ? WebAssembly.compile(loaded.bytes) : null;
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

/**
 * A frame of packed I420 planes over `bytes` (new ones when not given): luma
 * rows of `width` bytes, then two chroma planes of (height + 1) >> 1 rows of
 * (width + 1) >> 1 bytes, one after the other, as in a Y4M frame and in
 * every host of segue.
 */
export function packedFrame(width, height, bytes) {
  const cw = chromaWidth(width);
  const luma = width * height;
  const chroma = cw * chromaRows(height);
  const planes = bytes ?? new Uint8Array(luma + 2 * chroma);
  if (planes.length < luma + 2 * chroma) throw rangeError(`${planes.length} bytes hold no ${width}x${height} I420 frame`);
  return {
    width, height, pitchY: width, pitchUV: cw,
    y: planes.subarray(0, luma), u: planes.subarray(luma, luma + chroma), v: planes.subarray(luma + chroma, luma + 2 * chroma),
  };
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

// Durations and positions are in seconds; a duration past the hosts'
// longest (an hour) is refused, as one given in milliseconds by mistake
// would otherwise show A and then cut to B.
function checkTiming(timing) {
  if (typeof timing !== 'object' || timing === null) throw typeError('the timing must be an object { duration, position } in seconds');
  const { duration, position } = timing;
  if (typeof duration !== 'number') throw typeError(`duration must be a number of seconds, not ${typeof duration}`);
  if (typeof position !== 'number') throw typeError(`position must be a number of seconds, not ${typeof position}`);
  if (!Number.isFinite(duration) || !(duration > 0)) throw rangeError(`duration must be finite and above 0 seconds, not ${duration}`);
  if (duration > MAX_DURATION)
    throw rangeError(`duration ${duration} is over ${MAX_DURATION} seconds, the longest the hosts take: durations and positions are in seconds, not milliseconds`);
  if (!(position >= 0 && position <= duration)) throw rangeError(`position must lie from 0 to the duration ${duration} seconds, not ${position}`);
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

// The visible samples of a plane at `from` in the module's memory copied to
// one of the same pitch at `to`.
function copyVisible(heap, from, to, pitch, rowBytes, rows) {
  if (rowBytes === pitch) {
    heap.copyWithin(to, from, from + pitch * rows);
    return;
  }
  for (let r = 0; r < rows; ++r) heap.copyWithin(to + r * pitch, from + r * pitch, from + r * pitch + rowBytes);
}

// The module instances that a Segue's passes run on. A pass's whole state
// is its instance's memory (the module's only other mutable global, its
// stack pointer, is back at its start between calls), so a pass can leave
// its instance as a copy of that memory and come back on another one. Up to
// `limit` instances stay live, the least recently used given to the pass
// that needs one: an editor may hold a pass per cut, and engines allow a
// process only so many WebAssembly memories.
class Instances {
  #module;
  #limit;
  #live = [];  // slots { instance, owner }, least recently used first
  #pristine;   // a fresh instance's memory, after its constructors ran

  constructor(module, limit, first) {
    this.#module = module;
    this.#limit = limit;
    this.#pristine = new Uint8Array(first.exports.memory.buffer.slice(0));
    this.#live.push({ instance: first, owner: null });
  }

  // The slot `owner` renders in, its state restored there if it had left it.
  acquire(owner, state) {
    let slot = this.#live.find((s) => s.owner === owner);
    if (slot) {
      this.#live.splice(this.#live.indexOf(slot), 1);
      this.#live.push(slot);
      return slot;
    }
    slot = this.#live.find((s) => s.owner === null);
    if (!slot && this.#live.length < this.#limit) {
      try {
        slot = { instance: instantiate(this.#module), owner: null, fresh: true };
      } catch (error) {
        // The engine's own limit on memories came first: share those there are.
        if (this.#live.length === 0) {
          throw rangeError(`no module instance can be made (${error.message}); close passes that are done, or load with a lower options.instances`);
        }
      }
    }
    if (slot) {
      const at = this.#live.indexOf(slot);
      if (at >= 0) this.#live.splice(at, 1);
    } else {
      slot = this.#live.shift();
      slot.owner.park();
      slot.fresh = false;
    }
    if (state) restore(slot.instance.exports.memory, state);
    else if (!slot.fresh) restore(slot.instance.exports.memory, { parts: [[0, this.#pristine]], size: this.#pristine.length });
    slot.fresh = false;
    slot.owner = owner;
    this.#live.push(slot);
    return slot;
  }

  // `owner`'s instance stopped in a trap: it is not used again.
  drop(owner) {
    const slot = this.#live.find((s) => s.owner === owner);
    if (slot) this.#live.splice(this.#live.indexOf(slot), 1);
  }

  // `owner` is done: its instance is free for the next pass, whose state is
  // then reset to a fresh one.
  release(owner) {
    const slot = this.#live.find((s) => s.owner === owner);
    if (slot) slot.owner = null;
  }
}

// Memory bytes: `parts` [offset, bytes] laid into a memory of at least
// `size` bytes, zeros elsewhere.
function restore(memory, { parts, size }) {
  const page = 65536;
  if (memory.buffer.byteLength < size) memory.grow(Math.ceil((size - memory.buffer.byteLength) / page));
  const heap = new Uint8Array(memory.buffer);
  let at = 0;
  for (const [offset, bytes] of parts) {
    heap.fill(0, at, offset);
    heap.set(bytes, offset);
    at = offset + bytes.length;
  }
  heap.fill(0, at);
}

class Pass {
  #instances;
  #proc;
  #slot = null;
  #parked = null;  // the state while the pass has no instance
  #records = 0;
  #frames = 0;
  #framesBytes = 0;
  #geometry = '';
  #queue = Promise.resolve();
  #closed = false;    // no new calls
  #released = false;  // the calls made before close() have finished
  #pool = [];
  #poolKey = '';
  #blank = null;
  #rgb = [];

  constructor(instances, proc) {
    this.#instances = instances;
    this.#proc = proc;
  }

  // The instance this pass renders in, with its state.
  #exports() {
    this.#slot = this.#instances.acquire(this, this.#parked);
    this.#parked = null;
    return this.#slot.instance.exports;
  }

  // Called by Instances: this pass leaves its instance. Its frames' bytes are
  // rewritten by every render, so only the rest of the memory is kept.
  park() {
    const memory = this.#slot.instance.exports.memory;
    const size = memory.buffer.byteLength;
    const parts = [];
    if (this.#frames !== 0) {
      parts.push([0, new Uint8Array(memory.buffer.slice(0, this.#frames))]);
      const end = this.#frames + this.#framesBytes;
      parts.push([end, new Uint8Array(memory.buffer.slice(end, size))]);
    } else {
      parts.push([0, new Uint8Array(memory.buffer.slice(0, size))]);
    }
    this.#parked = { parts, size };
    this.#slot = null;
  }

  #malloc(exports, bytes) {
    const address = exports.malloc(bytes) >>> 0;
    if (address === 0) throw rangeError(`${bytes} bytes do not fit in the module's memory`);
    return address;
  }

  // Room for the three frames at the destination's geometry, kept while the
  // geometry stays.
  #framesFor(exports, g) {
    const key = `${g.width}x${g.height}/${g.pitchY}/${g.pitchUV}`;
    if (key !== this.#geometry) {
      if (this.#frames !== 0) exports.free(this.#frames);
      this.#frames = 0;
      this.#geometry = '';
      const bytes = 3 * (g.lumaBytes + 2 * g.chromaBytes);
      if (bytes > 0x7fff0000) throw rangeError(`frames of ${g.width}x${g.height} do not fit in the module's memory`);
      this.#frames = this.#malloc(exports, bytes);
      this.#framesBytes = bytes;
      this.#geometry = key;
    }
    return this.#frames;
  }

  #writeFrame(memory, address, planes, g) {
    const words = new Int32Array(memory.buffer, address, FRAME_BYTES / 4);
    words.set([0, planes, planes + g.lumaBytes, planes + g.lumaBytes + g.chromaBytes, 0, g.width, g.height, g.pitchY, g.pitchUV]);
  }

  /**
   * Renders one frame of the pass into dst's planes and returns the position
   * the plug-in stores (the eased one for h_random_line, v_random_line and
   * drop_bounce). Duration and position are in seconds.
   */
  render(dst, a, b, timing) {
    if (this.#closed) throw typeError('this pass is closed');
    const { out, g, position } = this.#renderInModule(dst, a, b, timing);
    dst.y.set(out.subarray(0, g.lumaBytes));
    dst.u.set(out.subarray(g.lumaBytes, g.lumaBytes + g.chromaBytes));
    dst.v.set(out.subarray(g.lumaBytes + g.chromaBytes));
    return position;
  }

  // Renders into the module's memory: the output frame's planes there, as a
  // view that is valid until the next call of any pass.
  #renderInModule(dst, a, b, timing) {
    if (this.#released) throw typeError('this pass is closed');
    const g = checkFrame(dst, 'dst');
    const frames = [checkFrame(a, 'a'), checkFrame(b, 'b')];
    for (const [f, name] of [[frames[0], 'a'], [frames[1], 'b']]) {
      if (f.width !== g.width || f.height !== g.height)
        throw rangeError(`${name} is ${f.width}x${f.height}, dst ${g.width}x${g.height}: the frames must be of one size`);
    }
    const { duration, position } = checkTiming(timing);

    const exports = this.#exports();
    const memory = exports.memory;
    if (this.#records === 0) this.#records = this.#malloc(exports, PARAMS_BYTES + 3 * FRAME_BYTES);
    const base = this.#framesFor(exports, g);
    const frameBytes = g.lumaBytes + 2 * g.chromaBytes;
    const heap = new Uint8Array(memory.buffer);
    const cw = chromaWidth(g.width);
    const ch = chromaRows(g.height);
    const sources = [dst, a, b];
    const geometries = [g, frames[0], frames[1]];
    // As in every host, the output starts as A: the interface does not
    // promise that a render call writes every sample. The plug-in's own
    // transitions write every visible sample, and only the wave its rows'
    // padding, so where the pitches are dst's padding, dst's old bytes go in
    // first (where they may stay) and A's samples over them.
    const padded = g.pitchY !== g.width || g.pitchUV !== cw;
    for (let i = padded ? 0 : 1; i < 3; ++i) {
      const planes = base + i * frameBytes;
      const f = sources[i];
      const fg = geometries[i];
      layOut(heap.subarray(planes, planes + g.lumaBytes), f.y, fg.pitchY, g.pitchY, g.width, g.height);
      const u = planes + g.lumaBytes;
      const v = u + g.chromaBytes;
      layOut(heap.subarray(u, u + g.chromaBytes), f.u, fg.pitchUV, g.pitchUV, cw, ch);
      layOut(heap.subarray(v, v + g.chromaBytes), f.v, fg.pitchUV, g.pitchUV, cw, ch);
    }
    const aPlanes = base + frameBytes;
    copyVisible(heap, aPlanes, base, g.pitchY, g.width, g.height);
    copyVisible(heap, aPlanes + g.lumaBytes, base + g.lumaBytes, g.pitchUV, cw, ch);
    copyVisible(heap, aPlanes + g.lumaBytes + g.chromaBytes, base + g.lumaBytes + g.chromaBytes, g.pitchUV, cw, ch);
    const params = this.#records;
    const records = params + PARAMS_BYTES;
    new Uint8Array(memory.buffer, params, PARAMS_BYTES).fill(0);
    const view = new DataView(memory.buffer);
    view.setFloat64(params + PARAMS_DURATION, duration, true);
    view.setFloat64(params + PARAMS_POSITION, position, true);
    for (let i = 0; i < 3; ++i) this.#writeFrame(memory, records + i * FRAME_BYTES, base + i * frameBytes, g);

    try {
      exports.__indirect_function_table.get(this.#proc)(records, records + FRAME_BYTES, records + 2 * FRAME_BYTES, params);
    } catch (error) {
      // A trap or an abort leaves the instance in no known state: it is
      // dropped with the pass.
      this.#closed = true;
      this.#released = true;
      this.#slot = null;
      this.#instances.drop(this);
      throw error;
    }

    return {
      out: new Uint8Array(memory.buffer, base, frameBytes), g,
      position: new DataView(memory.buffer).getFloat64(params + PARAMS_POSITION, true),
    };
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

  // Room for RGB frames' bytes while they are converted, kept for the next.
  #rgbBuffers = {
    take: (bytes) => {
      const i = this.#rgb.findIndex((buffer) => buffer.length === bytes);
      return i >= 0 ? this.#rgb.splice(i, 1)[0] : new Uint8Array(bytes);
    },
    give: (buffer) => {
      if (this.#rgb.length < 2) this.#rgb.push(buffer);
    },
  };

  /**
   * Renders one frame from two VideoFrames of one size (read as I420; RGB
   * frames converted) into a new I420 VideoFrame at `timestamp` (default:
   * A's). Duration and position are in seconds. Calls on one pass render in
   * the order they were made.
   */
  renderVideoFrame(aFrame, bFrame, timing) {
    if (this.#closed) return Promise.reject(typeError('this pass is closed'));
    if (typeof VideoFrame !== 'function') return Promise.reject(typeError('VideoFrame is not available here (WebCodecs)'));
    if (!(aFrame instanceof VideoFrame) || !(bFrame instanceof VideoFrame))
      return Promise.reject(typeError('renderVideoFrame takes two VideoFrames'));
    // A closed VideoFrame has no format and no size left.
    for (const [frame, name] of [[aFrame, 'A'], [bFrame, 'B']]) {
      if (frame.format === null || frame.codedWidth === 0)
        return Promise.reject(typeError(`VideoFrame ${name} is closed: it has no picture left to read`));
    }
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
    // the renders keep their order, and the caller may close them.
    // Both read into buffers of the pass's pool, and the new frame made
    // straight from the module's memory (a VideoFrame copies its data), so
    // that a frame costs the render and three copies, not three new frames.
    const inputs = Promise.all([readI420(aFrame, this.#take(width, height), this.#rgbBuffers),
      readI420(bFrame, this.#take(width, height), this.#rgbBuffers)]);
    const result = this.#queue.then(async () => {
      const [a, b] = await inputs;
      try {
        // The new frame's planes, packed: with no padding in the pitches
        // the render starts from A alone, so their old bytes are never read.
        if (!this.#blank || this.#blank.width !== width || this.#blank.height !== height) this.#blank = emptyI420(width, height);
        const { out } = this.#renderInModule(this.#blank, a, b, checked);
        const init = { format: 'I420', codedWidth: width, codedHeight: height, timestamp, layout: this.#blank.layout, ...shown };
        if (RGB_FORMATS.has(aFrame.format ?? '')) init.colorSpace = BT709_LIMITED;
        else if (colorSpace) init.colorSpace = colorSpace;
        return new VideoFrame(out, init);
      } finally {
        this.#give(a);
        this.#give(b);
      }
    });
    this.#queue = result.catch(() => {});
    return result;
  }

  /**
   * Ends the pass: calls made before it still finish, later ones throw, and
   * its module instance then goes to the next pass.
   */
  close() {
    if (this.#closed) return;
    this.#closed = true;
    this.#queue.then(() => {
      if (this.#released) return;
      this.#released = true;
      this.#parked = null;
      this.#instances.release(this);
    });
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

// RGB VideoFrames (from a canvas, an ImageBitmap or RGB bytes): 4 bytes a
// pixel, the alpha or padding byte ignored.
const RGB_FORMATS = new Map([['RGBA', [0, 1, 2]], ['RGBX', [0, 1, 2]], ['BGRA', [2, 1, 0]], ['BGRX', [2, 1, 0]]]);
const BT709_LIMITED = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };

// BT.709 in limited range, as the command line converts an RGB still: the
// samples taken as they are (no linear light), luma
//   Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B)
// for every pixel, and chroma from the mean R, G and B of each 2x2 block
// (of the pixels there are at odd sides)
//   U = 128 + 224/255 (B - Y') / 1.8556,  V = 128 + 224/255 (R - Y') / 1.5748
// with Y' = 0.2126 R + 0.7152 G + 0.0722 B of those means; each rounded to
// the nearest, halves up. `rgb` holds `width` x `height` pixels of 4 bytes,
// red, green and blue at `order`.
export function rgbToI420(rgb, width, height, order, out) {
  if (!(rgb instanceof Uint8Array) && !(rgb instanceof Uint8ClampedArray)) throw typeError('the RGB pixels must be a Uint8Array');
  const g = checkFrame(out, 'out');
  if (g.width !== width || g.height !== height) throw rangeError(`out is ${g.width}x${g.height}, the pixels ${width}x${height}`);
  if (rgb.length < 4 * width * height) throw rangeError(`${rgb.length} bytes hold fewer than ${width}x${height} pixels of 4 bytes`);
  if (!Array.isArray(order) || order.length !== 3 || !order.every((i) => i === 0 || i === 1 || i === 2))
    throw typeError('order must be where red, green and blue lie in a pixel, such as [0, 1, 2]');
  const [ri, gi, bi] = order;
  const kr = 0.2126;
  const kb = 0.0722;
  const kg = 1 - kr - kb;
  const ys = 219 / 255;
  const us = 224 / 255 / (2 * (1 - kb));
  const vs = 224 / 255 / (2 * (1 - kr));
  const cw = chromaWidth(width);
  const { y, u, v } = out;
  for (let row = 0; row < height; ++row) {
    let p = 4 * row * width;
    const line = row * out.pitchY;
    for (let x = 0; x < width; ++x, p += 4)
      y[line + x] = Math.floor(16.5 + ys * (kr * rgb[p + ri] + kg * rgb[p + gi] + kb * rgb[p + bi]));
  }
  for (let cy = 0; 2 * cy < height; ++cy) {
    const rows = 2 * cy + 1 < height ? 2 : 1;
    const top = 8 * cy * width;
    const next = top + 4 * width * (rows - 1);
    const line = cy * out.pitchUV;
    for (let cx = 0; cx < cw; ++cx) {
      const p = 8 * cx;
      const q = 2 * cx + 1 < width ? p + 4 : p;
      let r, g, b;
      if (rows === 2) {
        r = rgb[top + p + ri] + rgb[top + q + ri] + rgb[next + p + ri] + rgb[next + q + ri];
        g = rgb[top + p + gi] + rgb[top + q + gi] + rgb[next + p + gi] + rgb[next + q + gi];
        b = rgb[top + p + bi] + rgb[top + q + bi] + rgb[next + p + bi] + rgb[next + q + bi];
      } else {
        r = rgb[top + p + ri] + rgb[top + q + ri];
        g = rgb[top + p + gi] + rgb[top + q + gi];
        b = rgb[top + p + bi] + rgb[top + q + bi];
      }
      // Sums over 4 (or 2) pixels, a lone column's pixel counted twice.
      const scale = rows === 2 ? 0.25 : 0.5;
      r *= scale;
      g *= scale;
      b *= scale;
      const luma = kr * r + kg * g + kb * b;
      u[line + cx] = Math.floor(128.5 + us * (b - luma));
      v[line + cx] = Math.floor(128.5 + vs * (r - luma));
    }
  }
  return out;
}

// A VideoFrame's visible picture as packed I420: I420 and I420A as they are
// (alpha dropped), NV12 with its chroma pairs parted, RGB by rgbToI420,
// other formats as the browser converts them.
async function readI420(frame, out, rgbBuffers) {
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
  const order = RGB_FORMATS.get(format);
  if (order) {
    const rgb = rgbBuffers.take(4 * width * height);
    try {
      await frame.copyTo(rgb, { layout: [{ offset: 0, stride: 4 * width }] });
      return rgbToI420(rgb, width, height, order, out);
    } finally {
      rgbBuffers.give(rgb);
    }
  }
  try {
    await frame.copyTo(out.buffer, { layout: out.layout, format: 'I420' });
  } catch (error) {
    throw typeError(`a VideoFrame of format ${format} cannot be read as I420 here (${error.message})`);
  }
  return out;
}

class Segue {
  #instances;
  #transitions;

  constructor(module, simd, limit) {
    /** Whether the SIMD module was loaded. */
    this.simd = simd;
    const first = instantiate(module);
    const { exports } = first;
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
        proc: new DataView(exports.memory.buffer).getUint32(info + INFO_RENDER, true),
      }));
    }
    this.#transitions = Object.freeze(transitions.map(({ index, name, id }) => Object.freeze({ index, name, id })));
    this.#procs = transitions.map((t) => t.proc);
    this.#instances = new Instances(module, limit, first);
  }

  #procs;

  /** [{ index, name, id }] in the plug-in's table order. */
  get transitions() {
    return this.#transitions;
  }

  /**
   * Begins a pass through a transition, given by name or index. Its random
   * lines start as on a fresh thread, whichever module instance it runs on.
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
    return new Pass(this.#instances, this.#procs[entry.index]);
  }
}

/**
 * Loads the plug-in: the SIMD module where the engine validates it, else the
 * scalar one. options.simd: true or false to insist on one; options.wasm:
 * { simd, scalar } as bytes, a compiled WebAssembly.Module, a Response or a
 * URL (a relative one resolved against this file's URL, not the page's),
 * where the files beside this one cannot be fetched (a page opened from
 * disk, a bundle). options.instances: how many module instances the passes
 * share (1 to 64, default 16).
 */
export async function loadSegue(options = {}) {
  if (typeof options !== 'object' || options === null) throw typeError('the options must be an object');
  const { simd, wasm = {}, instances = DEFAULT_INSTANCES } = options;
  if (simd !== undefined && typeof simd !== 'boolean') throw typeError('options.simd must be true, false or left out');
  if (typeof wasm !== 'object' || wasm === null) throw typeError('options.wasm must be an object { simd, scalar }');
  if (!Number.isInteger(instances) || instances < 1 || instances > MAX_INSTANCES)
    throw rangeError(`options.instances must be a whole number from 1 to ${MAX_INSTANCES}, not ${instances}`);
  const simdSource = wasm.simd ?? new URL('./segue-simd.wasm', import.meta.url);
  const scalarSource = wasm.scalar ?? new URL('./segue.wasm', import.meta.url);
  if (simd !== false) {
    const module = await simdModule(simdSource);
    if (module) return new Segue(module, true, instances);
    if (simd === true) throw new Error(`${PREFIX}this engine does not take WebAssembly SIMD`);
  }
  return new Segue(await compile(scalarSource), false, instances);
}
