#!/usr/bin/env node
'use strict';
// Streams a 16 kHz mono 16-bit PCM WAV file through the engine and prints each
// decided piece of text as it arrives, with word times and confidences.
//
//   node examples/transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
//
// AUDIO.wav may be "-" (or /dev/stdin): the WAV is read from standard input as
// it arrives, so live audio can be piped in, e.g.
//   arecord -f S16_LE -r 16000 -c 1 -t wav | node examples/transcribe.js -
// Without -m it uses the English demo model of this checkout. With -e the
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
const vellith = require(fs.existsSync(CHECKOUT_PACKAGE) ? CHECKOUT_PACKAGE : 'qx-vellith');

const DEMO_MODEL = path.join(__dirname, '..', 'models', 'en-demo.qx');
const USAGE = `usage: node transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
  AUDIO.wav    16 kHz mono 16-bit PCM; - reads it from standard input
  -m MODEL.qx  model file (default: the English demo model, ${DEMO_MODEL})
  -e SECONDS   endpoint duration: end the utterance (flush) after this much quiet
               following speech (default: 0, no endpoints)
  -n           text normalisation: numbers and signs written (default: off)
  DEVICE       best, cpu, cpu:THREADS, gpu or gpu:INDEX (default: best)`;

// The sub-format GUID of a WAVE_FORMAT_EXTENSIBLE header after its first two
// bytes, which hold the plain format code (1 for PCM).
const EXTENSIBLE_GUID_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71]);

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

// An error about the audio file; `convert` when converting the audio helps.
class AudioError extends Error {
  constructor(message, convert = false) {
    super(message);
    this.convert = convert;
  }
}

