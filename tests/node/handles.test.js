'use strict';
// Handles that name no live engine (made up, deleted, deleted twice, deleted
// on another thread, or of a worker that has ended) are refused with the
// bad-handle error, never followed.
//
// Environment: see support.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {
  addon, needsModel, HANDLE_MESSAGE, newEngine, startWorker, inWorker, ended,
} = require('./support');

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

test('an engine made on a worker thread is usable on the main thread while that worker lives', needsModel,
  async () => {
    const { message: handle, worker } = await startWorker(`
      parentPort.postMessage(addon.init(workerData.model, 'cpu:1', 0.0, false, false).handle);
      parentPort.once('message', () => parentPort.close());`, {});
    assert.notEqual(handle, 0n);
    assert.equal(addon.process(handle, frame()).status, 0);
    addon.delete(handle);
    assertRefused(handle, 'after delete');
    worker.postMessage('done');
    await ended(worker);
  });

// Engines a worker made and never deleted go with it, also when it is
// terminated in the middle of its work: their threads and memory are freed.
test('a worker that ends frees the engines it did not delete', needsModel, async (t) => {
  const ENGINES = 4;
  const POOL = 4;  // threads per engine: each pool adds POOL - 1 threads
  const threads = () => {
    const status = fs.readFileSync('/proc/self/status', 'utf8');
    return Number(/^Threads:\s+(\d+)/m.exec(status)[1]);
  };
  for (const ending of ['returns', 'is terminated']) {
    await t.test(`the worker ${ending}`, async () => {
      const { message: handles, worker } = await startWorker(`
        const handles = [];
        for (let i = 0; i < workerData.engines; i++) {
          handles.push(addon.init(workerData.model, 'cpu:' + workerData.pool, 0.0, false, false).handle);
        }
        parentPort.postMessage(handles);
        if (workerData.busy) {
          // Calling until terminated, which stops it between two calls.
          for (;;) for (const handle of handles) addon.process(handle, new Int16Array(512));
        }
        parentPort.once('message', () => parentPort.close());`,
      { engines: ENGINES, pool: POOL, busy: ending === 'is terminated' });
      assert.equal(handles.length, ENGINES);
      // libuv starts its own threads at first use: not while counting.
      await fs.promises.readFile(__filename);
      for (const handle of handles) assert.notEqual(handle, 0n);
      const during = process.platform === 'linux' ? threads() : 0;
      if (ending === 'returns') worker.postMessage('done');
      else await worker.terminate();
      await ended(worker);
      for (const handle of handles) assertRefused(handle, `engine of a worker that ${ending}`);
      // The pools' threads went with their engines (the worker's own threads too).
      if (process.platform === 'linux') {
        const after = threads();
        assert.ok(during - after >= ENGINES * (POOL - 1), `threads: ${during} while the worker lived, ${after} after`);
      }
    });
  }
});
