'use strict';
// One engine handle shared by worker threads: a delete during another
// thread's call, two threads calling at once, and handles made and deleted
// on several threads. None of them may corrupt memory (the sanitizer build
// runs these too); each is repeated until the race it is about has happened.
//
// Environment: see support.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const {
  addon, needsModel, HANDLE_MESSAGE, BUSY_MESSAGE, newEngine, startWorker, inWorker,
} = require('./support');

const BAD_HANDLE = (code) => `${code}: ${HANDLE_MESSAGE}`;
const BUSY = `INVALID_STATE: ${BUSY_MESSAGE}`;

// Worker code: a 600 Hz tone frame (heard by the tone model, so the calls
// run the network), and a start line that all workers cross together.
const COMMON = `
  const frame = new Int16Array(512).map((_, i) => Math.round(8000 * Math.sin(2 * Math.PI * 600 * i / 16000)));
  const shared = new Int32Array(workerData.shared);
  const cross = () => {
    Atomics.add(shared, 0, 1);
    while (Atomics.load(shared, 0) < workerData.workers) Atomics.wait(shared, 0, Atomics.load(shared, 0), 10);
  };`;

test('delete during a worker\'s process: the call finishes, later calls are refused', needsModel, async () => {
  // The worker calls process back to back; the main thread deletes the engine
  // once the worker is under way, so the delete lands inside a call almost
  // every round.
  for (let round = 0; round < 8; round++) {
    const handle = newEngine();
    const shared = new SharedArrayBuffer(8);
    const calls = new Int32Array(shared);
    const { worker } = await startWorker(`${COMMON}
      parentPort.postMessage('ready');
      const seen = { returned: 0, refused: [] };
      for (;;) {
        const got = outcome(() => addon.process(workerData.handle, frame));
        if (got !== 'returned') { seen.refused.push(got); break; }
        seen.returned++;
        Atomics.add(shared, 1, 1);
      }
      parentPort.postMessage(seen);`, { handle, shared, workers: 1 });
    const done = new Promise((resolve) => worker.once('message', resolve));
    while (Atomics.load(calls, 1) < 3) Atomics.wait(calls, 1, Atomics.load(calls, 1), 10);
    assert.equal(addon.delete(handle), undefined);
    const seen = await done;
    assert.ok(seen.returned >= 3);
    assert.deepEqual(seen.refused, [BAD_HANDLE('INVALID_ARGUMENT')]);
    assert.throws(() => addon.delete(handle), { code: 'INVALID_ARGUMENT', message: HANDLE_MESSAGE });
  }
});

test('workers calling process and flush on one engine at once: one call at a time', needsModel, async (t) => {
  // Each worker calls until a call of either was refused as busy (and at least
  // 50 times), or maxCalls times. Returns how many calls were refused.
  const run = async (handles, maxCalls) => {
    const shared = new SharedArrayBuffer(8);
    const results = await Promise.all(handles.map((handle) => inWorker(`${COMMON}
      const seen = { returned: 0, busy: 0, other: [] };
      cross();
      for (let i = 0; i < workerData.maxCalls; i++) {
        if (i >= 50 && Atomics.load(shared, 1) > 0) break;
        const got = outcome(() => (i % 8 === 7 ? addon.flush(workerData.handle) : addon.process(workerData.handle, frame)));
        if (got === 'returned') seen.returned++;
        else if (got === workerData.busy) { seen.busy++; Atomics.add(shared, 1, 1); }
        else seen.other.push(got);
      }
      parentPort.postMessage(seen);`, { handle, shared, workers: handles.length, busy: BUSY, maxCalls })));
    for (const seen of results) assert.deepEqual(seen.other, []);
    assert.ok(results.some((seen) => seen.returned > 0));
    return results.reduce((sum, seen) => sum + seen.busy, 0);
  };

  await t.test('one engine, two workers', async () => {
    const handle = newEngine();
    try {
      assert.ok(await run([handle, handle], 20000) > 0, 'no call was ever refused as busy');
      // The engine is intact and free again.
      assert.equal(addon.process(handle, new Int16Array(512)).status, 0);
      assert.equal(addon.flush(handle).status, 0);
    } finally {
      addon.delete(handle);
    }
  });

  await t.test('two engines, two workers: never busy', async () => {
    const handles = [newEngine(), newEngine()];
    try {
      assert.equal(await run(handles, 400), 0);
    } finally {
      for (const handle of handles) addon.delete(handle);
    }
  });
});

test('handles are never reused, whichever thread made or deleted them', needsModel, async () => {
  // Each worker deletes an engine and makes the next one 25 times; memory
  // freed by a delete is often reused by the next engine, its handle never.
  const TRIES = 25;
  const shared = new SharedArrayBuffer(8);
  const lists = await Promise.all([0, 1].map(() => inWorker(`${COMMON}
    const made = [];
    cross();
    for (let i = 0; i < workerData.tries; i++) {
      const old = addon.init(workerData.model, 'cpu:1', 0.0, false, false).handle;
      addon.delete(old);
      const fresh = addon.init(workerData.model, 'cpu:1', 0.0, false, false).handle;
      made.push([old, fresh, outcome(() => addon.process(old, frame)), outcome(() => addon.flush(old))]);
      addon.delete(fresh);
    }
    parentPort.postMessage(made);`, { shared, workers: 2, tries: TRIES })));
  const handles = new Set();
  for (const made of lists) {
    assert.equal(made.length, TRIES);
    for (const [old, fresh, processed, flushed] of made) {
      assert.deepEqual([processed, flushed], [BAD_HANDLE('INVALID_ARGUMENT'), BAD_HANDLE('RUNTIME_ERROR')]);
      handles.add(old).add(fresh);
    }
  }
  assert.equal(handles.size, 2 * 2 * TRIES);
  assert.ok(!handles.has(0n));
  // And none of them names anything on this thread.
  for (const handle of handles) {
    assert.throws(() => addon.process(handle, new Int16Array(512)), { code: 'INVALID_ARGUMENT', message: HANDLE_MESSAGE });
  }
});
