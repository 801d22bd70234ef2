// Runs a standalone WebAssembly program (a test built by emscripten) in
// node's WASI, with this process's arguments after the file and its
// environment, and exits with its status.
//   node run_wasi.mjs PROGRAM.wasm [ARGS...]
import fs from 'node:fs';
import { WASI } from 'node:wasi';

const [file, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: process.env, returnOnExit: true });
const module = await WebAssembly.compile(fs.readFileSync(file));
// What emscripten imports beside WASI: the file system calls that GoogleTest
// links but a test run does not need, and the entropy for random_device.
const ENOSYS = 52;
let memory;
const instance = await WebAssembly.instantiate(module, {
  wasi_snapshot_preview1: wasi.wasiImport,
  env: {
    emscripten_notify_memory_growth() {},
    __syscall_mkdir: () => -ENOSYS,
    __syscall_unlink: () => -ENOSYS,
    __syscall_rmdir: () => -ENOSYS,
    __syscall_stat64: () => -ENOSYS,
    getentropy(buffer, length) {
      crypto.getRandomValues(new Uint8Array(memory.buffer, buffer, length));
      return 0;
    },
  },
});
memory = instance.exports.memory;
process.exitCode = wasi.start(instance);
