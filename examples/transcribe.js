#!/usr/bin/env node
'use strict';
// Streams a 16 kHz mono 16-bit PCM WAV file through the engine and prints each
// decided piece of text as it arrives, with word times and confidences.
//
//   node examples/transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
//
// Options may also come after AUDIO.wav and DEVICE. AUDIO.wav may be "-" (or
// /dev/stdin): the WAV is read from standard input as it arrives, so live
// audio can be piped in, e.g.
//   arecord -f S16_LE -r 16000 -c 1 -t wav | node examples/transcribe.js -
// Without -m it uses the English demo model of this checkout (the package
// ships no model: a copy outside the checkout needs -m, and says so). With -e the
// engine raises its endpoint flag after that much quiet following speech, and
// the program then ends the utterance with a flush, as a streaming caller does
// (while the flag is up the engine keeps the utterance open until flush).
// -n turns text normalisation on (spoken numbers, decimals and signs written
// as such).
// In this checkout it loads the package's source folder, platform/node, which
// finds the addon as its index.js describes (QX_VELLITH_ADDON, or the build
// directory of the checkout); copied anywhere else it loads the installed
// package qx-vellith.
const fs = require('fs');
const path = require('path');

const CHECKOUT_PACKAGE = path.join(__dirname, '..', 'platform', 'node', 'index.js');
const IN_CHECKOUT = fs.existsSync(CHECKOUT_PACKAGE);

// The package: this checkout's source folder, or the installed qx-vellith.
// When it cannot be loaded this says what to build or install, without a
// stack trace, and exits.
function loadPackage() {
  try {
    return require(IN_CHECKOUT ? CHECKOUT_PACKAGE : 'qx-vellith');
  } catch (error) {
    // Node's message for a missing module lists the requiring files after it.
    const reason = error.message.replace(/\nRequire stack:[\s\S]*$/, '');
    if (!IN_CHECKOUT && error.code === 'MODULE_NOT_FOUND' && reason === "Cannot find module 'qx-vellith'") {
      console.error('transcribe.js: the package qx-vellith is not installed where this program can find it ' +
        '(a node_modules folder here or above). Install it into this project from an installed build:\n' +
        '  npm install PREFIX/lib/node_modules/qx-vellith    (after cmake --install build --prefix PREFIX)\n' +
        '  npm install ./qx-vellith-*.tgz                    (a tarball made by npm pack of that folder)');
    } else if (error.code === 'MODULE_NOT_FOUND' || error.code === 'ERR_DLOPEN_FAILED') {
      console.error(`transcribe.js: ${reason}`);
    } else {
      throw error;
    }
    process.exit(1);
  }
}

// Loaded once the arguments are read and the audio file's header is checked:
// --help, wrong arguments and faults of the audio file need no package.
let vellith = null;

const DEMO_MODEL = path.join(__dirname, '..', 'models', 'en-demo.qx');
const HAVE_DEMO_MODEL = fs.existsSync(DEMO_MODEL);
const DEMO_MODEL_HOME = 'the English demo model ships with the source tree, as models/en-demo.qx';
const MODEL_OPTION = HAVE_DEMO_MODEL ? `model file (default: the English demo model, ${DEMO_MODEL})`
  : 'model file (no default here: the English demo model ships with the\n               source tree, as ' +
    'models/en-demo.qx)';
const USAGE = `usage: node transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
  AUDIO.wav    16 kHz mono 16-bit PCM; - reads it from standard input
  -m MODEL.qx  ${MODEL_OPTION}
  -e SECONDS   endpoint duration, 0.032 to 5: end the utterance (flush) after this
               much quiet following speech (default: 0, no endpoints)
  -n           text normalisation: numbers and signs written (default: off)
  DEVICE       best, cpu, cpu:THREADS, gpu or gpu:INDEX (default: best)`;

