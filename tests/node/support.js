'use strict';
// What the addon's test files share: the addon, the test model, fresh
// engines, and code run on worker threads.
//
// Environment:
//   QX_VELLITH_ADDON       path of qx_vellith.node (default: ../../build/qx_vellith.node)
//   QX_VELLITH_TEST_MODEL  the tone fixture's model (tests/fixture/write_tone_fixture);
//                          tests that need it are skipped without it
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const addonFile = path.resolve(process.env.QX_VELLITH_ADDON ||
  path.join(__dirname, '..', '..', 'build', 'qx_vellith.node'));
const addon = require(addonFile);
const model = process.env.QX_VELLITH_TEST_MODEL;
const needsModel = { skip: model ? false : 'set QX_VELLITH_TEST_MODEL to the tone fixture model' };

// The addon's methods, in the order it defines them.
const METHODS = ['init', 'delete', 'process', 'flush', 'version', 'frame_length',
  'sample_rate', 'get_error_stack', 'list_hardware_devices'];
const HANDLE_MESSAGE = 'Unable to get the address of the instance of Vellith properly';
const BUSY_MESSAGE = 'The instance of Vellith is in use by another thread';

function newEngine(device = 'cpu:1') {
  const created = addon.init(model, device, 0.0, false, false);
  assert.equal(created.status, 0, JSON.stringify(addon.get_error_stack()));
  return created.handle;
}

// Runs `source` on a worker thread, where `addon`, `workerData` (= { addonFile,
// model, ...data }), `parentPort` and `outcome(call)` (what a call did:
// 'returned' or 'CODE: message') are defined. Resolves with the worker's first
// message and the worker, which is left running.
function startWorker(source, data) {
  const worker = new Worker(`
    const { parentPort, workerData } = require('node:worker_threads');
    const addon = require(workerData.addonFile);
    const outcome = (call) => {
      try { call(); return 'returned'; } catch (error) { return error.code + ': ' + error.message; }
    };
    ${source}`, { eval: true, workerData: { addonFile, model, ...data } });
  return new Promise((resolve, reject) => {
    worker.once('message', (message) => resolve({ message, worker }));
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`worker exited with ${code} before answering`)));
  });
}

// Like startWorker, for workers that end after answering: resolves with the message.
async function inWorker(source, data) {
  return (await startWorker(source, data)).message;
}

// Resolves when the worker has ended.
function ended(worker) {
  return new Promise((resolve) => {
    if (worker.threadId === -1) resolve();
    else worker.once('exit', resolve);
  });
}

module.exports = {
  addon, addonFile, model, needsModel, METHODS, HANDLE_MESSAGE, BUSY_MESSAGE, newEngine, startWorker, inWorker, ended,
};
