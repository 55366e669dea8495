'use strict';
// Handles that name no live engine (made up, deleted, deleted twice, deleted
// on another thread, of a worker that has ended, of an earlier load of the
// addon or of another copy of it) are refused with the bad-handle error, never
// followed.
//
// Environment: see support.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const {
  addon, addonFile, model, needsModel, HANDLE_MESSAGE, newEngine, startWorker, inWorker, ended,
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
  // Threads per engine, each pool adding POOL - 1: 4, or fewer where this
  // process may use fewer processors (the CPU device is capped at them).
  const processors = Number(/\((\d+) threads\)$/.exec(addon.list_hardware_devices().hardware_devices[0])[1]);
  const POOL = Math.min(4, processors);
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

// Node unloads the addon once no thread uses it, and a later worker loads it
// afresh; a copy of the addon at another path is a library of its own. Neither
// may hand out a handle that an earlier load or the other copy handed out.
// Run in a process of its own whose main thread never loads the addon (this
// file's main thread holds it loaded).
test('handles stay unique when the addon is unloaded and loaded again, and across copies', needsModel, (t) => {
  const copyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-addon-copy-'));
  t.after(() => fs.rmSync(copyDir, { recursive: true, force: true }));
  const copyFile = path.join(copyDir, 'copy.node');
  fs.copyFileSync(addonFile, copyFile);
  const program = `
    const fs = require('node:fs');
    const { Worker } = require('node:worker_threads');
    const { addonFile, copyFile, model } = JSON.parse(process.argv[1]);
    // Runs 'source' on a new worker with 'addon' (and 'copy' when asked) loaded
    // there; resolves with what it posts, once it has ended.
    const inWorker = (source, data = {}) => new Promise((resolve, reject) => {
      let posted;
      const worker = new Worker(\`
        const { parentPort, workerData } = require('node:worker_threads');
        const addon = require(workerData.addonFile);
        const copy = workerData.loadCopy ? require(workerData.copyFile) : null;
        const outcome = (call) => {
          try { call(); return 'returned'; } catch (error) { return error.code + ': ' + error.message; }
        };
        const frame = new Int16Array(512);
        const init = (lib) => {
          const created = lib.init(workerData.model, 'cpu:1', 0.0, false, false);
          if (created.status !== 0) throw new Error(lib.get_error_stack().message_stack.join(' | '));
          return created.handle;
        };
        \${source}\`, { eval: true, workerData: { addonFile, copyFile, model, ...data } });
      worker.on('message', (message) => { posted = message; });
      worker.on('error', reject);
      worker.on('exit', () => resolve(posted));
    });
    const loaded = (file) => process.platform !== 'linux' ||
      fs.readFileSync('/proc/self/maps', 'utf8').includes(fs.realpathSync(file));
    (async () => {
      // A worker makes an engine and ends without deleting it.
      const old = await inWorker('addon.process(init(addon), frame); parentPort.postMessage(init(addon));');
      const unloaded = !loaded(addonFile);
      // A new worker loads the addon again and is handed the old handle.
      const later = await inWorker(\`
        const mine = init(addon);
        parentPort.postMessage({ mine, process: outcome(() => addon.process(workerData.old, frame)),
          delete: outcome(() => addon.delete(workerData.old)), own: addon.process(mine, frame).status });\`,
      { old });
      // Both copies at once: each is handed the other's live handle.
      const copies = await inWorker(\`
        const a = init(addon), b = init(copy);
        parentPort.postMessage({ a, b, aTakesB: outcome(() => addon.process(b, frame)),
          bTakesA: outcome(() => copy.delete(a)), own: [addon.process(a, frame).status, copy.process(b, frame).status] });\`,
      { loadCopy: true });
      console.log(JSON.stringify({ old, unloaded, later, copies }, (key, value) =>
        (typeof value === 'bigint' ? value.toString() : value)));
    })();`;
  const child = spawnSync(process.execPath, ['-e', program, JSON.stringify({ addonFile, copyFile, model })],
    { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  const { old, unloaded, later, copies } = JSON.parse(child.stdout);
  assert.ok(unloaded, 'the addon stayed loaded after its only worker ended: nothing was reloaded');
  const refused = `INVALID_ARGUMENT: ${HANDLE_MESSAGE}`;
  assert.deepEqual(later.process, refused, 'the reloaded addon took the old handle');
  assert.deepEqual(later.delete, refused, 'the reloaded addon deleted through the old handle');
  assert.notEqual(later.mine, old);
  assert.equal(later.own, 0);
  assert.notEqual(copies.a, copies.b);
  assert.deepEqual([copies.aTakesB, copies.bTakesA], [refused, refused]);
  assert.deepEqual(copies.own, [0, 0]);
  for (const handle of [old, later.mine, copies.a, copies.b]) assert.notEqual(handle, '0');
});
