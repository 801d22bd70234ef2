// Renders the cases of web_package_test.mjs through segue-wasm, imported by
// its package name, and compares every frame with the native plug-in's.
// Runs in node and, unchanged, in the test page in Chromium (an import map
// gives the name there).
import { loadSegue } from 'segue-wasm';

export { loadSegue };

export function chromaRows(height) {
  return (height + 1) >> 1;
}

export function frameBytes(c) {
  return c.pitchY * c.height + 2 * c.pitchUV * chromaRows(c.height);
}

// A frame record over `bytes`, laid out at the case's pitches.
export function frameOf(c, bytes) {
  const luma = c.pitchY * c.height;
  const chroma = c.pitchUV * chromaRows(c.height);
  return {
    width: c.width, height: c.height, pitchY: c.pitchY, pitchUV: c.pitchUV,
    y: bytes.subarray(0, luma), u: bytes.subarray(luma, luma + chroma), v: bytes.subarray(luma + chroma, luma + 2 * chroma),
  };
}

// The same samples at pitches of their own, wider by `extraY` and `extraUV`.
export function repitched(frame, extraY, extraUV) {
  const pitchY = frame.pitchY + extraY;
  const pitchUV = frame.pitchUV + extraUV;
  const rows = chromaRows(frame.height);
  const cw = (frame.width + 1) >> 1;
  const out = {
    width: frame.width, height: frame.height, pitchY, pitchUV,
    y: new Uint8Array(pitchY * frame.height).fill(0xA5), u: new Uint8Array(pitchUV * rows).fill(0xA5), v: new Uint8Array(pitchUV * rows).fill(0xA5),
  };
  for (let r = 0; r < frame.height; ++r) out.y.set(frame.y.subarray(r * frame.pitchY, r * frame.pitchY + frame.width), r * pitchY);
  for (let r = 0; r < rows; ++r) {
    out.u.set(frame.u.subarray(r * frame.pitchUV, r * frame.pitchUV + cw), r * pitchUV);
    out.v.set(frame.v.subarray(r * frame.pitchUV, r * frame.pitchUV + cw), r * pitchUV);
  }
  return out;
}

// Equal, or a few units in the last place apart: the module's sine (musl's)
// may differ from glibc's by one unit, and the random lines ease twice.
export function withinFewUlps(x, y) {
  if (Object.is(x, y)) return true;
  const bits = new BigInt64Array(new Float64Array([x, y]).buffer);
  if ((bits[0] < 0n) !== (bits[1] < 0n)) return false;
  const gap = bits[0] - bits[1];
  return gap >= -4n && gap <= 4n;
}

// The cases: manifest entries { index, width, height, pitchY, pitchUV,
// duration, positions, repitch, input, expected } with byte offsets into
// `inputs` (A, B and the destination's first contents) and `expected` (per
// frame the stored position and the destination).
export function casesOf(manifest, inputs, expected) {
  return manifest.map((c) => {
    const bytes = frameBytes(c);
    const at = (offset) => inputs.subarray(offset, offset + bytes);
    const frames = c.positions.map((_, i) => {
      const offset = c.expected + i * (8 + bytes);
      return {
        position: new DataView(expected.buffer, expected.byteOffset + offset, 8).getFloat64(0, true),
        bytes: expected.subarray(offset + 8, offset + 8 + bytes),
      };
    });
    return { ...c, a: at(c.input), b: at(c.input + bytes), d: at(c.input + 2 * bytes), frames };
  });
}

function firstDifference(x, y) {
  for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) return i;
  return -1;
}

export function describe(c) {
  return `${c.name} ${c.width}x${c.height} pitches ${c.pitchY}/${c.pitchUV}${c.repitch ? ' (A and B at pitches of their own)' : ''}`;
}

// Every case through the module chosen by `simd`; returns the failures.
export async function checkPasses(cases, simd) {
  const segue = await loadSegue({ simd });
  const failures = [];
  if (segue.simd !== simd) failures.push(`loadSegue({ simd: ${simd} }) loaded simd ${segue.simd}`);
  let frames = 0;
  for (const c of cases) {
    const pass = segue.begin(c.name);
    const dstBytes = c.d.slice();
    const dst = frameOf(c, dstBytes);
    let a = frameOf(c, c.a);
    let b = frameOf(c, c.b);
    if (c.repitch) {
      a = repitched(a, 13, 7);
      b = repitched(b, 32, 16);
    }
    for (let i = 0; i < c.positions.length; ++i) {
      const stored = pass.render(dst, a, b, { duration: c.duration, position: c.positions[i] });
      const want = c.frames[i];
      const at = firstDifference(dstBytes, want.bytes);
      if (at >= 0) {
        failures.push(`${simd ? 'simd' : 'scalar'} ${describe(c)}: frame ${i} (position ${c.positions[i]}) differs from the native plug-in's at byte ${at} of ${dstBytes.length}: ${dstBytes[at]}, not ${want.bytes[at]}`);
        break;
      }
      if (!withinFewUlps(stored, want.position))
        failures.push(`${simd ? 'simd' : 'scalar'} ${describe(c)}: frame ${i} stores position ${stored}, native ${want.position}`);
      ++frames;
    }
    pass.close();
  }
  return { frames, failures };
}

// Every case's pass open at once on `instances` module instances, their
// frames rendered in turns (one frame of each pass, then the next), so that
// passes leave their instances and come back: each must still give the
// native frames, its random lines as on a thread of its own.
export async function checkInterleaved(cases, simd, instances) {
  const segue = await loadSegue({ simd, instances });
  const failures = [];
  let frames = 0;
  const open = cases.map((c) => {
    const dstBytes = c.d.slice();
    let a = frameOf(c, c.a);
    let b = frameOf(c, c.b);
    if (c.repitch) {
      a = repitched(a, 13, 7);
      b = repitched(b, 32, 16);
    }
    return { c, pass: segue.begin(c.name), dstBytes, dst: frameOf(c, dstBytes), a, b, failed: false };
  });
  const longest = Math.max(...cases.map((c) => c.positions.length));
  for (let i = 0; i < longest; ++i) {
    for (const o of open) {
      if (o.failed || i >= o.c.positions.length) continue;
      o.pass.render(o.dst, o.a, o.b, { duration: o.c.duration, position: o.c.positions[i] });
      const at = firstDifference(o.dstBytes, o.c.frames[i].bytes);
      if (at >= 0) {
        failures.push(`${instances} instances, ${simd ? 'simd' : 'scalar'} ${describe(o.c)}: frame ${i} differs from the native plug-in's at byte ${at}`);
        o.failed = true;
      }
      ++frames;
    }
  }
  for (const o of open) o.pass.close();
  return { frames, failures };
}
