// The studio page of `segue demo`: the user's own clips joined in the
// browser as `segue join` joins them. It follows segue-wasm's loader in one
// module script (so loadSegue is in scope), after mediabunny's browser build
// (the global Mediabunny), which demuxes and muxes around WebCodecs. The
// modules are base64 blocks of the page, which therefore works opened
// straight from disk and fetches nothing.
//
// The edit is join's: the first clip's upright size (even sides) and frame
// rate; clip k lasts L(k) frames, round(its video's length × fps), and
// starts at S(k), S(0) = 0, S(k + 1) = S(k) + L(k) − N(k), where cut k has
// N(k) = round(duration × fps) frames (at least 2); frame i of cut k is
// rendered from clip k's frame L(k) − N(k) + i and clip k + 1's frame i at
// position duration × i / (N(k) − 1), each cut on a fresh pass (as join's
// fresh render threads). A clip's frame at t seconds is the last one shown
// at or before t (within a microsecond); other sizes are fitted inside,
// centred on black. The sound takes the rate and channels of the first clip
// that has any and crosses each cut's overlap on join's equal-power curve.
//
// For tests and scripts, window.segueStudio offers load(files), setCut(i,
// { transition, duration }), frameHashes() (the SHA-256 of each output
// frame's packed I420 bytes, before encoding) and exportEdit({ format }),
// and the body's data-studio turns "ready" once the page can take clips.

const MB = globalThis.Mediabunny;
// join's own limits and defaults.
const MAX_TRANSITION_SECONDS = 3600;
const MAX_TRANSITION_FRAMES = 100000;
const FRAME_TIME_TOLERANCE = 1e-6;
const DEFAULT_TRANSITION = 'fade';
const DEFAULT_DURATION = 1;
const MAX_CHANNELS = 8;
const AUDIO_BLOCK = 4096;

function studioBytes(id) {
  const text = atob(document.getElementById(id).textContent.replace(/\s+/g, ''));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// ---- Time line arithmetic, as the command line's ----

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

// A frame rate as a fraction: the common NTSC rates as n × 1000 / 1001,
// whole rates as they are, others to a thousandth.
function rateFraction(rate) {
  const whole = Math.round(rate);
  if (Math.abs(rate - whole) < 1e-3 * rate) return { num: whole, den: 1 };
  const ntsc = Math.round((rate * 1001) / 1000);
  if (Math.abs(rate - (ntsc * 1000) / 1001) < 1e-4 * rate) return { num: ntsc * 1000, den: 1001 };
  const num = Math.round(rate * 1000);
  const g = gcd(num, 1000);
  return { num: num / g, den: 1000 / g };
}

function frameTime(frame, fps) {
  return (frame * fps.den) / fps.num;
}

function clipFrameCount(seconds, fps) {
  return Math.floor((seconds * fps.num) / fps.den + 0.5);
}

function transitionFrames(duration, fps) {
  const frames = Math.floor(duration * (fps.num / fps.den) + 0.5);
  if (!(frames <= MAX_TRANSITION_FRAMES)) throw new RangeError(`a transition of ${duration} s would have more than ${MAX_TRANSITION_FRAMES} frames`);
  return frames < 2 ? 2 : frames;
}

function framePosition(duration, index, count) {
  const position = (duration * index) / (count - 1);
  return position > duration ? duration : position;
}

// round(frame × rate / fps), halves away from zero: the first sample at or
// after the frame's start.
function sampleAtFrame(frame, rate, fps) {
  const n = frame * rate * fps.den;
  return Math.floor((2 * n + fps.num) / (2 * fps.num));
}

// Gains of the outgoing and incoming sound at sample `index` of a
// cross-fade of `count`, at the sample's middle, as 32-bit floats.
function crossfadeGains(index, count) {
  const t = (index + 0.5) / count;
  const quarter = 1.5707963267948966;
  return [Math.fround(Math.cos(t * quarter)), Math.fround(Math.sin(t * quarter))];
}

function secondsText(seconds) {
  return `${Number(seconds.toPrecision(3))} s`;
}

// The plan of an edit, or an Error naming the clip that is too short.
function planEdit(clips, cuts, fps) {
  if (clips.length < 2) throw new RangeError('an edit needs at least two clips');
  const n = cuts.map((cut) => transitionFrames(cut.duration, fps));
  const starts = [];
  let start = 0;
  for (let k = 0; k < clips.length; ++k) {
    const before = k > 0 ? n[k - 1] : 0;
    const after = k < cuts.length ? n[k] : 0;
    const frames = clips[k].frames;
    if (frames < before + after) {
      const two = before > 0 && after > 0;
      throw new RangeError(`${clips[k].name} lasts ${secondsText(frameTime(frames, fps))} (${frames} frames) but its ` +
        `${two ? 'two transitions need' : 'transition needs'} ${secondsText(frameTime(before + after, fps))} (${before + after} frames)`);
    }
    starts.push(start);
    start += frames - after;
  }
  const last = clips.length - 1;
  return { fps, n, starts, total: starts[last] + clips[last].frames };
}

// ---- Pictures ----

function i420Size(width, height) {
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  return { luma: width * height, chroma: cw * ch, cw, ch, bytes: width * height + 2 * cw * ch };
}

function i420Frame(width, height, bytes) {
  const s = i420Size(width, height);
  bytes = bytes ?? new Uint8Array(s.bytes);
  return {
    width, height, pitchY: width, pitchUV: s.cw, bytes,
    y: bytes.subarray(0, s.luma), u: bytes.subarray(s.luma, s.luma + s.chroma), v: bytes.subarray(s.luma + s.chroma, s.bytes),
  };
}

function blackFrame(width, height) {
  const frame = i420Frame(width, height);
  frame.y.fill(16);
  frame.u.fill(128);
  frame.v.fill(128);
  return frame;
}

// A decoded sample's visible picture as packed I420 (limited range):
// I420 and I420A as they are, NV12 with its chroma pairs parted.
async function sampleI420(sample) {
  const { width, height } = sample.visibleRect;
  const s = i420Size(width, height);
  const format = sample.format;
  let frame;
  if (format === 'I420' || format === 'I420A') {
    const layout = [{ offset: 0, stride: width }, { offset: s.luma, stride: s.cw }, { offset: s.luma + s.chroma, stride: s.cw }];
    let buffer = new Uint8Array(s.bytes + (format === 'I420A' ? s.luma : 0));
    if (format === 'I420A') layout.push({ offset: s.bytes, stride: width });
    await sample.copyTo(buffer, { layout });
    frame = i420Frame(width, height, format === 'I420A' ? buffer.slice(0, s.bytes) : buffer);
  } else if (format === 'NV12') {
    const buffer = new Uint8Array(s.luma + 2 * s.chroma);
    await sample.copyTo(buffer, { layout: [{ offset: 0, stride: width }, { offset: s.luma, stride: 2 * s.cw }] });
    frame = i420Frame(width, height);
    frame.y.set(buffer.subarray(0, s.luma));
    const uv = buffer.subarray(s.luma);
    for (let i = 0; i < s.chroma; ++i) {
      frame.u[i] = uv[2 * i];
      frame.v[i] = uv[2 * i + 1];
    }
  } else {
    throw new TypeError(`decoded frames of format ${format} are not 8-bit 4:2:0 video, which the studio takes`);
  }
  if (sample.colorSpace?.fullRange) {
    for (let i = 0; i < s.luma; ++i) frame.y[i] = Math.round(16 + (frame.y[i] * 219) / 255);
    for (const plane of [frame.u, frame.v])
      for (let i = 0; i < s.chroma; ++i) plane[i] = Math.round(128 + ((plane[i] - 128) * 224) / 255);
  }
  return frame;
}

// A plane turned by 90, 180 or 270 degrees clockwise.
function rotatePlane(source, width, height, degrees) {
  const wide = degrees === 180 ? width : height;
  const target = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let tx = x;
      let ty = y;
      if (degrees === 90) {
        tx = height - 1 - y;
        ty = x;
      } else if (degrees === 180) {
        tx = width - 1 - x;
        ty = height - 1 - y;
      } else {
        tx = y;
        ty = width - 1 - x;
      }
      target[ty * wide + tx] = source[y * width + x];
    }
  }
  return target;
}

