'use strict';
// The addon as JavaScript sees it: its methods, argument checks, thrown
// errors, result objects and streaming sessions on the tone model.
//
// Environment: see support.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const os = require('node:os');
const { addon, addonFile, model, needsModel, METHODS, HANDLE_MESSAGE } = require('./support');

process.env.QX_VELLITH_ADDON = addonFile;
const vellith = require('../../platform/node');

const FRAME = 512;
const TYPE_MESSAGE = "Invalid type of input pcm buffer. The input frame has to be 'Int16Array'";
const MESSAGE_LINE = /^\S{7} [0-9A-F]{8}: /;
const DEMO_MODEL = path.join(__dirname, '..', '..', 'models', 'en-demo.qx');

const frame = () => new Int16Array(FRAME);

test('the addon registers the nine methods in order and the package re-exports them', () => {
  assert.deepEqual(Object.getOwnPropertyNames(addon), METHODS);
  for (const name of METHODS) {
    assert.equal(typeof addon[name], 'function', name);
    assert.equal(vellith[name], addon[name], name);
  }
  assert.deepEqual(Object.keys(vellith), METHODS);
});

test('informational methods', () => {
  assert.equal(addon.version(), '4.1.0');
  assert.equal(addon.frame_length(), 512);
  assert.equal(addon.sample_rate(), 16000);
});

test('list_hardware_devices lists the CPU first in its format', () => {
  const result = addon.list_hardware_devices();
  assert.deepEqual(Object.keys(result), ['hardware_devices', 'status']);
  assert.equal(result.status, 0);
  assert.ok(result.hardware_devices.length >= 1);
  assert.match(result.hardware_devices[0], /^cpu:\[0-\d+\] - CPU \(\d+ threads\)$/);
  for (const name of result.hardware_devices.slice(1)) assert.match(name, /^gpu:\d+ - .+$/);
});

