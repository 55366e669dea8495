#!/usr/bin/env node
'use strict';
// Streams a 16 kHz mono 16-bit PCM WAV file through the engine and prints each
// decided piece of text as it arrives, with word times and confidences.
//
//   node examples/transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
//
// Without -m it uses the English demo model of this checkout. With -e the
// engine raises its endpoint flag after that much quiet following speech, and
// the program then ends the utterance with a flush, as a streaming caller does
// (while the flag is up the engine keeps the utterance open until flush).
// -n turns text normalisation on (spoken numbers, decimals and signs written
// as such).
// The addon is found as described in platform/node/index.js (QX_VELLITH_ADDON,
// or the build directory of this checkout).
const fs = require('fs');
const path = require('path');
const vellith = require('../platform/node');

const DEMO_MODEL = path.join(__dirname, '..', 'models', 'en-demo.qx');
const USAGE = `usage: node transcribe.js [-m MODEL.qx] [-e SECONDS] [-n] AUDIO.wav [DEVICE]
  AUDIO.wav    16 kHz mono 16-bit PCM
  -m MODEL.qx  model file (default: the English demo model, ${DEMO_MODEL})
  -e SECONDS   endpoint duration: end the utterance (flush) after this much quiet
               following speech (default: 0, no endpoints)
  -n           text normalisation: numbers and signs written (default: off)
  DEVICE       best, cpu, cpu:THREADS, gpu or gpu:INDEX (default: best)`;

// The sub-format GUID of a WAVE_FORMAT_EXTENSIBLE header after its first two
// bytes, which hold the plain format code (1 for PCM).
const EXTENSIBLE_GUID_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71]);

// Reads exactly `length` bytes at `position`; fewer only at the end of the file.
function readAt(fd, position, length) {
  const buffer = Buffer.alloc(length);
  let got = 0;
  while (got < length) {
    const n = fs.readSync(fd, buffer, got, length - got, position + got);
    if (n === 0) break;
    got += n;
  }
  return buffer.subarray(0, got);
}

// Checks the RIFF/WAVE header ("fmt " must say PCM, 1 channel, 16 bits at the
// engine's sample rate, plainly or as the sub-format of a WAVE_FORMAT_EXTENSIBLE
// header) and returns where the "data" chunk starts and its size.
function openWav(fd) {
  const riff = readAt(fd, 0, 12);
  if (riff.length !== 12 || riff.toString('latin1', 0, 4) !== 'RIFF' || riff.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error('not a RIFF/WAVE file');
  }
  let position = 12;
  let haveFormat = false;
  for (;;) {
    const chunk = readAt(fd, position, 8);
    if (chunk.length !== 8) throw new Error('no "data" chunk');
    const id = chunk.toString('latin1', 0, 4);
    const size = chunk.readUInt32LE(4);
    position += 8;
    if (id === 'fmt ') {
      const head = Math.min(size, 40);
      const fmt = readAt(fd, position, head);
      if (size < 16 || fmt.length !== head) throw new Error('truncated "fmt " chunk');
      let format = fmt.readUInt16LE(0);
      if (format === 0xFFFE) {
        // Extensible: cbSize of at least 22, then valid bits, channel mask and
        // the sub-format GUID.
        if (head < 40 || fmt.readUInt16LE(16) < 22) throw new Error('truncated "fmt " chunk');
        if (fmt.subarray(26, 40).equals(EXTENSIBLE_GUID_TAIL)) format = fmt.readUInt16LE(24);
      }
      const channels = fmt.readUInt16LE(2);
      const rate = fmt.readUInt32LE(4);
      const bits = fmt.readUInt16LE(14);
      const expectedRate = vellith.sample_rate();
      if (format !== 1 || channels !== 1 || bits !== 16 || rate !== expectedRate) {
        throw new Error(`unsupported format (format ${format}, ${channels} channels, ${bits} bits, ${rate} Hz); ` +
          `expected PCM, 1 channel, 16 bits, ${expectedRate} Hz`);
      }
      haveFormat = true;
    } else if (id === 'data') {
      if (!haveFormat) throw new Error('"data" chunk before "fmt " chunk');
      return { dataStart: position, dataBytes: size };
    }
    position += size + (size & 1);
  }
}

function printErrors(what, status) {
  console.error(`${what} failed: status ${status}`);
  const stack = vellith.get_error_stack();
  for (const message of stack.message_stack ?? []) console.error(`  ${message}`);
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
    } else {
      break;
    }
    argv = argv.slice(2);
  }
  if (argv.length < 1 || argv.length > 2 || argv[0].startsWith('-')) {
    console.error(USAGE);
    return 2;
  }
  const [wavPath, device = 'best'] = argv;
  let fd;
  try {
    fd = fs.openSync(wavPath, 'r');
  } catch (error) {
    console.error(`cannot open ${wavPath}`);
    return 1;
  }
  try {
    let wav;
    try {
      wav = openWav(fd);
    } catch (error) {
      console.error(`${wavPath}: ${error.message}`);
      return 1;
    }

    const created = vellith.init(modelPath, device, endpointSec, true, normalize);
    if (created.status !== 0) {
      printErrors('init', created.status);
      return 1;
    }
    const handle = created.handle;
    try {
      const frameLength = vellith.frame_length();
      let position = wav.dataStart;
      let remaining = Math.floor(wav.dataBytes / 2);
      while (remaining > 0) {
        const raw = readAt(fd, position, Math.min(remaining, frameLength) * 2);
        const got = raw.length >> 1;
        if (got === 0) break;
        position += got * 2;
        remaining -= got;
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
    fs.closeSync(fd);
  }
}

process.exitCode = main(process.argv.slice(2));