// The sub-format GUID of a WAVE_FORMAT_EXTENSIBLE header after its first two
// bytes, which hold the plain format code (1 for PCM).
const EXTENSIBLE_GUID_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71]);

// The engine's sample rate (the package's sample_rate()), known here so that
// the audio file's header is checked before the package is loaded.
const SAMPLE_RATE = 16000;

// Writers that cannot seek back to finish the header (sox or arecord writing
// to a pipe) leave a placeholder of about 2 GiB or more as the "data" size:
// such data runs to the end of the input.
const STREAMED_DATA_SIZE = 0x7FFFF000;

const STATUS_NAMES = ['SUCCESS', 'OUT_OF_MEMORY', 'IO_ERROR', 'INVALID_ARGUMENT', 'STOP_ITERATION', 'KEY_ERROR',
  'INVALID_STATE', 'RUNTIME_ERROR'];

// The input, read front to back: pipes cannot seek.
class Input {
  constructor(fd) {
    this.fd = fd;
  }

  // Up to `length` bytes; fewer only at the end of the input.
  read(length) {
    const buffer = Buffer.alloc(length);
    let got = 0;
    while (got < length) {
      let n;
      try {
        n = fs.readSync(this.fd, buffer, got, length - got, null);
      } catch (error) {
        // A non-blocking pipe with nothing in it yet: wait for the writer.
        if (error.code !== 'EAGAIN') throw error;
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 10);
        continue;
      }
      if (n === 0) break;
      got += n;
    }
    return buffer.subarray(0, got);
  }

  // Reads and drops `length` bytes; false when the input ends first.
  skip(length) {
    for (let left = length; left > 0;) {
      const piece = this.read(Math.min(left, 65536)).length;
      if (piece === 0) return false;
      left -= piece;
    }
    return true;
  }
}

// An error about the audio file; `convert` when converting the audio helps,
// `modelFile` when the file is a model file.
class AudioError extends Error {
  constructor(message, convert = false, modelFile = false) {
    super(message);
    this.convert = convert;
    this.modelFile = modelFile;
  }
}

// Whether the first 12 bytes of a file are those of a model file (a section
// header whose id is "VELLITH").
function isModelHead(head) {
  return head.length === 12 && head.toString('latin1', 4, 12) === 'VELLITH\0';
}

// Reads the header up to the first sample of the "data" chunk after checking
// that "fmt " says PCM, 1 channel, 16 bits at the engine's sample rate,
// plainly or as the sub-format of a WAVE_FORMAT_EXTENSIBLE header. Returns the
// data size as written and whether the data runs to the end of the input.
function openWav(input) {
  const riff = input.read(12);
  // Nothing for sox to convert either.
  if (riff.length === 0) throw new AudioError('empty: 0 bytes, no WAV header or audio');
  if (isModelHead(riff)) throw new AudioError('a model file, not audio', false, true);
  if (riff.length !== 12 || riff.toString('latin1', 0, 4) !== 'RIFF' || riff.toString('latin1', 8, 12) !== 'WAVE') {
    throw new AudioError('not a RIFF/WAVE file', true);
  }
  let haveFormat = false;
  for (;;) {
    const chunk = input.read(8);
    if (chunk.length !== 8) throw new AudioError('no "data" chunk');
    const id = chunk.toString('latin1', 0, 4);
    const size = chunk.readUInt32LE(4);
    let skip = size + (size & 1);
    if (id === 'fmt ') {
      const head = Math.min(size, 40);
      const fmt = input.read(head);
      if (size < 16 || fmt.length !== head) throw new AudioError('truncated "fmt " chunk');
      let format = fmt.readUInt16LE(0);
      if (format === 0xFFFE) {
        // Extensible: cbSize of at least 22, then valid bits, channel mask and
        // the sub-format GUID.
        if (head < 40 || fmt.readUInt16LE(16) < 22) throw new AudioError('truncated "fmt " chunk');
        if (fmt.subarray(26, 40).equals(EXTENSIBLE_GUID_TAIL)) format = fmt.readUInt16LE(24);
      }
      const channels = fmt.readUInt16LE(2);
      const rate = fmt.readUInt32LE(4);
      const bits = fmt.readUInt16LE(14);
      if (format !== 1 || channels !== 1 || bits !== 16 || rate !== SAMPLE_RATE) {
        throw new AudioError(`unsupported format (format ${format}, ${channels} channel${channels === 1 ? '' : 's'}, ` +
          `${bits} bits, ${rate} Hz); ` +
          `expected PCM, 1 channel, 16 bits, ${SAMPLE_RATE} Hz`, true);
      }
      haveFormat = true;
      skip -= head;
    } else if (id === 'data') {
      if (!haveFormat) throw new AudioError('"data" chunk before "fmt " chunk');
      return { declared: size, toEnd: size === 0 || size >= STREAMED_DATA_SIZE };
    }
    if (!input.skip(skip)) throw new AudioError('truncated chunk');
  }
}

