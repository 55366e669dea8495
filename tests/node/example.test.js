'use strict';
// The example programs as a new user meets them: WAV header checks, --help,
// endpoints with -e, and a run when a model is given. The Node example always
// runs; the C example and qx-make-model when their paths are given.
//
// Environment: QX_VELLITH_ADDON and QX_VELLITH_TEST_MODEL as in binding.test.js;
//   QX_VELLITH_TRANSCRIBE   the C example program
//   QX_VELLITH_MAKE_MODEL   the qx-make-model program
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const EXAMPLE = path.join(__dirname, '..', '..', 'examples', 'transcribe.js');
const addonFile = path.resolve(process.env.QX_VELLITH_ADDON ||
  path.join(__dirname, '..', '..', 'build', 'qx_vellith.node'));
const cExample = process.env.QX_VELLITH_TRANSCRIBE;
const makeModel = process.env.QX_VELLITH_MAKE_MODEL;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-transcribe-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The example programs: how to start each with arguments.
const EXAMPLES = [
  ['node', (args) => [process.execPath, [EXAMPLE, ...args]]],
  ...(cExample ? [['C', (args) => [cExample, args]]] : []),
];

function runExample(command, args) {
  const [file, argv] = command(args);
  return spawnSync(file, argv, { env: { ...process.env, QX_VELLITH_ADDON: addonFile }, encoding: 'utf8' });
}

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its two-byte format code.
const GUID_TAIL = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71];

// A RIFF/WAVE file. `extensible` writes a WAVE_FORMAT_EXTENSIBLE "fmt " chunk
// whose sub-format code is `format` ({ guidTail, cbSize, fmtSize } alter it).
function wav({ format = 1, channels = 1, rate = 16000, bits = 16, samples = new Int16Array(0),
  extraChunk = false, dataFirst = false, riff = 'RIFF', extensible = null } = {}) {
  const fmtSize = extensible ? (extensible.fmtSize ?? 40) : 16;
  const fmt = Buffer.alloc(8 + Math.max(fmtSize, 40));
  fmt.write('fmt ', 0, 'latin1');
  fmt.writeUInt32LE(fmtSize, 4);
  fmt.writeUInt16LE(extensible ? 0xFFFE : format, 8);
  fmt.writeUInt16LE(channels, 10);
  fmt.writeUInt32LE(rate, 12);
  fmt.writeUInt32LE(rate * channels * bits / 8, 16);
  fmt.writeUInt16LE(channels * bits / 8, 20);
  fmt.writeUInt16LE(bits, 22);
  if (extensible) {
    fmt.writeUInt16LE(extensible.cbSize ?? 22, 24);
    fmt.writeUInt16LE(bits, 26);  // valid bits per sample
    fmt.writeUInt32LE(4, 28);  // channel mask: front centre
    fmt.writeUInt16LE(format, 32);
    Buffer.from(extensible.guidTail ?? GUID_TAIL).copy(fmt, 34);
  }
  const fmtChunk = fmt.subarray(0, 8 + fmtSize);
  const data = Buffer.alloc(8 + samples.length * 2);
  data.write('data', 0, 'latin1');
  data.writeUInt32LE(samples.length * 2, 4);
  samples.forEach((s, i) => data.writeInt16LE(s, 8 + 2 * i));
  // An odd-sized chunk the reader must skip, padding byte included.
  const list = Buffer.from('LIST\x03\x00\x00\x00abc\x00', 'latin1');
  const chunks = [dataFirst ? data : fmtChunk, ...(extraChunk ? [list] : []), dataFirst ? fmtChunk : data];
  const head = Buffer.alloc(12);
  head.write(riff, 0, 'latin1');
  head.writeUInt32LE(4 + chunks.reduce((n, c) => n + c.length, 0), 4);
  head.write('WAVE', 8, 'latin1');
  return Buffer.concat([head, ...chunks]);
}

function run(model, wavBytes, name, command = EXAMPLES[0][1]) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, wavBytes);
  // One thread: a pool stalls on a busy machine, and the output is the same.
  return runExample(command, ['-m', model, file, 'cpu:1']);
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
  ['extensible, float sub-format', wav({ bits: 32, format: 3, extensible: {} }),
    'unsupported format (format 3, 1 channels, 32 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz'],
  ['extensible, foreign sub-format GUID', wav({ extensible: { guidTail: GUID_TAIL.map((b) => b ^ 1) } }),
    'unsupported format (format 65534, 1 channels, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, ' +
    '16000 Hz'],
  ['extensible, stereo', wav({ channels: 2, extensible: {} }),
    'unsupported format (format 1, 2 channels, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz'],
  ['extensible, "fmt " of 18 bytes', wav({ extensible: { fmtSize: 18, cbSize: 0 } }), 'truncated "fmt " chunk'],
  ['extensible, cbSize below 22', wav({ extensible: { cbSize: 0 } }), 'truncated "fmt " chunk'],
];

test('the examples reject audio they cannot stream, before loading a model', async (t) => {
  for (const [example, command] of EXAMPLES) {
    for (const [name, bytes, message] of REJECTED) {
      await t.test(`${example}: ${name}`, () => {
        const result = run(path.join(dir, 'unused.qx'), bytes, `${name}.wav`, command);
        assert.equal(result.status, 1, result.stderr);
        assert.match(result.stderr, new RegExp(`: ${message.replace(/[()[\]]/g, '\\$&')}\\n$`));
        assert.equal(result.stdout, '');
      });
    }
  }
});