// Each row: what is called, and the error it must throw.
const THROWS = [
  // process: handle first, then the frame checks in order.
  ['process, 511 samples', () => addon.process(0n, new Int16Array(511)),
    'INVALID_ARGUMENT', 'Invalid frame length of 511. Expected 512.'],
  ['process, 513 samples', () => addon.process(0n, new Int16Array(513)),
    'INVALID_ARGUMENT', 'Invalid frame length of 513. Expected 512.'],
  ['process, empty frame', () => addon.process(0n, new Int16Array(0)),
    'INVALID_ARGUMENT', 'Invalid frame length of 0. Expected 512.'],
  ['process, Float32Array', () => addon.process(0n, new Float32Array(512)),
    'INVALID_ARGUMENT', TYPE_MESSAGE],
  ['process, Uint16Array', () => addon.process(0n, new Uint16Array(512)),
    'INVALID_ARGUMENT', TYPE_MESSAGE],
  ['process, wrong type beats wrong length', () => addon.process(0n, new Float32Array(3)),
    'INVALID_ARGUMENT', TYPE_MESSAGE],
  ['process, plain array', () => addon.process(0n, new Array(512).fill(0)),
    'INVALID_ARGUMENT', 'Unable to get the input frame'],
  ['process, DataView', () => addon.process(0n, new DataView(new ArrayBuffer(1024))),
    'INVALID_ARGUMENT', 'Unable to get the input frame'],
  ['process, no frame', () => addon.process(0n),
    'INVALID_ARGUMENT', 'Unable to get the input frame'],
  ['process, 511-sample view inside a buffer', () => addon.process(0n, new Int16Array(new ArrayBuffer(1026), 2, 511)),
    'INVALID_ARGUMENT', 'Invalid frame length of 511. Expected 512.'],
  ['process, Number handle', () => addon.process(42, frame()), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['process, handle -1n', () => addon.process(-1n, frame()), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['process, handle 2n**64n', () => addon.process(2n ** 64n, frame()), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['process, string handle', () => addon.process('1', frame()), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['process, no arguments', () => addon.process(), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['process, bad handle beats bad frame', () => addon.process(42, new Float32Array(1)),
    'INVALID_ARGUMENT', HANDLE_MESSAGE],
  // flush reports a bad handle as a runtime error.
  ['flush, Number handle', () => addon.flush(42), 'RUNTIME_ERROR', HANDLE_MESSAGE],
  ['flush, handle -1n', () => addon.flush(-1n), 'RUNTIME_ERROR', HANDLE_MESSAGE],
  ['flush, handle 2n**64n', () => addon.flush(2n ** 64n), 'RUNTIME_ERROR', HANDLE_MESSAGE],
  ['flush, no handle', () => addon.flush(), 'RUNTIME_ERROR', HANDLE_MESSAGE],
  ['delete, Number handle', () => addon.delete(42), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['delete, handle -1n', () => addon.delete(-1n), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  ['delete, handle 2n**64n', () => addon.delete(2n ** 64n), 'INVALID_ARGUMENT', HANDLE_MESSAGE],
  // init reads its five arguments in order; the first bad one is reported.
  ['init, no arguments', () => addon.init(),
    'INVALID_ARGUMENT', 'Unable to get the path to the model file'],
  ['init, model path not a string', () => addon.init(42, 1, 'x', 1, 1),
    'INVALID_ARGUMENT', 'Unable to get the path to the model file'],
  ['init, device not a string', () => addon.init('m.qx', 1, 'x', 1, 1),
    'INVALID_ARGUMENT', 'Unable to get the Device'],
  ['init, endpoint duration a string', () => addon.init('m.qx', 'cpu', '0.5', 1, 1),
    'INVALID_ARGUMENT', "Unable to get 'endpoint_duration_sec'"],
  ['init, endpoint duration a BigInt', () => addon.init('m.qx', 'cpu', 1n, false, false),
    'INVALID_ARGUMENT', "Unable to get 'endpoint_duration_sec'"],
  ['init, punctuation switch a Number', () => addon.init('m.qx', 'cpu', 0.5, 1, false),
    'INVALID_ARGUMENT', "Unable to get 'enable_automatic_punctuation'"],
  ['init, normalisation switch a Number', () => addon.init('m.qx', 'cpu', 0.5, false, 0),
    'INVALID_ARGUMENT', "Unable to get 'enable_text_normalization'"],
  ['init, normalisation switch missing', () => addon.init('m.qx', 'cpu', 0.5, false),
    'INVALID_ARGUMENT', "Unable to get 'enable_text_normalization'"],
  // A NUL would cut the C string short: the engine would open another file or
  // device than the one named.
  ['init, model path with a NUL', () => addon.init(`${DEMO_MODEL}\0/etc/passwd`, 'cpu:1', 0, false, false),
    'INVALID_ARGUMENT', 'Remove the NUL character from the path to the model file: the engine would open only the ' +
    'part before it'],
  ['init, device with a NUL', () => addon.init(DEMO_MODEL, 'cpu:1\0gpu', 0, false, false),
    'INVALID_ARGUMENT', 'Remove the NUL character from the device string: the engine would read only the part ' +
    'before it'],
  ['init, device only a NUL', () => addon.init(DEMO_MODEL, '\0', 0, false, false),
    'INVALID_ARGUMENT', 'Remove the NUL character from the device string: the engine would read only the part ' +
    'before it'],
];

test('bad arguments throw the status name as code and a fixed message', async (t) => {
  for (const [name, call, code, message] of THROWS) {
    await t.test(name, () => {
      assert.throws(call, (error) => {
        assert.ok(error instanceof Error);
        assert.equal(error.code, code);
        assert.equal(error.message, message);
        return true;
      });
    });
  }
});

test('a rejected init argument leaves the engine uncalled', () => {
  const missing = path.join(os.tmpdir(), `qx-never-opened-${process.pid}.qx`);
  addon.get_error_stack();
  assert.throws(() => addon.init(missing, 'cpu', 0.5, true, 'yes'), { code: 'INVALID_ARGUMENT' });
  const stack = addon.get_error_stack();
  for (const line of stack.message_stack ?? []) assert.ok(!line.includes(missing), line);
});

test('init with a missing model fails in its status and the error stack explains it', () => {
  const missing = path.join(os.tmpdir(), `qx-missing-${process.pid}.qx`);
  const result = addon.init(missing, 'cpu', 0.5, false, false);
  assert.deepEqual(Object.keys(result), ['handle', 'status']);
  assert.equal(result.handle, 0n);
  assert.equal(typeof result.status, 'number');
  assert.notEqual(result.status, 0);

  const stack = addon.get_error_stack();
  assert.deepEqual(Object.keys(stack), ['status', 'message_stack']);
  assert.equal(stack.status, 0);
  assert.ok(stack.message_stack.length >= 1);
  for (const line of stack.message_stack) assert.match(line, MESSAGE_LINE);
  // Innermost cause first: the failure to open the file names it.
  assert.ok(stack.message_stack[0].includes(missing), stack.message_stack[0]);

  // The stack was handed over: asking again gives an empty list.
  const again = addon.get_error_stack();
  assert.deepEqual(Object.keys(again), ['status', 'message_stack']);
  assert.deepEqual(again.message_stack, []);
  assert.equal(again.message_stack.join('\n'), '');
});

test('the null handle reaches the engine, which answers INVALID_ARGUMENT', () => {
  assert.equal(addon.delete(0n), undefined);

  // A 512-sample view anywhere in a larger buffer is a valid frame.
  const views = [0, 2, 1000].map((offset) => new Int16Array(new ArrayBuffer(4096), offset, FRAME));
  for (const pcm of [frame(), ...views]) {
    const result = addon.process(0n, pcm);
    assert.deepEqual(Object.keys(result), ['transcript', 'status', 'is_endpoint', 'num_words', 'words']);
    assert.deepEqual(result, { transcript: '', status: 3, is_endpoint: 0, num_words: 0, words: [] });
    // The engine's reason: the null object.
    const stack = addon.get_error_stack();
    assert.equal(stack.status, 0);
    assert.ok(stack.message_stack.length >= 1);
    assert.match(stack.message_stack[0], /^\S{7} 00000064: .*object/);
  }
  const flushed = addon.flush(0n);
  assert.deepEqual(Object.keys(flushed), ['transcript', 'status', 'num_words', 'words']);
  assert.deepEqual(flushed, { transcript: '', status: 3, num_words: 0, words: [] });
});

// Speech-like test signal: pauses around bursts of harmonics with a moving
// pitch and a little noise, from a fixed seed.
function generatedAudio(seconds) {
  const rate = 16000;
  const samples = new Int16Array(Math.round(seconds * rate));
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return (seed / 2 ** 32) * 2 - 1;
  };
  for (let i = 0; i < samples.length; i++) {
    const t = i / rate;
    const voiced = t > 0.5 && t < seconds - 1 && Math.floor(t * 3) % 3 !== 2;
    let v = 0.002 * noise();
    if (voiced) {
      const f0 = 120 + 30 * Math.sin(2 * Math.PI * 0.7 * t);
      for (let h = 1; h <= 8; h++) v += Math.sin(2 * Math.PI * f0 * h * t) / (h * 4);
      v *= 0.5 + 0.5 * Math.sin(2 * Math.PI * 4 * t) ** 2;
    }
    samples[i] = Math.max(-32768, Math.min(32767, Math.round(v * 12000)));
  }
  return samples;
}

function checkWords(words, count, untilSec) {
  assert.equal(words.length, count);
  for (const word of words) {
    assert.deepEqual(Object.keys(word), ['word', 'start_sec', 'end_sec', 'confidence']);
    assert.equal(typeof word.word, 'string');
    assert.ok(word.confidence >= 0 && word.confidence <= 1, `confidence ${word.confidence}`);
    assert.ok(word.end_sec <= untilSec + 1e-3, `end ${word.end_sec} after ${untilSec}`);
    if (word.start_sec !== -1) assert.ok(word.start_sec <= word.end_sec);
    // 32-bit floats widened to doubles.
    for (const key of ['start_sec', 'end_sec', 'confidence']) {
      assert.equal(Math.fround(word[key]), word[key]);
    }
  }
}

test('a streaming session: init, every frame, flush, delete', needsModel, () => {
  const created = vellith.init(model, 'cpu:2', 0.5, false, false);
  assert.deepEqual(Object.keys(created), ['handle', 'status']);
  assert.equal(created.status, 0, JSON.stringify(vellith.get_error_stack()));
  assert.equal(typeof created.handle, 'bigint');
  assert.notEqual(created.handle, 0n);
  const handle = created.handle;
  try {
    const audio = generatedAudio(4);
    let frames = 0;
    for (let start = 0; start + FRAME <= audio.length; start += FRAME) {
      const result = vellith.process(handle, audio.slice(start, start + FRAME));
      frames++;
      assert.deepEqual(Object.keys(result), ['transcript', 'status', 'is_endpoint', 'num_words', 'words']);
      assert.equal(result.status, 0);
      assert.equal(typeof result.transcript, 'string');
      assert.ok(result.is_endpoint === 0 || result.is_endpoint === 1);
      checkWords(result.words, result.num_words, (frames * FRAME) / 16000);
    }
    const flushed = vellith.flush(handle);
    assert.deepEqual(Object.keys(flushed), ['transcript', 'status', 'num_words', 'words']);
    assert.equal(flushed.status, 0);
    checkWords(flushed.words, flushed.num_words, (frames * FRAME) / 16000);
    // The engine stays usable after a flush.
    assert.equal(vellith.process(handle, frame()).status, 0);
  } finally {
    vellith.delete(handle);
  }
});

// The tone model hears 600 Hz as "hi" and 2400 Hz as "yo".
function toneAudio() {
  const rate = 16000;
  const parts = [[0, 0.3], [600, 0.4], [0, 0.5], [2400, 0.4], [0, 0.6]];
  const samples = new Int16Array(Math.round(parts.reduce((sum, [, s]) => sum + s, 0) * rate));
  let at = 0;
  for (const [hz, seconds] of parts) {
    for (let i = 0; i < Math.round(seconds * rate); i++, at++) {
      samples[at] = Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / rate));
    }
  }
  return samples;
}

test('frames that are views into one long buffer are heard as their copies are', needsModel, () => {
  // Each view starts 2 + 1024 k bytes into the one buffer: an engine that
  // ignored the offset would hear other samples than the copy holds.
  const audio = toneAudio();
  const engines = [0, 1].map(() => vellith.init(model, 'cpu:1', 0, false, false));
  for (const { status } of engines) assert.equal(status, 0);
  const [copies, views] = engines.map(({ handle }) => handle);
  try {
    const heard = [];
    for (let start = 1; start + FRAME <= audio.length; start += FRAME) {
      const fromCopy = vellith.process(copies, audio.slice(start, start + FRAME));
      const fromView = vellith.process(views, audio.subarray(start, start + FRAME));
      assert.deepEqual(fromView, fromCopy);
      heard.push(fromView.transcript);
    }
    const rest = vellith.flush(views);
    assert.deepEqual(rest, vellith.flush(copies));
    heard.push(rest.transcript);
    assert.equal(heard.join('').trim(), 'Hi yo');
  } finally {
    for (const { handle } of engines) vellith.delete(handle);
  }
});