// Says that `wavPath`, given where the audio goes, is a model file, with the
// order these examples take: the model after -m, then the arguments given
// after it (`rest`: the audio and the device; one alone is the audio unless
// it is a device string).
function printModelAsAudio(wavPath, rest) {
  const model = shellWord(isStandardInput(wavPath) ? 'MODEL.qx' : wavPath);
  const audio = rest.length === 0 || (rest.length === 1 && deviceStringFault(rest[0]) === null) ? ' AUDIO.wav' : '';
  console.error(`${wavPath}: a model file, not audio; the model goes after -m: node ${programWord()} -m ${model}` +
    `${audio}${rest.map((word) => ` ${shellWord(word)}`).join('')}`);
}

// Why the system could not open a file, from the message of Node's error
// ("ENOENT: no such file or directory, open 'x'"), written as C's strerror
// writes it.
function systemReason(error) {
  const reason = /^[A-Z0-9]+: ([^,]+),/.exec(error.message)?.[1] ?? error.message;
  return reason.charAt(0).toUpperCase() + reason.slice(1);
}

// 'a pipe' or 'a socket' when `file` names one, which cannot be read at a
// position of the reader's choosing (as a model is read); else null.
function streamKind(file) {
  try {
    const stat = fs.statSync(file);
    return stat.isFIFO() ? 'a pipe' : stat.isSocket() ? 'a socket' : null;
  } catch {
    return null;
  }
}

// Whether `file` names a directory.
function isDirectory(file) {
  try {
    return fs.statSync(file).isDirectory();
  } catch {
    return false;
  }
}

// Whether the audio path names standard input.
function isStandardInput(wavPath) {
  return wavPath === '-' || wavPath === '/dev/stdin';
}