function rotateFrame(frame, degrees) {
  if (!degrees) return frame;
  const turned = degrees === 180 ? frame : { width: frame.height, height: frame.width };
  const out = i420Frame(turned.width, turned.height);
  out.y.set(rotatePlane(frame.y, frame.width, frame.height, degrees));
  const cw = (frame.width + 1) >> 1;
  const ch = (frame.height + 1) >> 1;
  // Odd sides: the turned chroma planes are those of the turned size.
  const u = rotatePlane(frame.u, cw, ch, degrees);
  const v = rotatePlane(frame.v, cw, ch, degrees);
  out.u.set(u.subarray(0, out.u.length));
  out.v.set(v.subarray(0, out.v.length));
  return out;
}

// Keys' cubic (a = −0.5), widened when shrinking so that every source
// sample counts.
function cubic(x) {
  x = Math.abs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

function scaleWeights(sourceSize, targetSize) {
  const scale = sourceSize / targetSize;
  const width = Math.max(1, scale);
  const taps = [];
  for (let i = 0; i < targetSize; ++i) {
    const centre = (i + 0.5) * scale - 0.5;
    const first = Math.floor(centre - 2 * width) + 1;
    const last = Math.floor(centre + 2 * width);
    const index = [];
    const weight = [];
    let sum = 0;
    for (let j = first; j <= last; ++j) {
      const w = cubic((j - centre) / width);
      if (w === 0) continue;
      index.push(Math.min(sourceSize - 1, Math.max(0, j)));
      weight.push(w);
      sum += w;
    }
    taps.push({ index, weight: weight.map((w) => w / sum) });
  }
  return taps;
}

// A plane of sw × sh into a tw × th rectangle of `target` (rows `pitch`
// apart) at (x, y).
function scalePlane(source, sw, sh, target, pitch, x, y, tw, th) {
  const across = scaleWeights(sw, tw);
  const down = scaleWeights(sh, th);
  const rows = new Float32Array(tw * sh);
  for (let r = 0; r < sh; ++r) {
    for (let c = 0; c < tw; ++c) {
      const { index, weight } = across[c];
      let sum = 0;
      for (let k = 0; k < index.length; ++k) sum += weight[k] * source[r * sw + index[k]];
      rows[r * tw + c] = sum;
    }
  }
  for (let r = 0; r < th; ++r) {
    const { index, weight } = down[r];
    for (let c = 0; c < tw; ++c) {
      let sum = 0;
      for (let k = 0; k < index.length; ++k) sum += weight[k] * rows[index[k] * tw + c];
      target[(y + r) * pitch + x + c] = Math.min(255, Math.max(0, Math.round(sum)));
    }
  }
}

// Where a picture of display aspect `aspect` lies fitted inside the output,
// as the command line fits it: a whole side within rounding of it, else
// even sides, centred on even offsets.
function fitInside(displayWidth, height, outWidth, outHeight, outAspect) {
  const outDisplayWidth = outWidth * outAspect;
  const scale = Math.min(outDisplayWidth / displayWidth, outHeight / height);
  const side = (exact, whole) => {
    const slack = Math.max(2, whole * 0.005);
    if (exact >= whole - slack) return whole;
    return Math.max(2, Math.min(2 * Math.round(exact / 2), whole));
  };
  const width = side((displayWidth * scale) / outAspect, outWidth);
  const fittedHeight = side(height * scale, outHeight);
  return { x: ((outWidth - width) / 2) & ~1, y: ((outHeight - fittedHeight) / 2) & ~1, width, height: fittedHeight };
}

// ---- Clips ----

async function openClip(file) {
  const name = file.name ?? 'a clip';
  const input = new MB.Input({ source: new MB.BlobSource(file), formats: MB.ALL_FORMATS });
  let video;
  try {
    video = await input.getPrimaryVideoTrack();
  } catch (error) {
    throw new Error(`cannot read ${name}: ${error.message}`);
  }
  if (!video) throw new Error(`${name} has no video track`);
  if (!(await video.canDecode())) throw new Error(`${name}: this browser cannot decode its video (${await video.getCodec()})`);
  const first = await video.getFirstTimestamp();
  const end = await video.computeDuration();
  const stats = await video.computePacketStats();
  const duration = end - first;
  if (!(duration > 0) || !(stats.averagePacketRate > 0)) throw new Error(`cannot read ${name}: the file does not say how long it is`);
  const rotation = ((await video.getRotation()) % 360 + 360) % 360;
  const pixelAspect = await video.getPixelAspectRatio();
  const clip = {
    name, file, input, video, first, duration,
    rate: stats.averagePacketRate,
    codedWidth: await video.getCodedWidth(),
    codedHeight: await video.getCodedHeight(),
    rotation,
    sampleAspect: pixelAspect.num / pixelAspect.den,
    sink: new MB.VideoSampleSink(video),
    audio: null,
  };
  const audio = await input.getPrimaryAudioTrack();
  if (audio && (await audio.canDecode())) {
    clip.audio = {
      track: audio,
      sampleRate: await audio.getSampleRate(),
      channels: await audio.getNumberOfChannels(),
      sink: new MB.AudioSampleSink(audio),
    };
  }
  // Upright.
  const turned = rotation === 90 || rotation === 270;
  clip.width = turned ? clip.codedHeight : clip.codedWidth;
  clip.height = turned ? clip.codedWidth : clip.codedHeight;
  if (turned) clip.sampleAspect = 1 / clip.sampleAspect;
  return clip;
}

// A clip's decoded pictures as the edit's frames: rotated, fitted and
// converted where needed.
function pictureOf(clip, edit, decoded) {
  let frame = rotateFrame(decoded, clip.rotation);
  if (frame.width === edit.width && frame.height === edit.height && clip.fit.width === edit.width && clip.fit.height === edit.height)
    return frame;
  const out = blackFrame(edit.width, edit.height);
  const { x, y, width, height } = clip.fit;
  scalePlane(frame.y, frame.width, frame.height, out.y, out.pitchY, x, y, width, height);
  const cw = (frame.width + 1) >> 1;
  const ch = (frame.height + 1) >> 1;
  scalePlane(frame.u, cw, ch, out.u, out.pitchUV, x >> 1, y >> 1, (width + 1) >> 1, (height + 1) >> 1);
  scalePlane(frame.v, cw, ch, out.v, out.pitchUV, x >> 1, y >> 1, (width + 1) >> 1, (height + 1) >> 1);
  return out;
}

// Reads one clip's frames forward by time: frameAt(t) is the last frame
// shown at or before t seconds into the clip.
class FrameReader {
  #clip;
  #edit;
  #samples;
  #current = null;
  #next = null;
  #ended = false;
  #picture = null;

  constructor(clip, edit, fromSeconds = 0) {
    this.#clip = clip;
    this.#edit = edit;
    this.#samples = clip.sink.samples(clip.first + Math.max(0, fromSeconds));
  }

  async #pull() {
    if (this.#ended) return null;
    const { value, done } = await this.#samples.next();
    if (done) {
      this.#ended = true;
      return null;
    }
    return value;
  }

  #time(sample) {
    return sample.timestamp - this.#clip.first;
  }

  async frameAt(seconds) {
    if (!this.#current) {
      this.#current = await this.#pull();
      if (!this.#current) throw new Error(`${this.#clip.name} has no frame that decodes`);
    }
    for (;;) {
      if (!this.#next) this.#next = await this.#pull();
      if (!this.#next || this.#time(this.#next) > seconds + FRAME_TIME_TOLERANCE) break;
      this.#current.close();
      this.#current = this.#next;
      this.#next = null;
      this.#picture = null;
    }
    if (!this.#picture) this.#picture = pictureOf(this.#clip, this.#edit, await sampleI420(this.#current));
    return this.#picture;
  }

  close() {
    this.#current?.close();
    this.#next?.close();
    this.#samples.return?.();
  }
}

// Reads one clip's sound forward at the edit's rate and channels, from the
// clip's first picture on: sound before it is cut, a late start is led in
// by silence, a clip without sound is silent, other rates are resampled
// (linearly) and other channel counts mapped (mono to all, else by order).
class SoundReader {
  #clip;
  #rate;
  #channels;
  #samples = null;
  #ended = false;
  #buffer = [];     // per source channel, from source sample #start on
  #start = 0;
  #sourceRate = 0;
  #sourceChannels = 0;
  #read = 0;        // output samples given so far

  constructor(clip, rate, channels) {
    this.#clip = clip;
    this.#rate = rate;
    this.#channels = channels;
    if (clip.audio) {
      this.#samples = clip.audio.sink.samples();
      this.#sourceRate = clip.audio.sampleRate;
      this.#sourceChannels = Math.min(clip.audio.channels, MAX_CHANNELS);
      this.#buffer = Array.from({ length: this.#sourceChannels }, () => new Float32Array(0));
    }
  }

  // Appends decoded sound until source sample `index` is there or the
  // sound ends.
  async #fill(index) {
    while (!this.#ended && this.#start + this.#buffer[0].length <= index) {
      const { value: sample, done } = await this.#samples.next();
      if (done) {
        this.#ended = true;
        break;
      }
      const frames = sample.numberOfFrames;
      // Where this block starts, in source samples from the first picture.
      const at = Math.round((sample.timestamp - this.#clip.first) * this.#sourceRate);
      const have = this.#start + this.#buffer[0].length;
      const gap = Math.max(0, at - have);
      const skip = Math.max(0, have - at);
      for (let c = 0; c < this.#sourceChannels; ++c) {
        const plane = new Float32Array(frames);
        sample.copyTo(plane, { planeIndex: Math.min(c, sample.numberOfChannels - 1), format: 'f32-planar' });
        const kept = plane.subarray(Math.min(skip, frames));
        const grown = new Float32Array(this.#buffer[c].length + gap + kept.length);
        grown.set(this.#buffer[c]);
        grown.set(kept, this.#buffer[c].length + gap);
        this.#buffer[c] = grown;
      }
      sample.close();
    }
  }

  #at(c, index) {
    const i = index - this.#start;
    const plane = this.#buffer[c];
    return i >= 0 && i < plane.length ? plane[i] : 0;
  }

  // Fills `count` samples of each channel of `planes`.
  async read(planes, count) {
    if (!this.#samples) {
      for (const plane of planes) plane.fill(0, 0, count);
      this.#read += count;
      return;
    }
    const step = this.#sourceRate / this.#rate;
    const lastIndex = Math.floor((this.#read + count) * step) + 2;
    await this.#fill(lastIndex);
    for (let c = 0; c < this.#channels; ++c) {
      const source = this.#sourceChannels === 1 ? 0 : c;
      const plane = planes[c];
      if (source >= this.#sourceChannels) {
        plane.fill(0, 0, count);
        continue;
      }
      for (let i = 0; i < count; ++i) {
        const s = this.#read + i;
        if (step === 1) {
          plane[i] = this.#at(source, s);
        } else {
          const p = s * step;
          const j = Math.floor(p);
          const f = p - j;
          plane[i] = Math.fround(this.#at(source, j) * (1 - f) + this.#at(source, j + 1) * f);
        }
      }
    }
    this.#read += count;
    // Drop what lies behind.
    const keep = Math.floor(this.#read * step) - 1 - this.#start;
    if (keep > AUDIO_BLOCK * 4) {
      for (let c = 0; c < this.#sourceChannels; ++c) this.#buffer[c] = this.#buffer[c].slice(keep);
      this.#start += keep;
    }
  }

  close() {
    this.#samples?.return?.();
  }
}

// ---- The studio ----

class Studio {
  segue = null;
  clips = [];
  cuts = [];
  #exporting = null;

  get transitions() {
    return this.segue.transitions;
  }

  transitionOf(value) {
    const list = this.segue.transitions;
    const entry = typeof value === 'number' ? list[value] : list.find((t) => t.name === value);
    if (typeof value !== 'number' && typeof value !== 'string') throw new TypeError(`a transition is a name or an index, not ${typeof value}`);
    if (!entry) throw new RangeError(`no transition ${JSON.stringify(value)} (one of ${list.map((t) => t.name).join(', ')})`);
    return entry;
  }

  async load(files) {
    if (!Array.isArray(files) && !(typeof FileList === 'function' && files instanceof FileList))
      throw new TypeError('load takes an array of Files in edit order');
    files = [...files];
    if (files.length < 2) throw new RangeError('an edit needs at least two clips');
    for (const file of files) if (!(file instanceof Blob)) throw new TypeError('load takes Files (or Blobs)');
    const clips = [];
    for (const file of files) clips.push(await openClip(file));
    const old = this.cuts;
    this.clips = clips;
    this.cuts = clips.slice(1).map((_, i) => old[i] ?? { transition: DEFAULT_TRANSITION, duration: DEFAULT_DURATION });
    return this.describe();
  }

  setCut(index, { transition, duration } = {}) {
    if (!Number.isInteger(index) || index < 0 || index >= this.cuts.length)
      throw new RangeError(`no cut ${index} (the edit has ${this.cuts.length}: 0 to ${this.cuts.length - 1})`);
    const cut = { ...this.cuts[index] };
    if (transition !== undefined) cut.transition = this.transitionOf(transition).name;
    if (duration !== undefined) {
      if (typeof duration !== 'number') throw new TypeError(`a duration is a number of seconds, not ${typeof duration}`);
      if (!(duration > 0 && duration <= MAX_TRANSITION_SECONDS))
        throw new RangeError(`a duration is in seconds, above 0 and at most ${MAX_TRANSITION_SECONDS}, not ${duration}`);
      cut.duration = duration;
    }
    this.cuts[index] = cut;
    return cut;
  }

  // The size, rate and plan of the edit as it stands.
  edit() {
    if (this.clips.length < 2) throw new RangeError('load two or more clips first');
    const firstClip = this.clips[0];
    const evenDown = (side) => (side % 2 !== 0 && side > 1 ? side - 1 : side);
    const width = evenDown(firstClip.width);
    const height = evenDown(firstClip.height);
    const fps = rateFraction(firstClip.rate);
    const outAspect = firstClip.sampleAspect;
    for (const clip of this.clips) {
      clip.frames = clipFrameCount(clip.duration, fps);
      clip.fit = fitInside(clip.width * clip.sampleAspect, clip.height, width, height, outAspect);
    }
    const plan = planEdit(this.clips, this.cuts, fps);
    const sound = this.clips.find((clip) => clip.audio);
    return {
      width, height, fps, plan,
      rate: sound ? sound.audio.sampleRate : 0,
      channels: sound ? Math.min(sound.audio.channels, MAX_CHANNELS) : 0,
    };
  }

  describe() {
    const edit = this.edit();
    return {
      width: edit.width, height: edit.height, fps: edit.fps.num / edit.fps.den,
      frames: edit.plan.total, seconds: frameTime(edit.plan.total, edit.fps),
      sampleRate: edit.rate, channels: edit.channels,
      clips: this.clips.map((clip) => ({ name: clip.name, frames: clip.frames, fitted: clip.fit.width !== edit.width || clip.fit.height !== edit.height })),
      cuts: this.cuts.map((cut, i) => ({ ...cut, frames: edit.plan.n[i] })),
    };
  }

  // Every output frame in order, handed to `emit(index, frame)` (awaited);
  // `shouldStop()` is asked before each.
  async render(edit, emit, shouldStop = () => false) {
    const { plan } = edit;
    const last = this.clips.length - 1;
    const readers = this.clips.map((clip) => new FrameReader(clip, edit));
    try {
      for (let k = 0; k <= last; ++k) {
        const first = k === 0 ? 0 : plan.n[k - 1];
        const end = this.clips[k].frames - (k === last ? 0 : plan.n[k]);
        for (let j = first; j < end; ++j) {
          if (shouldStop()) return;
          await emit(plan.starts[k] + j, await readers[k].frameAt(frameTime(j, plan.fps)));
        }
        if (k === last) break;
        const n = plan.n[k];
        const cut = this.cuts[k];
        const outgoing = this.clips[k].frames - n;
        const pass = this.segue.begin(cut.transition);
        try {
          for (let i = 0; i < n; ++i) {
            if (shouldStop()) return;
            const a = await readers[k].frameAt(frameTime(outgoing + i, plan.fps));
            const b = await readers[k + 1].frameAt(frameTime(i, plan.fps));
            // The destination holds a copy of A, as the command line's.
            const dst = i420Frame(edit.width, edit.height, a.bytes.slice());
            pass.render(dst, a, b, { duration: cut.duration, position: framePosition(cut.duration, i, n) });
            await emit(plan.starts[k + 1] + i, dst);
          }
        } finally {
          pass.close();
        }
        readers[k].close();
      }
    } finally {
      for (const reader of readers) reader.close();
    }
  }

  async frameHashes() {
    const edit = this.edit();
    const hashes = [];
    await this.render(edit, async (index, frame) => {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', frame.bytes));
      hashes[index] = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    });
    return hashes;
  }

  // Every output frame's packed I420 bytes, one after another, in base64:
  // for a test that measures how near fitted frames come to others.
  async packedFrames() {
    const edit = this.edit();
    const parts = [];
    await this.render(edit, async (index, frame) => {
      parts[index] = frame.bytes.slice();
    });
    const all = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    let text = '';
    for (let i = 0; i < all.length; i += 0x8000) text += String.fromCharCode(...all.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // Frame i of cut `index`, on a fresh pass, for scrubbing.
  async cutFrame(index, i) {
    const edit = this.edit();
    const { plan } = edit;
    const n = plan.n[index];
    if (!(Number.isInteger(i) && i >= 0 && i < n)) throw new RangeError(`cut ${index} has frames 0 to ${n - 1}, not ${i}`);
    const cut = this.cuts[index];
    const outgoing = this.clips[index].frames - n;
    const at = async (clip, frame) => {
      const reader = new FrameReader(clip, edit, frameTime(frame, plan.fps) - 0.5);
      try {
        return await reader.frameAt(frameTime(frame, plan.fps));
      } finally {
        reader.close();
      }
    };
    const a = await at(this.clips[index], outgoing + i);
    const b = await at(this.clips[index + 1], i);
    const dst = i420Frame(edit.width, edit.height, a.bytes.slice());
    const pass = this.segue.begin(cut.transition);
    try {
      pass.render(dst, a, b, { duration: cut.duration, position: framePosition(cut.duration, i, n) });
    } finally {
      pass.close();
    }
    return { frame: dst, position: framePosition(cut.duration, i, n), frames: n };
  }

  // The whole edit encoded in the page, as a Blob. onProgress(done, total)
  // after each frame.
  async exportEdit({ format = 'mp4', onProgress } = {}) {
    if (format !== 'mp4' && format !== 'webm') throw new RangeError(`format is "mp4" or "webm", not ${JSON.stringify(format)}`);
    if (this.#exporting) throw new Error('an export is already running');
    const edit = this.edit();
    const videoCodec = format === 'mp4' ? 'avc' : 'vp9';
    if (!(await MB.canEncodeVideo(videoCodec, { width: edit.width, height: edit.height })))
      throw new Error(`this browser cannot encode ${format === 'mp4' ? 'H.264' : 'VP9'} at ${edit.width}x${edit.height}`);
    let audioCodec = null;
    if (edit.rate > 0) {
      audioCodec = format === 'mp4' && (await MB.canEncodeAudio('aac', { sampleRate: edit.rate, numberOfChannels: edit.channels })) ? 'aac' : 'opus';
      // Opus takes 48 kHz: other rates are resampled, as join's WebM.
      if (audioCodec === 'opus' && edit.rate !== 48000) edit.rate = 48000;
      if (!(await MB.canEncodeAudio(audioCodec, { sampleRate: edit.rate, numberOfChannels: edit.channels })))
        throw new Error(`this browser cannot encode the sound (${audioCodec}, ${edit.channels} channels at ${edit.rate} Hz)`);
    }
    const output = new MB.Output({
      format: format === 'mp4' ? new MB.Mp4OutputFormat({ fastStart: 'in-memory' }) : new MB.WebMOutputFormat(),
      target: new MB.BufferTarget(),
    });
    const video = new MB.VideoSampleSource({ codec: videoCodec, bitrate: MB.QUALITY_HIGH });
    output.addVideoTrack(video, { frameRate: edit.fps.num / edit.fps.den });
    let audio = null;
    if (audioCodec) {
      audio = new MB.AudioSampleSource({ codec: audioCodec, bitrate: MB.QUALITY_HIGH });
      output.addAudioTrack(audio);
    }
    const job = { cancelled: false };
    this.#exporting = job;
    const mix = audio ? new SoundMix(this.clips, edit, audio) : null;
    try {
      await output.start();
      const frameSeconds = edit.fps.den / edit.fps.num;
      await this.render(edit, async (index, frame) => {
        const sample = new MB.VideoSample(frame.bytes, {
          format: 'I420', codedWidth: edit.width, codedHeight: edit.height,
          timestamp: index * frameSeconds, duration: frameSeconds,
          colorSpace: { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false },
        });
        try {
          await video.add(sample);
        } finally {
          sample.close();
        }
        if (mix) await mix.produce(sampleAtFrame(index + 1, edit.rate, edit.fps));
        onProgress?.(index + 1, edit.plan.total);
      }, () => job.cancelled);
      if (job.cancelled) {
        await output.cancel();
        throw new DOMException('the export was cancelled', 'AbortError');
      }
      await output.finalize();
      return new Blob([output.target.buffer], { type: await output.getMimeType() });
    } catch (error) {
      if (output.state !== 'canceled' && output.state !== 'finalized') await output.cancel().catch(() => {});
      throw error;
    } finally {
      mix?.close();
      this.#exporting = null;
    }
  }

  cancelExport() {
    if (this.#exporting) this.#exporting.cancelled = true;
  }
}

// The edit's sound, block by block as the pictures advance: each clip's
// sound over its span of the time line, each cut's overlap crossed on the
// equal-power curve.
class SoundMix {
  #edit;
  #source;
  #begin = [];
  #end = [];
  #readers;
  #position = 0;
  #mix;
  #clip;

  constructor(clips, edit, source) {
    this.#edit = edit;
    this.#source = source;
    const { plan, rate, fps, channels } = edit;
    for (let k = 0; k < clips.length; ++k) {
      this.#begin.push(sampleAtFrame(plan.starts[k], rate, fps));
      this.#end.push(sampleAtFrame(plan.starts[k] + clips[k].frames, rate, fps));
    }
    this.#readers = clips.map((clip) => new SoundReader(clip, rate, channels));
    this.#mix = Array.from({ length: channels }, () => new Float32Array(AUDIO_BLOCK));
    this.#clip = Array.from({ length: channels }, () => new Float32Array(AUDIO_BLOCK));
  }

  async produce(end) {
    const { rate, channels } = this.#edit;
    const count = this.#readers.length;
    while (this.#position < end) {
      const n = Math.min(end - this.#position, AUDIO_BLOCK);
      for (const plane of this.#mix) plane.fill(0);
      for (let k = 0; k < count; ++k) {
        const from = Math.max(this.#position, this.#begin[k]);
        const to = Math.min(this.#position + n, this.#end[k]);
        if (from >= to) continue;
        await this.#readers[k].read(this.#clip, to - from);
        for (let i = 0; i < to - from; ++i) {
          const s = from + i;
          let gain = 1;
          if (k > 0 && s < this.#end[k - 1]) gain = crossfadeGains(s - this.#begin[k], this.#end[k - 1] - this.#begin[k])[1];
          else if (k + 1 < count && s >= this.#begin[k + 1]) gain = crossfadeGains(s - this.#begin[k + 1], this.#end[k] - this.#begin[k + 1])[0];
          const at = s - this.#position;
          for (let c = 0; c < channels; ++c) this.#mix[c][at] = Math.fround(this.#mix[c][at] + Math.fround(gain * this.#clip[c][i]));
        }
      }
      const data = new Float32Array(n * channels);
      for (let c = 0; c < channels; ++c) data.set(this.#mix[c].subarray(0, n), c * n);
      const sample = new MB.AudioSample({ data, format: 'f32-planar', numberOfChannels: channels, sampleRate: rate, timestamp: this.#position / rate });
      try {
        await this.#source.add(sample);
      } finally {
        sample.close();
      }
      this.#position += n;
    }
  }

  close() {
    for (const reader of this.#readers) reader.close();
  }
}

// ---- The page ----

function drawFrame(canvas, frame) {
  const videoFrame = new VideoFrame(frame.bytes, {
    format: 'I420', codedWidth: frame.width, codedHeight: frame.height, timestamp: 0,
    colorSpace: { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false },
  });
  try {
    canvas.width = frame.width;
    canvas.height = frame.height;
    canvas.getContext('2d').drawImage(videoFrame, 0, 0);
  } finally {
    videoFrame.close();
  }
}

function timeLeft(seconds) {
  if (!Number.isFinite(seconds)) return '';
  const whole = Math.ceil(seconds);
  return whole >= 60 ? `${Math.floor(whole / 60)} min ${whole % 60} s left` : `${whole} s left`;
}

async function startStudio() {
  const status = document.getElementById('status');
  const timeline = document.getElementById('timeline');
  const preview = document.getElementById('preview');
  const previewNote = document.getElementById('preview-note');
  const exportButton = document.getElementById('export-start');
  const cancelButton = document.getElementById('export-cancel');
  const progress = document.getElementById('export-progress');
  const exportStatus = document.getElementById('export-status');
  const exportResult = document.getElementById('export-result');
  if (!MB) throw new Error('mediabunny is missing from the page');
  if (typeof VideoDecoder !== 'function' || typeof VideoEncoder !== 'function')
    throw new Error('this browser has no WebCodecs (VideoDecoder, VideoEncoder)');
  const studio = new Studio();
  studio.segue = await loadSegue({ wasm: { simd: studioBytes('segue-wasm-simd'), scalar: studioBytes('segue-wasm-scalar') } });
  let files = [];

  const say = (text, error = false) => {
    status.textContent = text;
    status.className = error ? 'error' : '';
  };

  let scrubbing = Promise.resolve();
  function scrub(index, i) {
    scrubbing = scrubbing.then(async () => {
      const { frame, position, frames } = await studio.cutFrame(index, i);
      drawFrame(preview, frame);
      const cut = studio.cuts[index];
      previewNote.textContent = `Cut ${index + 1}, ${cut.transition}: frame ${i + 1} of ${frames}, at ${position.toFixed(3)} s`;
    }).catch((error) => say(error.message, true));
  }

  function draw() {
    timeline.textContent = '';
    let described = null;
    try {
      if (studio.clips.length >= 2) described = studio.describe();
    } catch (error) {
      say(error.message, true);
    }
    files.forEach((file, k) => {
      const item = document.createElement('li');
      const clip = described?.clips[k];
      item.append(`${k + 1}. ${file.name}${clip ? ` (${clip.frames} frames${clip.fitted ? ', fitted' : ''})` : ''} `);
      for (const [label, move] of [['Up', -1], ['Down', 1], ['Remove', 0]]) {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = label;
        button.setAttribute('aria-label', `${label} ${file.name}`);
        button.disabled = (move === -1 && k === 0) || (move === 1 && k === files.length - 1);
        button.addEventListener('click', () => {
          const next = [...files];
          if (move === 0) next.splice(k, 1);
          else [next[k], next[k + move]] = [next[k + move], next[k]];
          use(next);
        });
        item.append(button, ' ');
      }
      timeline.append(item);
      if (k === files.length - 1 || !studio.cuts[k] || studio.clips.length !== files.length) return;
      const cut = studio.cuts[k];
      const row = document.createElement('li');
      row.className = 'cut';
      const select = document.createElement('select');
      select.setAttribute('aria-label', `Transition of cut ${k + 1}`);
      for (const t of studio.transitions) select.add(new Option(t.name, t.name, false, t.name === cut.transition));
      const duration = document.createElement('input');
      Object.assign(duration, { type: 'number', min: '0.04', max: String(MAX_TRANSITION_SECONDS), step: '0.1', value: String(cut.duration), className: 'duration' });
      duration.setAttribute('aria-label', `Duration of cut ${k + 1} in seconds`);
      const slider = document.createElement('input');
      const frames = described?.cuts[k].frames ?? 2;
      Object.assign(slider, { type: 'range', min: '0', max: String(frames - 1), step: '1', value: '0', className: 'scrub' });
      slider.setAttribute('aria-label', `Scrub cut ${k + 1}`);
      const change = () => {
        try {
          studio.setCut(k, { transition: select.value, duration: Number(duration.value) });
          draw();
        } catch (error) {
          say(error.message, true);
        }
      };
      select.addEventListener('change', change);
      duration.addEventListener('change', change);
      slider.addEventListener('input', () => scrub(k, Number(slider.value)));
      const label = document.createElement('label');
      label.append(duration, ' s');
      row.append(`Cut ${k + 1}: `, select, ' ', label, ' ', slider);
      timeline.append(row);
    });
    exportButton.disabled = !described;
    if (described)
      say(`${described.clips.length} clips, ${described.width}×${described.height} at ${Number(described.fps.toFixed(3))} fps, ` +
        `${described.seconds.toFixed(2)} s (${described.frames} frames)` +
        (described.sampleRate ? `, sound at ${described.sampleRate} Hz` : ', no sound'));
  }

  async function use(list) {
    files = list;
    if (files.length < 2) {
      studio.clips = [];
      draw();
      say(files.length ? 'Add at least one more clip.' : 'Drop or pick two or more clips.');
      return;
    }
    say('Reading the clips…');
    try {
      await studio.load(files);
    } catch (error) {
      studio.clips = [];
      draw();
      say(error.message, true);
      return;
    }
    draw();
  }

  const picker = document.getElementById('files');
  picker.addEventListener('change', () => use([...files, ...picker.files]));
  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    use([...files, ...event.dataTransfer.files]);
  });

  let lastUrl = null;
  exportButton.addEventListener('click', async () => {
    const format = document.getElementById('format').value;
    exportButton.disabled = true;
    cancelButton.disabled = false;
    exportResult.textContent = '';
    const started = performance.now();
    try {
      const blob = await studio.exportEdit({
        format,
        onProgress(done, total) {
          progress.value = done / total;
          const elapsed = (performance.now() - started) / 1000;
          exportStatus.textContent = `${done} of ${total} frames, ${timeLeft((elapsed / done) * (total - done))}`;
        },
      });
      if (lastUrl) URL.revokeObjectURL(lastUrl);
      lastUrl = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = lastUrl;
      link.download = `edit.${format}`;
      link.textContent = `Save edit.${format} (${(blob.size / 1e6).toFixed(1)} MB)`;
      exportResult.append(link);
      exportStatus.textContent = `done in ${((performance.now() - started) / 1000).toFixed(1)} s`;
    } catch (error) {
      exportStatus.textContent = error.name === 'AbortError' ? 'cancelled' : `failed: ${error.message}`;
    } finally {
      exportButton.disabled = false;
      cancelButton.disabled = true;
    }
  });
  cancelButton.addEventListener('click', () => studio.cancelExport());

  // The contract for tests and scripts.
  window.segueStudio = {
    async load(list) {
      const described = await studio.load(list);
      files = [...list];
      draw();
      return described;
    },
    setCut(index, options) {
      const cut = studio.setCut(index, options);
      draw();
      return cut;
    },
    frameHashes: () => studio.frameHashes(),
    packedFrames: () => studio.packedFrames(),
    exportEdit: (options) => studio.exportEdit(options),
    cancelExport: () => studio.cancelExport(),
    cutFrame: async (index, i) => (await studio.cutFrame(index, i)).position,
    describe: () => studio.describe(),
    transitions: studio.transitions,
  };
  say(`Drop or pick two or more clips. Cuts are rendered by segue-wasm (${studio.segue.simd ? 'SIMD' : 'scalar'} module), ` +
    'the same bytes as the native plug-in.');
  document.body.dataset.studio = 'ready';
}

startStudio().catch((error) => {
  const status = document.getElementById('status');
  status.textContent = `The studio cannot run here: ${error.message}`;
  status.className = 'error';
  document.body.dataset.studio = 'failed';
  throw error;
});