// Reads the header up to the first sample of the "data" chunk after checking
// that "fmt " says PCM, 1 channel, 16 bits at the engine's sample rate,
// plainly or as the sub-format of a WAVE_FORMAT_EXTENSIBLE header. Returns the
// data size as written and whether the data runs to the end of the input.
function openWav(input) {
  const riff = input.read(12);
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
      const expectedRate = vellith.sample_rate();
      if (format !== 1 || channels !== 1 || bits !== 16 || rate !== expectedRate) {
        throw new AudioError(`unsupported format (format ${format}, ${channels} channels, ${bits} bits, ${rate} Hz); ` +
          `expected PCM, 1 channel, 16 bits, ${expectedRate} Hz`, true);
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

// Whether the audio path names standard input.
function isStandardInput(wavPath) {
  return wavPath === '-' || wavPath === '/dev/stdin';
}

// `text` as one shell word: as it is when it holds only safe characters, else
// in single quotes.
function shellWord(text) {
  return /^[A-Za-z0-9_./+,:@%-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// How to turn any audio into what this program reads: into a file, or straight
// into this program.
function printConversionHint(wavPath) {
  const input = shellWord(isStandardInput(wavPath) ? 'INPUT' : wavPath);
  const program = shellWord(path.relative(process.cwd(), __filename) || __filename);
  console.error('Convert it with sox (apt-get install sox, and libsox-fmt-mp3 for MP3):\n' +
    `  sox ${input} -r 16000 -c 1 -b 16 -e signed-integer OUTPUT.wav\n` +
    `  sox ${input} -t wav -r 16000 -c 1 -b 16 -e signed-integer - | node ${program} -`);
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
    if (suffix !== '' && (number === null || number > 2n ** 63n - 1n || number < -(2n ** 63n))) {
      return `after "${prefix}:" comes ${cpu ? 'a whole number of threads' : "a whole number, the GPU's index"}, ` +
        `not "${suffix}"`;
    }
  }
  return null;
}

// Says why the device could not be made, then the device strings and what
// this machine offers.
function printDeviceFault(device) {
  const devices = vellith.list_hardware_devices().hardware_devices ?? [];
  const fault = deviceStringFault(device);
  if (fault) {
    console.error(`The device string "${device}" is not valid: ${fault}.`);
  } else if (device.startsWith('g') && !devices.some((name) => name.startsWith('gpu'))) {
    console.error(`The device "${device}" could not be started: this machine has no GPU that this library can ` +
      'use (none, or no driver for it).');
  } else {
    console.error(`The device "${device}" could not be started.`);
  }
  console.error('Device strings: best, cpu, cpu:THREADS, gpu, gpu:INDEX; this machine has:');
  for (const name of devices) console.error(`  ${name}`);
}

// true when the file at `file` begins as a model file does (a section header
// whose id is "VELLITH"), false when it does not, null when it cannot be read.
function startsAsModel(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch {
    return null;
  }
  try {
    const head = Buffer.alloc(12);
    return fs.readSync(fd, head, 0, 12, 0) === 12 && head.toString('latin1', 4, 12) === 'VELLITH\0';
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

// Prints the status name and the error stack of a failed call; for init also
// what to fix: the device string, or the model file.
function printErrors(what, status, init = null) {
  console.error(`${what} failed: ${STATUS_NAMES[status] ?? `status ${status}`}`);
  const stack = vellith.get_error_stack().message_stack ?? [];
  for (const message of stack) console.error(`  ${message}`);
  if (!init) return;
  const outermost = /^\S+ ([0-9A-F]{8}):/.exec(stack[stack.length - 1] ?? '')?.[1];
  // Code 300 with no step after it: the device could not be made.
  if (outermost === '0000012C') {
    printDeviceFault(init.device);
    return;
  }
  // A failure after the device was made ends with the construction step's
  // message (code 310): the model file is what to check. A refused argument
  // ends with its own code, which names it.
  if (outermost !== '00000136' || status === 1) return;
  const modelLike = startsAsModel(init.model);
  if (modelLike === false) {
    console.error(`${init.model} is not a model file: -m takes a .qx model, which begins with its VELLITH section.`);
  } else if (status === 2 || modelLike === null) {
    console.error(`Check the model file ${init.model} (-m MODEL.qx): it must exist and be a complete .qx model.`);
  } else {
    console.error(`The model file ${init.model} was refused; the messages above say why, innermost cause first.`);
  }
}

function printResult(result) {
  if (result.num_words === 0 && result.transcript === '') return;
  console.log(result.transcript);
  for (const w of result.words) {
    console.log(`  ${w.word.padEnd(20)} ${w.start_sec.toFixed(3).padStart(8)} ${w.end_sec.toFixed(3).padStart(8)}` +
      `  ${w.confidence.toFixed(3)}`);
  }
}

function main(argv) {
  let modelPath = DEMO_MODEL;
  let endpointSec = 0.0;
  let normalize = false;
  for (;;) {
    if (argv[0] === '--help' || argv[0] === '-h') {
      console.log(USAGE);
      return 0;
    }
    if (argv[0] === '-n') {
      normalize = true;
      argv = argv.slice(1);
      continue;
    }
    if (argv.length > 1 && argv[0] === '-m') {
      modelPath = argv[1];
    } else if (argv.length > 1 && argv[0] === '-e') {
      // A finite number of seconds.
      endpointSec = argv[1].trim() === argv[1] && argv[1] !== '' ? Number(argv[1]) : NaN;
      if (!Number.isFinite(endpointSec)) {
        console.error(`transcribe.js: -e needs a number of seconds, not "${argv[1]}"`);
        return 2;
      }
      if (endpointSec < 0) {
        console.error(`transcribe.js: -e ${argv[1]} is out of range: the endpoint duration is 0 seconds or more`);
        return 2;
      }
    } else {
      break;
    }
    argv = argv.slice(2);
  }
  if (argv.length < 1 || argv.length > 2 || (argv[0].startsWith('-') && argv[0] !== '-')) {
    console.error(USAGE);
    return 2;
  }
  const [wavPath, device = 'best'] = argv;
  let fd;
  try {
    fd = isStandardInput(wavPath) ? 0 : fs.openSync(wavPath, 'r');
  } catch (error) {
    console.error(`cannot open ${wavPath}`);
    return 1;
  }
  const input = new Input(fd);
  try {
    let wav;
    try {
      wav = openWav(input);
    } catch (error) {
      if (!(error instanceof AudioError)) throw error;
      console.error(`${wavPath}: ${error.message}`);
      if (error.convert) printConversionHint(wavPath);
      return 1;
    }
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
        printResult(result);
        if (result.is_endpoint === 1) {
          // The speaker paused: end the utterance and print what is left.
          const ended = vellith.flush(handle);
          if (ended.status !== 0) {
            printErrors('flush', ended.status);
            return 1;
          }
          printResult(ended);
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
      printResult(flushed);
      return 0;
    } finally {
      vellith.delete(handle);
    }
  } finally {
    if (fd !== 0) fs.closeSync(fd);
  }
}

process.exitCode = main(process.argv.slice(2));
