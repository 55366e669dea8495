'use strict';
// Handles that name no live engine (made up, deleted, deleted twice, deleted
// on another thread) are refused with the bad-handle error, never followed.
//
// Environment: QX_VELLITH_ADDON and QX_VELLITH_TEST_MODEL as in binding.test.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const addonFile = path.resolve(process.env.QX_VELLITH_ADDON ||
  path.join(__dirname, '..', '..', 'build', 'qx_vellith.node'));
const addon = require(addonFile);
const model = process.env.QX_VELLITH_TEST_MODEL;
const needsModel = { skip: model ? false : 'set QX_VELLITH_TEST_MODEL to a .qx model file' };

const HANDLE_MESSAGE = 'Unable to get the address of the instance of Vellith properly';
const frame = () => new Int16Array(512);

// Each method and the code it throws for a bad handle.
const USES = [
  ['process', (h) => addon.process(h, frame()), 'INVALID_ARGUMENT'],
  ['flush', (h) => addon.flush(h), 'RUNTIME_ERROR'],
  ['delete', (h) => addon.delete(h), 'INVALID_ARGUMENT'],
];

function assertRefused(handle, label) {
  for (const [method, use, code] of USES) {
    assert.throws(() => use(handle), (error) => {
      assert.equal(error.code, code, `${label}: ${method}`);
      assert.equal(error.message, HANDLE_MESSAGE, `${label}: ${method}`);
      return true;
    }, `${label}: ${method} did not throw`);
  }
}

function newEngine() {
  const created = addon.init(model, 'cpu:1', 0.0, false, false);
  assert.equal(created.status, 0, JSON.stringify(addon.get_error_stack()));
  return created.handle;
}

// Runs `source` in a worker thread with `workerData` = { addonFile, model, ...data }
// and resolves with the first message it posts.
function inWorker(source, data) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(`
      const { parentPort, workerData } = require('node:worker_threads');
      const addon = require(workerData.addonFile);
      const outcome = (call) => {
        try { call(); return 'returned'; } catch (error) { return error.code + ': ' + error.message; }
      };
      ${source}`, { eval: true, workerData: { addonFile, model, ...data } });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`worker exited with ${code} before answering`)));
  });
}

test('handles no engine was made for are refused', () => {
  for (const handle of [123n, 1n, 0xffffffffffffffffn, 0x7f0000001000n]) assertRefused(handle, `${handle}`);
});

test('a deleted engine is refused by every method; deleting twice throws', needsModel, () => {
  const handle = newEngine();
  assert.equal(addon.process(handle, frame()).status, 0);
  assert.equal(addon.delete(handle), undefined);
  assertRefused(handle, 'after delete');
});

test('deleting one engine leaves the others usable', needsModel, () => {
  const kept = newEngine();
  const gone = newEngine();
  addon.delete(gone);
  try {
    assertRefused(gone, 'deleted');
    assert.equal(addon.process(kept, frame()).status, 0);
    assert.equal(addon.flush(kept).status, 0);
  } finally {
    addon.delete(kept);
  }
});

test('an engine deleted on a worker thread is refused there and on every other thread', needsModel, async () => {
  const handle = newEngine();
  // The worker deletes the main thread's engine, then tries to use it.
  const there = await inWorker(`
    addon.delete(workerData.handle);
    parentPort.postMessage([
      outcome(() => addon.process(workerData.handle, new Int16Array(512))),
      outcome(() => addon.flush(workerData.handle)),
      outcome(() => addon.delete(workerData.handle)),
    ]);`, { handle });
  assert.deepEqual(there, [
    `INVALID_ARGUMENT: ${HANDLE_MESSAGE}`,
    `RUNTIME_ERROR: ${HANDLE_MESSAGE}`,
    `INVALID_ARGUMENT: ${HANDLE_MESSAGE}`,
  ]);
  assertRefused(handle, 'main thread');

  // A worker's own engine, deleted there, is refused on a second worker.
  const made = await inWorker(`
    const created = addon.init(workerData.model, 'cpu:1', 0.0, false, false);
    addon.process(created.handle, new Int16Array(512));
    addon.delete(created.handle);
    parentPort.postMessage(created.handle);`, {});
  assert.equal(typeof made, 'bigint');
  assert.notEqual(made, 0n);
  const elsewhere = await inWorker(`
    parentPort.postMessage(outcome(() => addon.process(workerData.handle, new Int16Array(512))));`,
  { handle: made });
  assert.equal(elsewhere, `INVALID_ARGUMENT: ${HANDLE_MESSAGE}`);
  assertRefused(made, 'main thread, engine of a worker');
});

test('an engine made on a worker thread is usable on the main thread until deleted', needsModel, async () => {
  const handle = await inWorker(`
    parentPort.postMessage(addon.init(workerData.model, 'cpu:1', 0.0, false, false).handle);`, {});
  assert.notEqual(handle, 0n);
  assert.equal(addon.process(handle, frame()).status, 0);
  addon.delete(handle);
  assertRefused(handle, 'after delete');
});
