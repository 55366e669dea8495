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
const DEMO_MODEL = path.join(__dirname, '..', '..', 'models', 'en-demo.qx');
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

// Runs an example; `input` (bytes) goes to its standard input through a pipe.
function runExample(command, args, input = undefined) {
  const [file, argv] = command(args);
  return spawnSync(file, argv, { env: { ...process.env, QX_VELLITH_ADDON: addonFile }, encoding: 'utf8', input });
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

// Files the examples refuse: what they say, and whether converting the audio
// with sox would help (then they print the sox commands).
const REJECTED = [
  ['stereo', wav({ channels: 2 }),
    'unsupported format (format 1, 2 channels, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz', true],
  ['8 kHz', wav({ rate: 8000 }),
    'unsupported format (format 1, 1 channel, 16 bits, 8000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz', true],
  ['float samples', wav({ format: 3, bits: 32 }),
    'unsupported format (format 3, 1 channel, 32 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz', true],
  ['not RIFF', wav({ riff: 'RIFX' }), 'not a RIFF/WAVE file', true],
  ['MP3', Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x00', 'latin1'), 'not a RIFF/WAVE file', true],
  // Nothing that sox could convert either.
  ['empty', Buffer.alloc(0), 'empty: 0 bytes, no WAV header or audio', false],
  ['data before fmt', wav({ dataFirst: true }), '"data" chunk before "fmt " chunk', false],
  ['no data chunk', wav().subarray(0, 12 + 24), 'no "data" chunk', false],
  ['extensible, float sub-format', wav({ bits: 32, format: 3, extensible: {} }),
    'unsupported format (format 3, 1 channel, 32 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz', true],
  ['extensible, foreign sub-format GUID', wav({ extensible: { guidTail: GUID_TAIL.map((b) => b ^ 1) } }),
    'unsupported format (format 65534, 1 channel, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, ' +
    '16000 Hz', true],
  ['extensible, stereo', wav({ channels: 2, extensible: {} }),
    'unsupported format (format 1, 2 channels, 16 bits, 16000 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz', true],
  ['extensible, "fmt " of 18 bytes', wav({ extensible: { fmtSize: 18, cbSize: 0 } }), 'truncated "fmt " chunk',
    false],
  ['extensible, cbSize below 22', wav({ extensible: { cbSize: 0 } }), 'truncated "fmt " chunk', false],
];

// What the examples print after a refusal that converting would mend; `piped`
// is what follows the program in the piped command.
function conversionHint(input, program, piped) {
  return 'Convert it with sox (apt-get install sox, and libsox-fmt-mp3 for MP3):\n' +
    `  sox ${input} -r 16000 -c 1 -b 16 -e signed-integer OUTPUT.wav\n` +
    `  sox ${input} -t wav -r 16000 -c 1 -b 16 -e signed-integer - | ${program} ${piped}\n`;
}

test('the examples reject audio they cannot stream, before loading a model', async (t) => {
  for (const [example, command] of EXAMPLES) {
    for (const [name, bytes, message, convert] of REJECTED) {
      await t.test(`${example}: ${name}`, () => {
        const file = path.join(dir, `${name.replace(/[^a-z0-9]+/gi, '-')}.wav`);
        fs.writeFileSync(file, bytes);
        const unused = path.join(dir, 'unused.qx');
        const result = runExample(command, ['-m', unused, file, 'cpu:1']);
        assert.equal(result.status, 1, result.stderr);
        const [first, ...rest] = result.stderr.split('\n');
        assert.equal(first, `${file}: ${message}`);
        const program = example === 'node' ? `node ${path.relative(process.cwd(), EXAMPLE)}` : cExample;
        assert.equal(rest.join('\n'), convert ? conversionHint(file, program, `-m ${unused} - cpu:1`) : '');
        assert.equal(result.stdout, '');
      });
    }
    // Said before any model is opened: the model given does not exist.
    await t.test(`${example}: a directory as the audio`, () => {
      const result = runExample(command, ['-m', path.join(dir, 'unused.qx'), dir, 'cpu:1']);
      assert.equal(result.status, 1);
      assert.equal(result.stderr, `${dir}: a directory, not a WAV file\n`);
      assert.equal(result.stdout, '');
    });
    await t.test(`${example}: audio that is not there`, () => {
      const missing = path.join(dir, 'no-such.wav');
      const result = runExample(command, ['-m', path.join(dir, 'unused.qx'), missing, 'cpu:1']);
      assert.equal(result.status, 1);
      assert.equal(result.stderr, `cannot open ${missing}: No such file or directory\n`);
      assert.equal(result.stdout, '');
    });
    // A model where the audio goes (MODEL.qx AUDIO.wav, the order of the
    // README's C program): said as such, with the order these take and the
    // user's own audio path, or the device string given.
    await t.test(`${example}: a model file as the audio`, () => {
      const program = example === 'node' ? `node ${path.relative(process.cwd(), EXAMPLE)}` : cExample;
      const model = path.join(__dirname, '..', '..', 'models', 'en-demo.qx');
      const bytes = fs.readFileSync(model);
      // [arguments, standard input, the model as named, the order shown]
      for (const [args, input, named, shown] of [
        [[model, 'percent.wav'], undefined, model, `-m ${model} percent.wav`],
        [[model], undefined, model, `-m ${model} AUDIO.wav`],
        [[model, 'cpu:1'], undefined, model, `-m ${model} AUDIO.wav cpu:1`],
        [[model, 'best'], undefined, model, `-m ${model} AUDIO.wav best`],
        [[model, 'percent.wav', 'cpu:1'], undefined, model, `-m ${model} percent.wav cpu:1`],
        [['-n', model, 'my audio.wav', '-e', '0.5'], undefined, model, `-m ${model} 'my audio.wav'`],
        [[model, '-'], undefined, model, `-m ${model} -`],
        [['-', 'percent.wav'], bytes, '-', '-m MODEL.qx percent.wav'],
        [['-'], bytes, '-', '-m MODEL.qx AUDIO.wav'],
      ]) {
        const result = runExample(command, args, input);
        assert.equal(result.status, 1, args.join(' '));
        assert.equal(result.stderr,
          `${named}: a model file, not audio; the model goes after -m: ${program} ${shown}\n`);
        assert.equal(result.stdout, '');
      }
    });
    await t.test(`${example}: stereo from a pipe`, () => {
      const result = runExample(command, ['-', 'cpu:1'], wav({ channels: 2 }));
      assert.equal(result.status, 1);
      assert.match(result.stderr, /^-: unsupported format .*\nConvert it with sox .*\n {2}sox INPUT -r 16000 /);
    });
  }
});

// The piped sox command printed after a refusal names this program with the
// model and every option given, quoted for the shell: followed (with a 16 kHz
// file in place of what sox writes), it runs and does what the options ask.
test('the piped sox command the examples print runs as printed', async (t) => {
  const r44 = path.join(dir, 'r44.wav');
  fs.writeFileSync(r44, wav({ rate: 44100 }));
  const quirky = path.join(dir, "the demo's model.qx");
  fs.symlinkSync(DEMO_MODEL, quirky);
  const percent = fs.readFileSync(path.join(__dirname, '..', 'data', 'demo', 'percent.wav'));
  const SPOKEN = /^Twenty three\n/;
  const WRITTEN = /^23\.5%\n/;
  // [arguments, standard input, the piped command after the program, what it prints]
  const cases = [
    // In the checkout the demo model is the default.
    [[r44], undefined, '-', SPOKEN],
    [['-m', DEMO_MODEL, '-n', '-e', '0.5', r44, 'cpu:1'], undefined, `-m ${DEMO_MODEL} -e 0.5 -n - cpu:1`, WRITTEN],
    [[r44, 'cpu:1', '-n', '-m', quirky], undefined, `-m '${quirky.replace("'", "'\\''")}' -n - cpu:1`, WRITTEN],
    [['-e', '5', '-m', DEMO_MODEL, '-'], wav({ rate: 44100 }), `-m ${DEMO_MODEL} -e 5 -`, SPOKEN],
  ];
  for (const [example, command] of EXAMPLES) {
    const program = example === 'node' ? `node ${path.relative(process.cwd(), EXAMPLE)}` : cExample;
    for (const [args, input, piped, heard] of cases) {
      await t.test(`${example}: ${args.join(' ').replaceAll(dir, 'DIR')}`, () => {
        const refused = runExample(command, args, input);
        assert.equal(refused.status, 1);
        const shown = input ? 'INPUT' : r44;
        assert.equal(refused.stderr, `${input ? '-' : r44}: unsupported format (format 1, 1 channel, 16 bits, ` +
          `44100 Hz); expected PCM, 1 channel, 16 bits, 16000 Hz\n${conversionHint(shown, program, piped)}`);
        const printed = refused.stderr.trimEnd().split('\n').pop();
        const followed = spawnSync('sh', ['-c', printed.slice(printed.indexOf(' | ') + 3)],
          { env: { ...process.env, QX_VELLITH_ADDON: addonFile }, encoding: 'utf8', input: percent });
        assert.equal(followed.status, 0, followed.stderr);
        assert.match(followed.stdout, heard);
      });
    }
  }
});

// A standard input that cannot be read, or a file that cannot, is named with
// the system's reason, not taken for audio in another format.
test('the examples name an input they cannot read', async (t) => {
  // [argument, redirection, what the C example says, what the Node example says]
  const cases = [
    ['-', '<&-', '-: cannot read standard input: Bad file descriptor; pipe the WAV in, or give its path in place of -',
      // Node opens /dev/null in place of a closed standard input.
      '-: empty: 0 bytes, no WAV header or audio'],
    ['-', `<${dir}`, '-: cannot read standard input: Is a directory; pipe the WAV in, or give its path in place of -',
      '-: cannot read standard input: Illegal operation on a directory; pipe the WAV in, or give its path in place ' +
      'of -'],
    ['/dev/stdin', `<${dir}`, '/dev/stdin: cannot read standard input: Is a directory; pipe the WAV in, or give its ' +
      'path in place of /dev/stdin',
    '/dev/stdin: cannot read standard input: Illegal operation on a directory; pipe the WAV in, or give its path ' +
      'in place of /dev/stdin'],
    // Opened, but its first bytes cannot be read.
    ['/proc/self/mem', '', '/proc/self/mem: cannot read it: Input/output error',
      '/proc/self/mem: cannot read it: I/o error'],
  ];
  for (const [example, command] of EXAMPLES) {
    for (const [argument, redirection, cSays, nodeSays] of cases) {
      await t.test(`${example}: ${argument} ${redirection.replace(dir, 'DIR')}`, () => {
        const [file, argv] = command(['-m', path.join(dir, 'unused.qx'), argument, 'cpu:1']);
        const result = spawnSync('sh', ['-c', `exec "$@" ${redirection}`, 'sh', file, ...argv],
          { env: { ...process.env, QX_VELLITH_ADDON: addonFile }, encoding: 'utf8' });
        assert.equal(result.status, 1);
        assert.equal(result.stderr, `${example === 'node' ? nodeSays : cSays}\n`);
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

// `bytes` (a WAV file) with its "data" chunk's size field set to `size`.
function withDataSize(bytes, size) {
  const copy = Buffer.from(bytes);
  copy.writeUInt32LE(size, copy.indexOf('data', 12, 'latin1') + 4);
  return copy;
}

test('the examples read a WAV from a pipe, streamed sizes included, and warn about short data', {
  skip: process.env.QX_VELLITH_TEST_MODEL ? false
    : 'set QX_VELLITH_TEST_MODEL to a .qx model file to run the examples',
}, async (t) => {
  const model = process.env.QX_VELLITH_TEST_MODEL;
  const samples = new Int16Array(16000).map((_, i) => (i > 4000 && i < 11000 ? Math.round(8000 *
    Math.sin(2 * Math.PI * 600 * i / 16000)) : 0));
  const whole = wav({ samples, extraChunk: true });
  const dataBytes = samples.length * 2;
  // The first 0.6 s of the same audio, as a complete file.
  const part = wav({ samples: samples.subarray(0, 9600), extraChunk: true });
  const warning = (name) => `${name}: warning: truncated: the "data" chunk holds ${dataBytes} bytes, ` +
    'the input ended after 19200\n';
  for (const [example, command] of EXAMPLES) {
    const file = path.join(dir, `${example}-whole.wav`);
    fs.writeFileSync(file, whole);
    const heard = runExample(command, ['-m', model, file, 'cpu:1']);
    assert.equal(heard.status, 0, heard.stderr);
    assert.match(heard.stdout, /^Hi\n/);
    const partFile = path.join(dir, `${example}-part.wav`);
    fs.writeFileSync(partFile, part);
    const heardPart = runExample(command, ['-m', model, partFile, 'cpu:1']);
    assert.equal(heardPart.status, 0, heardPart.stderr);
    const cases = [
      // [what, argument, standard input, what it hears, what it says]
      ['a pipe', '-', whole, heard.stdout, ''],
      ['/dev/stdin', '/dev/stdin', whole, heard.stdout, ''],
      // Writers that cannot seek back leave a placeholder size: data to the end.
      ['a streamed size of 0x7FFFF000', '-', withDataSize(whole, 0x7FFFF000),
        heard.stdout, ''],
      ['a streamed size of 0xFFFFFFFF', '-', withDataSize(whole, 0xFFFFFFFF),
        heard.stdout, ''],
      ['a size of 0', '-', withDataSize(whole, 0), heard.stdout,
        '-: warning: the "data" chunk\'s size is 0 (an unfinished header); reading samples to the end of the ' +
        'input\n'],
      // Data that ends early: what is there is heard, and the shortfall said.
      ['a truncated pipe', '-', whole.subarray(0, whole.length - (dataBytes - 19200)), heardPart.stdout,
        warning('-')],
    ];
    for (const [what, argument, input, stdout, stderr] of cases) {
      await t.test(`${example}: ${what}`, () => {
        const result = runExample(command, ['-m', model, argument, 'cpu:1'], input);
        assert.equal(result.status, 0, result.stderr);
        assert.equal(result.stdout, stdout);
        assert.equal(result.stderr, stderr);
      });
    }
    await t.test(`${example}: a truncated file`, () => {
      const truncated = path.join(dir, `${example}-truncated.wav`);
      fs.writeFileSync(truncated, whole.subarray(0, whole.length - (dataBytes - 19200)));
      const result = runExample(command, ['-m', model, truncated, 'cpu:1']);
      assert.equal(result.status, 0, result.stderr);
      assert.equal(result.stdout, heardPart.stdout);
      assert.equal(result.stderr, warning(truncated));
    });
  }
});

// A model file with its "vellith" magic (after the 16-byte section header) changed.
function wrongMagic() {
  const bytes = Buffer.from(fs.readFileSync(DEMO_MODEL));
  bytes.write('vellitx', 16, 'latin1');
  return bytes;
}
const NOT_A_MODEL = (model) =>
  `${model} is not a model file: -m takes a .qx model, which begins with its VELLITH section.`;
// A file that ends where the engine's stack says it does.
const CUT_SHORT = (size) => (model) =>
  `The model file ${model} ends early, at byte ${size}: it is cut short; copy or download it again.`;
// [what, file, advice, the innermost message of the stack when it is checked]
const CHECK_THE_MODEL = (model) =>
  `Check the model file ${model} (-m MODEL.qx): it must exist and be a complete .qx model.`;
const CUT = (part, end, size) =>
  `  ee4c299 000000CA: Model file ends before its sections do: ${part} ends at byte ${end}, the file at byte ${size}.`;
const demoBytes = fs.readFileSync(DEMO_MODEL);
const vellithSize = demoBytes.readInt32LE(0);
// The demo model with its last section (VLWORDS, four values) declared and
// cut to 20 bytes: the file ends where the section does, inside its values.
function shortWords() {
  const bytes = Buffer.from(demoBytes.subarray(0, demoBytes.length - 4));
  bytes.writeInt32LE(20, bytes.length - 20);
  return bytes;
}
const MODELS = [
  ['a WAV file', wav({ samples: new Int16Array(700) }), NOT_A_MODEL, null],
  ['a short text file', Buffer.from('hello\n'), NOT_A_MODEL, CUT('the header of the VELLITH section', 16, 6)],
  ['an empty file', Buffer.alloc(0),
    (model) => `The model file ${model} is empty (0 bytes): copy or download it again.`,
    CUT('the header of the VELLITH section', 16, 0)],
  ['the first 10 bytes of a model', demoBytes.subarray(0, 10), CUT_SHORT(10),
    CUT('the header of the VELLITH section', 16, 10)],
  ['the first 3000 bytes of a model', demoBytes.subarray(0, 3000), CUT_SHORT(3000),
    CUT('the VELLITH section', vellithSize, 3000)],
  ['the first 700000 bytes of a model', demoBytes.subarray(0, 700000), CUT_SHORT(700000),
    CUT('the VELLITH section', vellithSize, 700000)],
  ['a model cut in its decoder values', demoBytes.subarray(0, vellithSize + 4), CUT_SHORT(vellithSize + 4),
    CUT('the block of five decoder values', vellithSize + 10, vellithSize + 4)],
  ['a model cut in a section header', demoBytes.subarray(0, vellithSize + 10 + 7), CUT_SHORT(vellithSize + 10 + 7),
    CUT('the header of the LANGINF section', vellithSize + 10 + 16, vellithSize + 10 + 7)],
  ['a model one byte short', demoBytes.subarray(0, demoBytes.length - 1), CUT_SHORT(demoBytes.length - 1),
    CUT('the VLWORDS section', demoBytes.length, demoBytes.length - 1)],
  // Whole, but a section shorter than what it holds: not cut short.
  ['a model whose last section is too short', shortWords(), CHECK_THE_MODEL, null],
  ['a model with a wrong magic', wrongMagic(),
    (model) => `The model file ${model} was refused; the messages below say why, innermost cause first.`, null],
];
const noGpu = !(require(addonFile).list_hardware_devices().hardware_devices ?? [])
  .some((name) => name.startsWith('gpu'));

// What a failed start printed: the lines that say what to fix, then the
// failed call's status name and its error stack.
function failedStart(stderr, failed) {
  const lines = stderr.trimEnd().split('\n');
  const at = lines.findIndex((line) => line.startsWith(`${failed}: `));
  assert.ok(at > 0, `what to fix comes before "${failed}":\n${stderr}`);
  const stack = lines.slice(at + 1);
  assert.ok(stack.every((line) => /^ {2}ee4c299 [0-9A-F]{8}: /.test(line)), stderr);
  return { advice: lines.slice(0, at), status: lines[at].slice(failed.length + 2), stack };
}

test('a failed start says what to fix, then names the status and the error stack', async (t) => {
  const file = path.join(dir, 'valid.wav');
  fs.writeFileSync(file, wav({ extraChunk: true, samples: new Int16Array(700) }));
  const missing = path.join(dir, 'missing.qx');
  for (const [example, command] of EXAMPLES) {
    const failed = example === 'node' ? 'init failed' : 'qx_vellith_init failed';
    await t.test(`${example}: a missing model`, () => {
      const result = runExample(command, ['-m', missing, file, 'cpu:1']);
      assert.equal(result.status, 1);
      assert.equal(result.stderr,
        `Cannot read the model file ${missing} (-m MODEL.qx): No such file or directory.\n` +
        `${failed}: IO_ERROR\n` +
        `  ee4c299 000000C9: Failed to open file \`${missing}\`.\n` +
        '  ee4c299 00000136: d6c9ea7\n');
    });
    // A device string that is not one, or whose number is not: what is wrong
    // with it, the device strings and this machine's devices.
    const DEVICES = [
      ['cpux', 'it is not one of the device strings below'],
      ['cpu:abc', 'after "cpu:" comes a whole number of threads, not "abc"'],
      ['cpu:1x', 'after "cpu:" comes a whole number of threads, not "1x"'],
      ['cpu:x', 'after "cpu:" comes a whole number of threads, not "x"'],
      ['gpu:x', 'after "gpu:" comes a whole number, the GPU\'s index, not "x"'],
      // Beyond what the engine reads as a number at all.
      ['cpu:99999999999999999999', 'after "cpu:" comes a whole number of threads, and 99999999999999999999 is too ' +
        'large'],
      ['gpu:-99999999999999999999', 'after "gpu:" comes a whole number, the GPU\'s index, and -99999999999999999999 ' +
        'is too small'],
    ];
    for (const [device, fault] of DEVICES) {
      await t.test(`${example}: device ${device}`, () => {
        const result = runExample(command, ['-m', missing, file, device]);
        assert.equal(result.status, 1);
        const { advice, status, stack } = failedStart(result.stderr, failed);
        assert.deepEqual(advice.slice(0, 2), [`The device string "${device}" is not valid: ${fault}.`,
          'Device strings: best, cpu, cpu:THREADS, gpu, gpu:INDEX; this machine has:']);
        assert.match(advice[2], /^ {2}cpu:\[0-\d+\] - CPU \(\d+ threads\)$/);
        assert.equal(status, 'INVALID_ARGUMENT');
        // The engine names every device string it refuses.
        assert.deepEqual(stack, [`  ee4c299 00000322: ${device} is not a valid device string`,
          '  ee4c299 0000012C: Trelmaris Error.']);
      });
    }
    await t.test(`${example}: gpu on a machine without one`, { skip: noGpu ? false : 'this machine has a GPU' }, () => {
      const result = runExample(command, ['-m', missing, file, 'gpu']);
      assert.equal(result.status, 1);
      const { advice } = failedStart(result.stderr, failed);
      assert.deepEqual(advice.slice(0, 2), [
        'The device "gpu" could not be started: this machine has no GPU that this library can use (none, or no ' +
        'driver for it).',
        'Device strings: best, cpu, cpu:THREADS, gpu, gpu:INDEX; this machine has:']);
      assert.ok(advice.slice(2).every((line) => /^ {2}cpu:/.test(line)), result.stderr);
    });
    await t.test(`${example}: a directory as the model`, () => {
      const result = runExample(command, ['-m', dir, file, 'cpu:1']);
      assert.equal(result.status, 1);
      const { advice, status } = failedStart(result.stderr, failed);
      assert.deepEqual(advice, [`${dir} is a directory: -m takes a .qx model file.`]);
      assert.equal(status, 'IO_ERROR');
    });
    // The model read at positions of its own: a pipe cannot serve, whole or
    // not, however it is named. (The shell's pipe: spawnSync's input comes
    // through a socket.)
    for (const [named, bytes] of [['/dev/stdin', demoBytes], ['/dev/stdin', demoBytes.subarray(0, 3000)],
      ['/proc/self/fd/0', demoBytes]]) {
      await t.test(`${example}: the model on a pipe as ${named}, ${bytes.length} bytes`, () => {
        const piped = path.join(dir, 'piped.model');
        fs.writeFileSync(piped, bytes);
        const result = runExample((args) => {
          const [program, argv] = command(args);
          return ['sh', ['-c', 'cat "$0" | "$@"', piped, program, ...argv]];
        }, ['-m', named, file, 'cpu:1']);
        assert.equal(result.status, 1);
        const { advice, status } = failedStart(result.stderr, failed);
        assert.deepEqual(advice, [`${named} is a pipe: -m takes a model file that can be read at any position; ` +
          'save it to a file first.']);
        assert.equal(status, 'IO_ERROR');
      });
    }
    // A socket serves no better, and cannot be opened through its name at all.
    for (const named of ['/dev/stdin', '/proc/self/fd/0']) {
      await t.test(`${example}: the model on a socket as ${named}`, () => {
        const result = runExample(command, ['-m', named, file, 'cpu:1'], demoBytes);
        assert.equal(result.status, 1);
        const { advice, status } = failedStart(result.stderr, failed);
        assert.deepEqual(advice, [`${named} is a socket: -m takes a model file that can be read at any position; ` +
          'save it to a file first.']);
        assert.equal(status, 'IO_ERROR');
      });
    }
    // Model files: not one at all, one cut short, one the engine refuses.
    for (const [name, bytes, says, innermost] of MODELS) {
      await t.test(`${example}: ${name} as the model`, () => {
        const model = path.join(dir, `${name.replace(/[^a-z0-9]+/gi, '-')}.model`);
        fs.writeFileSync(model, bytes);
        const result = runExample(command, ['-m', model, file, 'cpu:1']);
        assert.equal(result.status, 1);
        const { advice, status, stack } = failedStart(result.stderr, failed);
        assert.deepEqual(advice, [says(model)]);
        assert.match(status, /^[A-Z_]+$/);
        assert.notEqual(stack.length, 0);
        if (innermost) assert.equal(stack[0], innermost);
      });
    }
  }
});

// Run as a user of its own that may have no more processes or threads than
// the example has when it starts (RLIMIT_NPROC, which binds a user without
// the right to exceed it: a user id that no process has, keeping only the
// right to read any file): a device with a pool of threads cannot start,
// and the examples say so and end at once; one thread needs no pool. The C
// example gets a limit of one; the Node example lowers its own limit to the
// threads Node has started before the example runs.
const ALONE = '3517029';
const canLimitThreads = process.getuid?.() === 0 && ['prlimit', 'setpriv'].every((program) =>
  spawnSync(program, ['--version']).status === 0);
test('the examples end with advice when the device\'s threads cannot be started', {
  skip: canLimitThreads ? false : 'needs root, prlimit and setpriv to run as a user of its own',
}, async (t) => {
  const preload = path.join(dir, 'no-more-threads.js');
  fs.writeFileSync(preload, "require('node:child_process').execFileSync('prlimit', ['--pid', String(process.pid), " +
    "`--nproc=${require('node:fs').readdirSync('/proc/self/task').length}`]);\n");
  const alone = ['setpriv', `--reuid=${ALONE}`, `--regid=${ALONE}`, '--clear-groups',
    '--inh-caps=+dac_override,+dac_read_search', '--ambient-caps=+dac_override,+dac_read_search'];
  const limited = {
    node: (args) => [alone[0], [...alone.slice(1), process.execPath, '--require', preload, EXAMPLE, ...args]],
    C: (args) => ['prlimit', ['--nproc=1', ...alone, cExample, ...args]],
  };
  const processors = os.availableParallelism();
  const threadsOf = (device) => device.startsWith('cpu:') ? Math.min(Number(device.slice(4)), processors)
    : Math.max(1, Math.floor(processors / 2));
  const audio = path.join(__dirname, '..', 'data', 'demo', 'percent.wav');
  for (const [example] of EXAMPLES) {
    const failed = example === 'node' ? 'init failed' : 'qx_vellith_init failed';
    for (const device of ['cpu:1', 'cpu:2', 'cpu:4', 'cpu', 'best']) {
      await t.test(`${example}: ${device}`, () => {
        const [file, argv] = limited[example](['-m', DEMO_MODEL, audio, device]);
        const result = spawnSync(file, argv, {
          env: { ...process.env, QX_VELLITH_ADDON: addonFile }, encoding: 'utf8', timeout: 120000,
        });
        assert.equal(result.signal, null, `${device} did not end: ${result.stderr}`);
        if (threadsOf(device) === 1) {
          assert.equal(result.status, 0, result.stderr);
          assert.match(result.stdout, /^Twenty three\n/);
          return;
        }
        assert.equal(result.status, 1, result.stderr);
        const { advice, status, stack } = failedStart(result.stderr, failed);
        assert.equal(advice[0], `The device "${device}" could not be started: out of memory, or not all of its ` +
          'threads could be started (a limit on processes or threads); "cpu:1" needs no threads of its own.');
        assert.equal(status, 'OUT_OF_MEMORY');
        assert.equal(stack[stack.length - 1], '  ee4c299 0000012C: Trelmaris Error.');
      });
    }
  }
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
    for (const args of [[], ['-m', 'model.qx'], ['-e', '0.5']]) {
      await t.test(`${example}: ${args.join(' ') || '(none)'}`, () => {
        const result = runExample(command, args);
        assert.equal(result.status, 2);
        checkUsage(result.stderr);
        assert.equal(result.stdout, '');
      });
    }
    // Named, before or after the file; then the usage.
    for (const [args, said] of [[['-x', 'a.wav'], 'unknown option -x'],
      [['a.wav', '--verbose'], 'unknown option --verbose'], [['a.wav', '-e'], '-e needs a value'],
      [['a.wav', 'cpu', '-m'], '-m needs a value'],
      [['a.wav', 'cpu', 'extra'],
        'unexpected argument "extra": AUDIO.wav ("a.wav") and DEVICE ("cpu") are already given'],
      [['-n', 'a.wav', '-', '-e', '1', 'b.wav'],
        'unexpected argument "b.wav": AUDIO.wav ("a.wav") and DEVICE ("-") are already given']]) {
      await t.test(`${example}: ${args.join(' ')}`, () => {
        const result = runExample(command, args);
        assert.equal(result.status, 2);
        const [first, ...rest] = result.stderr.split('\n');
        assert.equal(first.replace(/^\S+: /, ''), said);
        checkUsage(rest.join('\n'));
        assert.equal(result.stdout, '');
      });
    }
    await t.test(`${example}: -e without a number`, () => {
      for (const value of ['soon', '1s', 'infinite']) {
        const result = runExample(command, ['-e', value, 'a.wav']);
        assert.equal(result.status, 2, value);
        assert.match(result.stderr, new RegExp(`-e needs a number of seconds, not "${value}"\n$`));
      }
    });
    await t.test(`${example}: -e below 0`, () => {
      for (const value of ['-1', '-0.25', '-inf', '-1e-50', '-1e-400']) {
        const result = runExample(command, ['-e', value, 'a.wav']);
        assert.equal(result.status, 2, value);
        // Said once, as the option's fault, before any model is opened.
        assert.match(result.stderr, new RegExp(`^\\S+: -e ${value} is out of range: the endpoint duration is 0 ` +
          'seconds or more\n$'));
        assert.equal(result.stdout, '');
      }
    });
    // The engine counts endpoints in frames of 0.032 s, and ends an utterance
    // itself after 5 s of quiet: outside that range -e would do nothing.
    await t.test(`${example}: -e below one frame or above 5 seconds`, () => {
      const BELOW = 'less than one frame \\(0\\.032 seconds\\) turns endpoints off; give 0 for none, or 0\\.032 to 5 ' +
        'seconds';
      const ABOVE = 'after 5 seconds of quiet the engine ends the utterance itself, before any longer endpoint; give ' +
        '0\\.032 to 5 seconds';
      // A value a float holds as 0 is not 0; nan is no duration at all.
      const RANGE = 'give 0 for none, or 0\\.032 to 5 seconds';
      for (const [value, why] of [['0.01', BELOW], ['0.0319', BELOW], ['5.5', ABOVE], ['1e40', ABOVE],
        ['1e-50', BELOW], ['1e-400', BELOW], ['inf', ABOVE], ['Infinity', ABOVE], ['1e400', ABOVE],
        ['nan', RANGE], ['NaN', RANGE]]) {
        const result = runExample(command, ['-e', value, 'a.wav']);
        assert.equal(result.status, 2, value);
        assert.match(result.stderr, new RegExp(`^\\S+: -e ${value} is out of range: ${why}\n$`));
        assert.equal(result.stdout, '');
      }
      // The ends of the range pass: the audio file is what fails then.
      const missing = path.join(dir, 'missing.wav');
      for (const value of ['0', '0.032', '5', '0e-400', '-0']) {
        const result = runExample(command, ['-e', value, missing]);
        assert.equal(result.status, 1, value);
        assert.equal(result.stderr, `cannot open ${missing}: No such file or directory\n`);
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
      // Options may come after the audio and the device.
      const after = runExample(command, [file, 'cpu:1', '-e', '0.5']);
      assert.equal(after.status, 0, after.stderr);
      assert.equal(after.stdout, split.stdout);
    });
  }
  if (outputs.length === 2) assert.equal(outputs[1], outputs[0]);
});

// Output the examples cannot write (a full disk, a closed standard output) is
// named with the system's reason, and the exit status is 1. A reader that has
// gone (a broken pipe, as | head -1 leaves one) ends the output quietly, with
// the status of a run whose output is read: where SIGPIPE is not ignored the
// signal ends the C example at its first write; Node ignores it.
test('the examples say what they cannot write, and end quietly where the reader has gone', async (t) => {
  const audio = path.join(__dirname, '..', 'data', 'demo', 'percent.wav');
  // The example with `args`, as `sh -c` runs `script` with them as "$@".
  const inShell = (command, args, script, env = {}) => {
    const [file, argv] = command(args);
    return spawnSync('sh', ['-c', script, 'sh', file, ...argv],
      { env: { ...process.env, QX_VELLITH_ADDON: addonFile, ...env }, encoding: 'utf8' });
  };
  const SIGPIPE_STATUS = 128 + os.constants.signals.SIGPIPE;
  for (const [example, command] of EXAMPLES) {
    const program = example === 'node' ? 'transcribe.js' : cExample;
    const cases = [
      // [what, arguments, redirection, status, reason]
      ['a full disk', [audio, 'cpu:1'], '>/dev/full', 1, 'No space left on device'],
      ['--help to a full disk', ['--help'], '>/dev/full', 1, 'No space left on device'],
      // Node opens /dev/null in place of a closed standard output: no write fails.
      ...(example === 'node' ? [['a closed standard output', [audio, 'cpu:1'], '>&-', 0, null]]
        : [['a closed standard output', [audio, 'cpu:1'], '>&-', 1, 'Bad file descriptor']]),
    ];
    for (const [what, args, redirection, status, reason] of cases) {
      await t.test(`${example}: ${what}`, () => {
        const result = inShell(command, args, `exec "$@" ${redirection}`);
        assert.equal(result.status, status);
        assert.equal(result.stderr, reason ? `${program}: cannot write standard output: ${reason}\n` : '');
      });
    }
    // The pipe's reading end is closed before the audio comes through a
    // named pipe, so that the first write finds the reader gone.
    for (const ignored of [false, true]) {
      await t.test(`${example}: a reader that has gone${ignored ? ', SIGPIPE ignored' : ''}`, () => {
        const files = { FIFO: path.join(dir, `${example}-gone.fifo`), STATUS: path.join(dir, `${example}-gone.status`),
          AUDIO: audio };
        fs.rmSync(files.FIFO, { force: true });
        const result = inShell(command, ['-', 'cpu:1'], `mkfifo "$FIFO" && { ${ignored ? "trap '' PIPE; " : ''}` +
          '"$@" <"$FIFO"; echo $? >"$STATUS"; } | { exec <&-; cat "$AUDIO" >"$FIFO"; }', files);
        assert.equal(result.stderr, '');
        const signalled = example === 'C' && !ignored;
        assert.equal(fs.readFileSync(files.STATUS, 'utf8'), `${signalled ? SIGPIPE_STATUS : 0}\n`);
      });
    }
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

test('the Node example copied out of the checkout loads the installed package', () => {
  // The package as cmake --install lays it out, in a project's node_modules.
  const project = fs.mkdtempSync(path.join(dir, 'project-'));
  const installed = path.join(project, 'node_modules', 'qx-vellith');
  fs.mkdirSync(installed, { recursive: true });
  for (const file of ['index.js', 'package.json']) {
    fs.copyFileSync(path.join(__dirname, '..', '..', 'platform', 'node', file), path.join(installed, file));
  }
  fs.copyFileSync(addonFile, path.join(installed, 'qx_vellith.node'));
  fs.mkdirSync(path.join(project, 'bin'));
  const copy = path.join(project, 'bin', 'transcribe.js');
  fs.copyFileSync(EXAMPLE, copy);
  const env = { ...process.env };
  delete env.QX_VELLITH_ADDON;  // the package finds the addon beside its index.js
  const audio = path.join(__dirname, '..', 'data', 'demo', 'percent.wav');
  const result = spawnSync(process.execPath, [copy, '-m', DEMO_MODEL, audio, 'cpu:1'],
    { cwd: project, env, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  assert.match(result.stdout, /^Twenty three\n/);
  // The package ships no model: without -m the copy says that it needs one
  // and where the demo model is, and its usage names no default.
  const unnamed = spawnSync(process.execPath, [copy, audio, 'cpu:1'], { cwd: project, env, encoding: 'utf8' });
  assert.equal(unnamed.status, 2);
  assert.equal(unnamed.stderr, 'transcribe.js: no model given, and no default here (the English demo model ships ' +
    'with the source tree, as models/en-demo.qx): give one with -m MODEL.qx\n');
  assert.equal(unnamed.stdout, '');
  // The model where the audio goes is named there too, with the audio given.
  const swapped = spawnSync(process.execPath, [copy, DEMO_MODEL, audio], { cwd: project, env, encoding: 'utf8' });
  assert.equal(swapped.status, 1);
  assert.equal(swapped.stderr, `${DEMO_MODEL}: a model file, not audio; the model goes after -m: node ` +
    `${path.join('bin', 'transcribe.js')} -m ${DEMO_MODEL} ${audio}\n`);
  assert.equal(swapped.stdout, '');
  const help = spawnSync(process.execPath, [copy, '--help'], { cwd: project, env, encoding: 'utf8' });
  assert.equal(help.status, 0, help.stderr);
  assert.ok(help.stdout.includes('\n  -m MODEL.qx  model file (no default here: the English demo model ships with ' +
    'the\n               source tree, as models/en-demo.qx)\n'), help.stdout);
  assert.doesNotMatch(help.stdout, /default: the English demo model/);
});

// Where the Node example finds no package to load, it says what to build or
// install, without a stack trace, once the audio file's header is checked;
// --help prints the usage all the same.
test('the Node example without its package says how to get it', async (t) => {
  const NODE_PACKAGE = path.join(__dirname, '..', '..', 'platform', 'node');
  const cases = [
    // A source tree whose library is not built: the package's source folder
    // (with the binding's source beside index.js) and no build/.
    ['the checkout before any build', 'checkout', ['index.js', 'package.json', 'qx_vellith_napi.cpp'],
      (root) => 'transcribe.js: qx_vellith.node not found (looked in ' +
        `${path.join(root, 'platform', 'node', 'qx_vellith.node')}, ${path.join(root, 'build', 'qx_vellith.node')}): ` +
        `build the library first, in ${root}: bash scripts/setup.sh (installs the build dependencies and builds ` +
        'build/), or the cmake commands of its README.md; or set QX_VELLITH_ADDON to the addon path\n'],
    // The example copied where no node_modules holds qx-vellith.
    ['a copy where the package is not installed', 'copy', null,
      () => 'transcribe.js: the package qx-vellith is not installed where this program can find it (a ' +
        'node_modules folder here or above). Install it into this project from an installed build:\n' +
        '  npm install PREFIX/lib/node_modules/qx-vellith    (after cmake --install build --prefix PREFIX)\n' +
        '  npm install ./qx-vellith-*.tgz                    (a tarball made by npm pack of that folder)\n'],
  ];
  const env = { ...process.env };
  delete env.QX_VELLITH_ADDON;
  delete env.NODE_PATH;
  for (const [what, name, packageFiles, says] of cases) {
    await t.test(what, () => {
      const root = fs.mkdtempSync(path.join(dir, `${name}-`));
      fs.mkdirSync(path.join(root, 'examples'));
      fs.copyFileSync(EXAMPLE, path.join(root, 'examples', 'transcribe.js'));
      if (packageFiles) {
        fs.mkdirSync(path.join(root, 'platform', 'node'), { recursive: true });
        for (const file of packageFiles) {
          fs.copyFileSync(path.join(NODE_PACKAGE, file), path.join(root, 'platform', 'node', file));
        }
      }
      fs.writeFileSync(path.join(root, 'a.wav'), wav());
      const result = spawnSync(process.execPath, [path.join('examples', 'transcribe.js'), '-m', 'm.qx', 'a.wav'],
        { cwd: root, env, encoding: 'utf8' });
      assert.equal(result.status, 1);
      assert.equal(result.stderr, says(root));
      assert.equal(result.stdout, '');
      // Faults of the audio are said first: audio that is not there, a file
      // that is not WAV, a model file where the audio goes.
      fs.writeFileSync(path.join(root, 'c.mp3'), 'ID3\x04\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x00', 'latin1');
      fs.copyFileSync(DEMO_MODEL, path.join(root, 'm.qx'));
      const program = path.join('examples', 'transcribe.js');
      for (const [args, said] of [
        [['-m', 'm.qx', 'b.wav'], 'cannot open b.wav: No such file or directory\n'],
        [['-m', 'm.qx', 'c.mp3'],
          `c.mp3: not a RIFF/WAVE file\n${conversionHint('c.mp3', `node ${program}`, '-m m.qx -')}`],
        // No model given and no default here: the piped command asks for one.
        [['c.mp3', '-n'],
          `c.mp3: not a RIFF/WAVE file\n${conversionHint('c.mp3', `node ${program}`, '-m MODEL.qx -n -')}`],
        [['m.qx', 'a.wav'], `m.qx: a model file, not audio; the model goes after -m: node ${program} -m m.qx a.wav\n`],
      ]) {
        const refused = spawnSync(process.execPath, [program, ...args], { cwd: root, env, encoding: 'utf8' });
        assert.equal(refused.status, 1, args.join(' '));
        assert.equal(refused.stderr, said);
        assert.equal(refused.stdout, '');
      }
      // The usage needs no package.
      const help = spawnSync(process.execPath, [path.join('examples', 'transcribe.js'), '--help'],
        { cwd: root, env, encoding: 'utf8' });
      assert.equal(help.status, 0, help.stderr);
      assert.match(help.stdout, USAGE);
      assert.equal(help.stderr, '');
    });
  }
});

// QX_VELLITH_ADDON naming a file that does not load as the addon: the file
// and the loader's reason in one line, without a stack trace. The library
// under its own name is the addon all the same.
test('the Node example names an addon path that does not load', async (t) => {
  const libraryDir = path.dirname(addonFile);
  const library = fs.readdirSync(libraryDir).find((name) => /^libqx_vellith\.so\.\d+\.\d+\.\d+$/.test(name));
  // JavaScript that, run, would load nothing and say nothing.
  const text = path.join(dir, 'addon.js');
  fs.writeFileSync(text, "'use strict';\nmodule.exports = {};\n".repeat(4));
  const short = path.join(dir, 'short.node');
  fs.writeFileSync(short, 'hello\n');
  const missing = path.join(dir, 'missing.node');
  const cases = [
    // [what, QX_VELLITH_ADDON, the loader's reason]
    ['a JavaScript file', text, /invalid ELF header/],
    ['a text file named .node', short, /file too short/],
    ['a directory', dir, /Is a directory/],
    ['a missing file', missing, /Cannot find module/],
  ];
  const audio = path.join(__dirname, '..', 'data', 'demo', 'percent.wav');
  for (const [what, file, reason] of cases) {
    await t.test(what, () => {
      const result = spawnSync(process.execPath, [EXAMPLE, audio, 'cpu:1'],
        { env: { ...process.env, QX_VELLITH_ADDON: file }, encoding: 'utf8' });
      assert.equal(result.status, 1);
      const said = `transcribe.js: QX_VELLITH_ADDON names ${file}, which does not load as the addon (`;
      assert.ok(result.stderr.startsWith(said), result.stderr);
      assert.ok(result.stderr.endsWith('): set it to the path of qx_vellith.node, or unset it\n'), result.stderr);
      assert.match(result.stderr, reason);
      assert.equal(result.stderr.split('\n').length, 2, result.stderr);
    });
  }
  await t.test('the library under its own name', { skip: library ? false : 'no versioned library here' }, () => {
    const result = spawnSync(process.execPath, [EXAMPLE, audio, 'cpu:1'],
      { env: { ...process.env, QX_VELLITH_ADDON: path.join(libraryDir, library) }, encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^Twenty three\n/);
  });
});
