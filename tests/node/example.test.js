'use strict';
// examples/transcribe.js: WAV header checks, and a run when a model is given.
//
// Environment: QX_VELLITH_ADDON and QX_VELLITH_TEST_MODEL as in binding.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const EXAMPLE = path.join(__dirname, '..', '..', 'examples', 'transcribe.js');
const addonFile = path.resolve(process.env.QX_VELLITH_ADDON ||
  path.join(__dirname, '..', '..', 'build', 'qx_vellith.node'));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-transcribe-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

function wav({ format = 1, channels = 1, rate = 16000, bits = 16, samples = new Int16Array(0),
  extraChunk = false, dataFirst = false, riff = 'RIFF' } = {}) {
  const fmt = Buffer.alloc(8 + 16);
  fmt.write('fmt ', 0, 'latin1');
  fmt.writeUInt32LE(16, 4);
  fmt.writeUInt16LE(format, 8);
  fmt.writeUInt16LE(channels, 10);
  fmt.writeUInt32LE(rate, 12);
  fmt.writeUInt32LE(rate * channels * bits / 8, 16);
  fmt.writeUInt16LE(channels * bits / 8, 20);
  fmt.writeUInt16LE(bits, 22);
  const data = Buffer.alloc(8 + samples.length * 2);
  data.write('data', 0, 'latin1');
  data.writeUInt32LE(samples.length * 2, 4);
  samples.forEach((s, i) => data.writeInt16LE(s, 8 + 2 * i));
  // An odd-sized chunk the reader must skip, padding byte included.
  const list = Buffer.from('LIST\x03\x00\x00\x00abc\x00', 'latin1');
  const chunks = [dataFirst ? data : fmt, ...(extraChunk ? [list] : []), dataFirst ? fmt : data];
  const head = Buffer.alloc(12);
  head.write(riff, 0, 'latin1');
  head.writeUInt32LE(4 + chunks.reduce((n, c) => n + c.length, 0), 4);
  head.write('WAVE', 8, 'latin1');
  return Buffer.concat([head, ...chunks]);
}

function run(model, wavBytes, name) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, wavBytes);
  return spawnSync(process.execPath, [EXAMPLE, '-m', model, file, 'cpu'], {
    env: { ...process.env, QX_VELLITH_ADDON: addonFile },
    encoding: 'utf8',
  });
}

const REJECTED = [
  ['stereo', wav({ channels: 2 }),
    'unsupported format (format 1, 2 channels, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz'],
  ['8 kHz', wav({ rate: 8000 }),
    'unsupported format (format 1, 1 channels, 16 bits, 8000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz'],
  ['float samples', wav({ format: 3, bits: 32 }),
    'unsupported format (format 3, 1 channels, 32 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz'],
  ['not RIFF', wav({ riff: 'RIFX' }), 'not a RIFF/WAVE file'],
  ['data before fmt', wav({ dataFirst: true }), '"data" chunk before "fmt " chunk'],
  ['no data chunk', wav().subarray(0, 12 + 24), 'no "data" chunk'],
];

test('the example rejects audio it cannot stream, before loading a model', async (t) => {
  for (const [name, bytes, message] of REJECTED) {
    await t.test(name, () => {
      const result = run(path.join(dir, 'unused.qx'), bytes, `${name}.wav`);
      assert.equal(result.status, 1, result.stderr);
      assert.match(result.stderr, new RegExp(`: ${message.replace(/[()[\]]/g, '\\$&')}\\n$`));
      assert.equal(result.stdout, '');
    });
  }
});

test('a valid file with a missing model reports the engine failure', () => {
  const result = run(path.join(dir, 'missing.qx'), wav({ extraChunk: true, samples: new Int16Array(700) }),
    'valid.wav');
  assert.equal(result.status, 1);
  assert.match(result.stderr, /^init failed: status [1-7]\n/);
});

test('the example transcribes a file', {
  skip: process.env.QX_VELLITH_TEST_MODEL ? false
    : 'set QX_VELLITH_TEST_MODEL to a .qx model file to run the example',
}, () => {
  const samples = new Int16Array(16000 * 2 + 100).map((_, i) => Math.round(3000 * Math.sin(i / 7)));
  const result = run(process.env.QX_VELLITH_TEST_MODEL, wav({ extraChunk: true, samples }), 'tone.wav');
  assert.equal(result.status, 0, result.stderr);
  for (const line of result.stdout.split('\n').filter((l) => l.startsWith('  '))) {
    assert.match(line, /^ {2}.{20} +-?\d+\.\d{3} +-?\d+\.\d{3} {2}[01]\.\d{3}$/);
  }
});

test('the example prints its usage for a wrong argument count', async (t) => {
  for (const args of [[], ['-m', 'model.qx'], ['a.wav', 'cpu', 'extra']]) {
    await t.test(args.join(' ') || '(none)', () => {
      const result = spawnSync(process.execPath, [EXAMPLE, ...args], { encoding: 'utf8' });
      assert.equal(result.status, 2);
      assert.match(result.stderr, /^usage: node transcribe\.js \[-m MODEL\.qx\] \[-n\] AUDIO\.wav \[DEVICE\]\n$/);
    });
  }
});

test('with -n the example writes spoken numbers as digits', () => {
  const audio = path.join(__dirname, '..', 'data', 'demo', 'percent.wav');
  const result = spawnSync(process.execPath, [EXAMPLE, '-n', audio, 'cpu:1'], {
    env: { ...process.env, QX_VELLITH_ADDON: addonFile },
    encoding: 'utf8',
  });
  assert.equal(result.status, 0, result.stderr);
  assert.match(result.stdout, /^23\.5%\n {2}23\.5% {15} +\d+\.\d{3} +\d+\.\d{3} {2}[01]\.\d{3}\n$/);
});
