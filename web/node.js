// segue-wasm in node: the same package, its modules read from disk, as
// node's fetch takes no file: URLs.
import { readFile } from 'node:fs/promises';
import { loadSegue as load } from './index.js';

export { rgbToI420 } from './index.js';

// A source that names a file (a file: URL, or a relative one, resolved
// against this file's URL) as its bytes; others as they are.
async function fromDisk(source, file) {
  if (source !== undefined && typeof source !== 'string' && !(source instanceof URL)) return source;
  const url = new URL(String(source ?? file), import.meta.url);
  if (url.protocol !== 'file:') return url;
  let bytes;
  try {
    bytes = await readFile(url);
  } catch (error) {
    throw new Error(`segue-wasm: cannot read ${url}: ${error.message}`);
  }
  if (bytes.length < 8 || bytes.readUInt32BE(0) !== 0x0061736d) throw new TypeError(`segue-wasm: ${url} is not a WebAssembly module`);
  return bytes;
}

/** loadSegue of index.js, with the modules' files read from disk. */
export async function loadSegue(options = {}) {
  if (typeof options !== 'object' || options === null || (options.wasm !== undefined && (typeof options.wasm !== 'object' || options.wasm === null)))
    return load(options);
  const wasm = options.wasm ?? {};
  return load({
    ...options,
    wasm: {
      simd: options.simd === false ? wasm.simd : await fromDisk(wasm.simd, './segue-simd.wasm'),
      scalar: options.simd === true ? wasm.scalar : await fromDisk(wasm.scalar, './segue.wasm'),
    },
  });
}