// `text` as one shell word: as it is when it holds only safe characters, else
// in single quotes.
function shellWord(text) {
  return /^[A-Za-z0-9_./+,:@%-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// This program as a command to type here.
function programWord() {
  return shellWord(path.relative(process.cwd(), __filename) || __filename);
}

// How to turn any audio into what this program reads: into a file, or straight
// into this program with what the user gave besides the audio (`given`: the
// model, the text of -e and the device, each null when not given, and -n), so
// that the piped command runs as printed (a model is asked for where none was
// given and there is no default).
function printConversionHint(wavPath, given) {
  const input = shellWord(isStandardInput(wavPath) ? 'INPUT' : wavPath);
  const model = given.model ?? (HAVE_DEMO_MODEL ? null : 'MODEL.qx');
  const options = [
    ...(model === null ? [] : ['-m', model]),
    ...(given.endpoint === null ? [] : ['-e', given.endpoint]),
    ...(given.normalize ? ['-n'] : []),
    '-',
    ...(given.device === null ? [] : [given.device]),
  ];
  console.error('Convert it with sox (apt-get install sox, and libsox-fmt-mp3 for MP3):\n' +
    `  sox ${input} -r 16000 -c 1 -b 16 -e signed-integer OUTPUT.wav\n` +
    `  sox ${input} -t wav -r 16000 -c 1 -b 16 -e signed-integer - | node ${programWord()} ` +
    options.map(shellWord).join(' '));
}

// Why the engine cannot read `device` as a device string; null when it can.
// Its rules: "best", or a prefix of "cpu" or "gpu" optionally followed by ':'
// and a base-10 number as C's strtol reads it (blanks and a sign first).
function deviceStringFault(device) {
  const colon = device.indexOf(':');
  const prefix = colon < 0 ? device : device.slice(0, colon);
  const cpu = prefix.length <= 3 && 'cpu'.startsWith(prefix);
  const gpu = !cpu && prefix.length <= 3 && 'gpu'.startsWith(prefix);
  if (colon < 0 && device === 'best') return null;
  if (!cpu && !gpu) return 'it is not one of the device strings below';
  if (colon >= 0) {
    const suffix = device.slice(colon + 1);
    const number = /^[ \t\n\v\f\r]*[+-]?\d+$/.test(suffix) ? BigInt(suffix.trim()) : null;
    const what = cpu ? 'a whole number of threads' : "a whole number, the GPU's index";
    if (number !== null && (number > 2n ** 63n - 1n || number < -(2n ** 63n))) {
      return `after "${prefix}:" comes ${what}, and ${suffix} is too ${number < 0n ? 'small' : 'large'}`;
    }
    if (suffix !== '' && number === null) return `after "${prefix}:" comes ${what}, not "${suffix}"`;
  }
  return null;
}

// Says why the device could not be made (init failed with `status`), then the
// device strings and what this machine offers.
function printDeviceFault(status, device) {
  const devices = vellith.list_hardware_devices().hardware_devices ?? [];
  const fault = deviceStringFault(device);
  if (fault) {
    console.error(`The device string "${device}" is not valid: ${fault}.`);
  } else if (device.startsWith('g') && !devices.some((name) => name.startsWith('gpu'))) {
    console.error(`The device "${device}" could not be started: this machine has no GPU that this library can ` +
      'use (none, or no driver for it).');
  } else if (status === 1) {
    console.error(`The device "${device}" could not be started: out of memory, or not all of its threads could be ` +
      'started (a limit on processes or threads); "cpu:1" needs no threads of its own.');
  } else {
    console.error(`The device "${device}" could not be started.`);
  }
  console.error('Device strings: best, cpu, cpu:THREADS, gpu, gpu:INDEX; this machine has:');
  for (const name of devices) console.error(`  ${name}`);
}

// The first 12 bytes of the file at `file` (fewer when it is shorter), or
// the error when it cannot be read.
function fileHead(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch (error) {
    return error;
  }
  try {
    const head = Buffer.alloc(12);
    return head.subarray(0, fs.readSync(fd, head, 0, 12, 0));
  } catch (error) {
    return error;
  } finally {
    fs.closeSync(fd);
  }
}

// true when the file at `file` begins as a model file does, as far as it goes
// (a file cut within its first 12 bytes, an empty one included), false when
// it does not, the error when it cannot be read.
function startsAsModel(file) {
  const head = fileHead(file);
  if (head instanceof Error) return head;
  return head.length <= 4 || head.subarray(4).equals(Buffer.from('VELLITH\0', 'latin1').subarray(0, head.length - 4));
}

// Prints what to fix after a failed init (the device string, or the model
// file), then the status name and the error stack of the failed call.
function printErrors(what, status, init = null) {
  const stack = vellith.get_error_stack().message_stack ?? [];
  if (init) printInitAdvice(status, stack, init);
  console.error(`${what} failed: ${STATUS_NAMES[status] ?? `status ${status}`}`);
  for (const message of stack) console.error(`  ${message}`);
}

// The size of the file that the engine's message for a model file cut short
// names ("... ends at byte M, the file at byte N."), or null when `message` is
// another one.
function cutShortAt(message) {
  const size = /^\S+ 000000CA: .*, the file at byte (\d+)\.$/.exec(message ?? '')?.[1];
  return size === undefined ? null : Number(size);
}

// What to fix after init failed with `status` and `stack`, when the stack
// points at the device string or the model file.
function printInitAdvice(status, stack, init) {
  const outermost = /^\S+ ([0-9A-F]{8}):/.exec(stack[stack.length - 1] ?? '')?.[1];
  // Code 300 with no step after it: the device could not be made.
  if (outermost === '0000012C') {
    printDeviceFault(status, init.device);
    return;
  }
  // A failure after the device was made ends with the construction step's
  // message (code 310): the model file is what to check. A refused argument
  // ends with its own code, which names it.
  if (outermost !== '00000136' || status === 1) return;
  // Before the model is opened again: a pipe's writer may have gone.
  const stream = streamKind(init.model);
  if (stream) {
    console.error(`${init.model} is ${stream}: -m takes a model file that can be read at any position; save it ` +
      'to a file first.');
    return;
  }
  const modelLike = startsAsModel(init.model);
  const cutAt = cutShortAt(stack[0]);
  if (isDirectory(init.model)) {
    console.error(`${init.model} is a directory: -m takes a .qx model file.`);
  } else if (modelLike === false) {
    console.error(`${init.model} is not a model file: -m takes a .qx model, which begins with its VELLITH section.`);
  } else if (modelLike instanceof Error) {
    console.error(`Cannot read the model file ${init.model} (-m MODEL.qx): ${systemReason(modelLike)}.`);
  } else if (cutAt === 0) {
    console.error(`The model file ${init.model} is empty (0 bytes): copy or download it again.`);
  } else if (cutAt !== null) {
    console.error(`The model file ${init.model} ends early, at byte ${cutAt}: it is cut short; copy or download it ` +
      'again.');
  } else if (status === 2) {
    console.error(`Check the model file ${init.model} (-m MODEL.qx): it must exist and be a complete .qx model.`);
  } else {
    console.error(`The model file ${init.model} was refused; the messages below say why, innermost cause first.`);
  }
}

// How standard output ended when a write failed: 1 after saying why, 0 when
// its reader has gone (EPIPE, as after | head -1), which ends it quietly.
// null while it takes what is written.
let outputEnd = null;

// Writes `text` to standard output at once, as the C example does: the
// outcome of each write is known where it is made, to a file, a terminal or a
// pipe alike (console.log drops the failure of a write to a file, and Node
// reports that of a write to a pipe only once the event loop runs, after
// main). False once the output has ended (outputEnd).
function writeOutput(text) {
  if (outputEnd !== null) return false;
  const bytes = Buffer.from(text);
  for (let at = 0; at < bytes.length;) {
    try {
      at += fs.writeSync(1, bytes, at);
    } catch (error) {
      // A non-blocking pipe that is full: wait for the reader.
      if (error.code === 'EAGAIN') {
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 10);
        continue;
      }
      outputEnd = error.code === 'EPIPE' ? 0 : 1;
      if (outputEnd === 1) console.error(`transcribe.js: cannot write standard output: ${systemReason(error)}`);
      return false;
    }
  }
  return true;
}

// Prints a result's text and a line per word; writeOutput's answer.
function printResult(result) {
  if (result.num_words === 0 && result.transcript === '') return true;
  const lines = [result.transcript, ...result.words.map((w) => `  ${w.word.padEnd(20)} ` +
    `${w.start_sec.toFixed(3).padStart(8)} ${w.end_sec.toFixed(3).padStart(8)}  ${w.confidence.toFixed(3)}`)];
  return writeOutput(`${lines.join('\n')}\n`);
}

// The number `text` spells as Number reads it, or as C's strtod spells
// infinity and not-a-number ("inf", "-infinity", "nan", any case); null when
// it spells none. A number too small for a double, which Number reads as 0,
// comes back as the smallest double of its sign: it is not 0.
function numberOf(text) {
  const special = /^([+-]?)(inf|infinity|nan)$/i.exec(text);
  if (special) return special[2].toLowerCase() === 'nan' ? NaN : (special[1] === '-' ? -Infinity : Infinity);
  const value = Number(text);
  if (Number.isNaN(value)) return null;
  if (value === 0 && /^[+-]?[\d.]*[1-9]/.test(text)) {
    return text.startsWith('-') ? -Number.MIN_VALUE : Number.MIN_VALUE;
  }
  return value;
}

// The value of -e in seconds, or null after saying why it is refused, in the
// option's terms and before anything is loaded. The engine takes 0 or 0.032
// to 5 seconds: it counts the duration in frames of 512 samples (0.032 s), and
// after 5 seconds of quiet it ends the utterance by itself.
function parseEndpoint(text) {
  const seconds = text.trim() === text && text !== '' ? numberOf(text) : null;
  if (seconds === null) {
    console.error(`transcribe.js: -e needs a number of seconds, not "${text}"`);
    return null;
  }
  // Compared as the engine's 32-bit float, but a value that rounds to 0 as a
  // float is still not 0.
  const single = Math.fround(seconds);
  let fault = null;
  if (Number.isNaN(seconds)) {
    fault = 'give 0 for none, or 0.032 to 5 seconds';
  } else if (seconds < 0) {
    fault = 'the endpoint duration is 0 seconds or more';
  } else if (seconds > 0 && single < Math.fround(0.032)) {
    fault = 'less than one frame (0.032 seconds) turns endpoints off; give 0 for none, or 0.032 to 5 seconds';
  } else if (single > 5) {
    fault = 'after 5 seconds of quiet the engine ends the utterance itself, before any longer endpoint; give ' +
      '0.032 to 5 seconds';
  }
  if (fault === null) return seconds;
  console.error(`transcribe.js: -e ${text} is out of range: ${fault}`);
  return null;
}

function main(argv) {
  let modelPath = null;
  let endpointSec = 0.0;
  let endpointText = null;
  let normalize = false;
  const positional = [];
  // Options before or after AUDIO.wav and DEVICE; "-" alone is standard input.
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--help' || arg === '-h') {
      return writeOutput(`${USAGE}\n`) ? 0 : outputEnd;
    }
    if (!arg.startsWith('-') || arg === '-') {
      const head = positional.length === 2 && !isStandardInput(positional[0]) ? fileHead(positional[0]) : null;
      if (head instanceof Buffer && isModelHead(head)) {
        // MODEL.qx AUDIO.wav DEVICE
        printModelAsAudio(positional[0], [positional[1], arg]);
        return 1;
      }
      if (positional.length === 2) {
        console.error(`transcribe.js: unexpected argument "${arg}": AUDIO.wav ("${positional[0]}") and DEVICE ` +
          `("${positional[1]}") are already given\n${USAGE}`);
        return 2;
      }
      positional.push(arg);
    } else if (arg === '-n') {
      normalize = true;
    } else if (arg !== '-m' && arg !== '-e') {
      console.error(`transcribe.js: unknown option ${arg}\n${USAGE}`);
      return 2;
    } else if (i + 1 === argv.length) {
      console.error(`transcribe.js: ${arg} needs a value\n${USAGE}`);
      return 2;
    } else if (arg === '-m') {
      modelPath = argv[++i];
    } else {
      endpointText = argv[++i];
      endpointSec = parseEndpoint(endpointText);
      if (endpointSec === null) return 2;
    }
  }
  if (positional.length === 0) {
    console.error(USAGE);
    return 2;
  }
  const [wavPath, device = 'best'] = positional;
  if (!isStandardInput(wavPath) && isDirectory(wavPath)) {
    console.error(`${wavPath}: a directory, not a WAV file`);
    return 1;
  }
  let fd;
  try {
    fd = isStandardInput(wavPath) ? 0 : fs.openSync(wavPath, 'r');
  } catch (error) {
    console.error(`cannot open ${wavPath}: ${systemReason(error)}`);
    return 1;
  }
  // Faults of the audio file are said before the package is loaded.
  const input = new Input(fd);
  try {
    let wav;
    try {
      wav = openWav(input);
    } catch (error) {
      if (error.syscall && isStandardInput(wavPath)) {
        console.error(`${wavPath}: cannot read standard input: ${systemReason(error)}; pipe the WAV in, or give its ` +
          `path in place of ${wavPath}`);
        return 1;
      }
      if (error.syscall) {
        console.error(`${wavPath}: cannot read it: ${systemReason(error)}`);
        return 1;
      }
      if (!(error instanceof AudioError)) throw error;
      if (error.modelFile) {
        // The model where the audio goes: the order MODEL.qx AUDIO.wav.
        printModelAsAudio(wavPath, positional.slice(1));
        return 1;
      }
      console.error(`${wavPath}: ${error.message}`);
      if (error.convert) {
        printConversionHint(wavPath,
          { model: modelPath, endpoint: endpointText, normalize, device: positional[1] ?? null });
      }
      return 1;
    }
    // Said once the audio is known to be audio: a model given in its place is
    // named as such above, wherever the program runs.
    if (modelPath === null) {
      if (!HAVE_DEMO_MODEL) {
        console.error(`transcribe.js: no model given, and no default here (${DEMO_MODEL_HOME}): give one with ` +
          '-m MODEL.qx');
        return 2;
      }
      modelPath = DEMO_MODEL;
    }
    vellith = loadPackage();
    if (wav.declared === 0) {
      console.error(`${wavPath}: warning: the "data" chunk's size is 0 (an unfinished header); reading samples ` +
        'to the end of the input');
    }

    const created = vellith.init(modelPath, device, endpointSec, true, normalize);
    if (created.status !== 0) {
      printErrors('init', created.status, { model: modelPath, device });
      return 1;
    }
    const handle = created.handle;
    try {
      const frameLength = vellith.frame_length();
      let left = wav.toEnd ? Infinity : wav.declared;
      let bytesRead = 0;
      for (;;) {
        const raw = input.read(Math.min(left, frameLength * 2));
        bytesRead += raw.length;
        left -= raw.length;
        const got = raw.length >> 1;
        if (got === 0) break;
        // A fresh frame per call: zero-padded at the end of the file.
        const frame = new Int16Array(frameLength);
        for (let i = 0; i < got; i++) frame[i] = raw.readInt16LE(2 * i);
        const result = vellith.process(handle, frame);
        if (result.status !== 0) {
          printErrors('process', result.status);
          return 1;
        }
        // Output that cannot be written ends the run where it is.
        if (!printResult(result)) return outputEnd;
        if (result.is_endpoint === 1) {
          // The speaker paused: end the utterance and print what is left.
          const ended = vellith.flush(handle);
          if (ended.status !== 0) {
            printErrors('flush', ended.status);
            return 1;
          }
          if (!printResult(ended)) return outputEnd;
        }
      }
      if (left > 0 && left !== Infinity) {
        console.error(`${wavPath}: warning: truncated: the "data" chunk holds ${wav.declared} bytes, ` +
          `the input ended after ${bytesRead}`);
      }
      const flushed = vellith.flush(handle);
      if (flushed.status !== 0) {
        printErrors('flush', flushed.status);
        return 1;
      }
      return printResult(flushed) ? 0 : outputEnd;
    } finally {
      vellith.delete(handle);
    }
  } finally {
    if (fd !== 0) fs.closeSync(fd);
  }
}

process.exitCode = main(process.argv.slice(2));
