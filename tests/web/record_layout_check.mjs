// The record offsets that web/index.js writes into the module's memory are
// the interface's: the constants it declares against those that the
// compiler gives interface/trans_api.h for wasm32.
//   node record_layout_check.mjs INDEX.js LAYOUT.wasm RUN_WASI.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';

const [indexJs, layoutWasm, runWasi] = process.argv.slice(2);
const source = fs.readFileSync(indexJs, 'utf8');
const printed = execFileSync(process.execPath, ['--no-warnings', runWasi, layoutWasm], { encoding: 'utf8' });
let failures = 0;
for (const line of printed.trim().split('\n')) {
  const [name, value] = line.split('=');
  if (name === 'FRAME_FIELDS') {
    // The frame record is written as nine words, one per field in order.
    const words = value.split(',').map(Number);
    if (!words.every((offset, i) => offset === 4 * i)) {
      console.log(`FAIL: TransFrame's fields are not nine 32-bit words in order: ${value}`);
      ++failures;
    }
    continue;
  }
  const declared = source.match(new RegExp(`^const ${name} = (\\d+);$`, 'm'));
  if (!declared) {
    console.log(`FAIL: ${indexJs} declares no ${name}`);
    ++failures;
  } else if (Number(declared[1]) !== Number(value)) {
    console.log(`FAIL: ${name} is ${declared[1]} in ${indexJs}, ${value} in interface/trans_api.h`);
    ++failures;
  }
}
console.log(failures === 0 ? '1 passed, 0 failed' : '0 passed, 1 failed');
process.exitCode = failures === 0 ? 0 : 1;