test('the examples hear a WAVE_FORMAT_EXTENSIBLE PCM file as its plain twin', {
  skip: process.env.QX_VELLITH_TEST_MODEL ? false
    : 'set QX_VELLITH_TEST_MODEL to a .qx model file to run the examples',
}, async (t) => {
  const samples = new Int16Array(16000).map((_, i) => (i > 4000 && i < 11000 ? Math.round(8000 *
    Math.sin(2 * Math.PI * 600 * i / 16000)) : 0));
  for (const [example, command] of EXAMPLES) {
    await t.test(example, () => {
      const plain = run(process.env.QX_VELLITH_TEST_MODEL, wav({ samples }), 'plain.wav', command);
      const extended = run(process.env.QX_VELLITH_TEST_MODEL, wav({ samples, extensible: {}, extraChunk: true }),
        'extensible.wav', command);
      assert.equal(plain.status, 0, plain.stderr);
      assert.equal(extended.status, 0, extended.stderr);
      assert.match(plain.stdout, /^Hi\n/);
      assert.equal(extended.stdout, plain.stdout);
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

// The usage text: its first line, then indented lines that state every default.
const USAGE = /^usage: (node transcribe\.js|\S*\/transcribe) \[-m MODEL\.qx\] \[-e SECONDS\] \[-n\] AUDIO\.wav \[DEVICE\]\n( {2}.*\n)+$/;
function checkUsage(text) {
  assert.match(text, USAGE);
  assert.match(text, /DEVICE .*\(default: best\)/);
  assert.match(text, /-m MODEL\.qx .*\(default: the English demo model, .*en-demo\.qx\)/);
  assert.match(text, /-e SECONDS .*\n.*\(default: 0, no endpoints\)/);
}

test('the examples print their usage for wrong arguments', async (t) => {
  for (const [example, command] of EXAMPLES) {
    for (const args of [[], ['-m', 'model.qx'], ['a.wav', 'cpu', 'extra'], ['-e', '0.5'], ['-x', 'a.wav']]) {
      await t.test(`${example}: ${args.join(' ') || '(none)'}`, () => {
        const result = runExample(command, args);
        assert.equal(result.status, 2);
        checkUsage(result.stderr);
        assert.equal(result.stdout, '');
      });
    }
    await t.test(`${example}: -e without a number`, () => {
      for (const value of ['soon', '1s', 'inf']) {
        const result = runExample(command, ['-e', value, 'a.wav']);
        assert.equal(result.status, 2, value);
        assert.match(result.stderr, new RegExp(`-e needs a number of seconds, not "${value}"\n$`));
      }
    });
  }
});

test('--help prints the usage on standard output and succeeds', async (t) => {
  for (const [example, command] of EXAMPLES) {
    for (const args of [['--help'], ['-m', 'model.qx', '-h']]) {
      await t.test(`${example}: ${args.join(' ')}`, () => {
        const result = runExample(command, args);
        assert.equal(result.status, 0, result.stderr);
        checkUsage(result.stdout);
        assert.equal(result.stderr, '');
      });
    }
  }
  await t.test('qx-make-model', { skip: makeModel ? false : 'set QX_VELLITH_MAKE_MODEL' }, () => {
    const result = spawnSync(makeModel, ['--help'], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^usage: qx-make-model OUT\.qx /);
    assert.equal(result.stderr, '');
    assert.equal(spawnSync(makeModel, [], { encoding: 'utf8' }).status, 2);
  });
});

// Two spoken phrases from the demo clips with a second of silence between them.
function twoPhrases() {
  const clip = (name) => {
    const bytes = fs.readFileSync(path.join(__dirname, '..', 'data', 'demo', name));
    const at = bytes.indexOf('data', 12, 'latin1');
    const size = bytes.readUInt32LE(at + 4);
    return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
  };
  const first = clip('percent.wav');
  const second = clip('equals.wav');
  const samples = new Int16Array(first.length + 16000 + second.length);
  samples.set(first, 0);
  samples.set(second, first.length + 16000);
  return wav({ samples });
}

// The printed pieces of text (not the word lines under them).
const pieces = (stdout) => stdout.split('\n').filter((line) => line !== '' && !line.startsWith('  '));

test('with -e the examples end each utterance at its endpoint', async (t) => {
  const file = path.join(dir, 'two-phrases.wav');
  fs.writeFileSync(file, twoPhrases());
  const outputs = [];
  for (const [example, command] of EXAMPLES) {
    await t.test(example, () => {
      // Without endpoints the pause does not end the utterance: one sentence.
      const joined = runExample(command, [file, 'cpu:1']);
      assert.equal(joined.status, 0, joined.stderr);
      assert.equal(pieces(joined.stdout).join(''), 'Twenty three point five percent two plus two equals four');
      // With them, the flush at the pause starts a new sentence.
      const split = runExample(command, ['-e', '0.5', file, 'cpu:1']);
      assert.equal(split.status, 0, split.stderr);
      const text = pieces(split.stdout);
      assert.deepEqual(text.filter((piece) => !piece.startsWith(' ')), ['Twenty three', 'Two']);
      assert.equal(text.join(''), 'Twenty three point five percentTwo plus two equals four');
      outputs.push(split.stdout);
    });
  }
  if (outputs.length === 2) assert.equal(outputs[1], outputs[0]);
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
