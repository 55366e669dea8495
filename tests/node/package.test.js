'use strict';
// The package in platform/node as its users meet it: the ES module view has
// the names its types declare, and npm refuses to pack it without the addon.
//
// Environment: see support.js.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { spawnSync } = require('node:child_process');
const { addon, addonFile, METHODS } = require('./support');

const PACKAGE = path.join(__dirname, '..', '..', 'platform', 'node');

// The value names index.d.ts exports: `export function NAME` and `export { X as NAME }`.
function declaredExports() {
  const types = fs.readFileSync(path.join(PACKAGE, 'index.d.ts'), 'utf8');
  const names = [...types.matchAll(/^export (?:declare )?function (\w+)/gm)].map((m) => m[1]);
  for (const [, list] of types.matchAll(/^export \{([^}]*)\}/gm)) {
    for (const item of list.split(',')) names.push(item.trim().split(/\s+as\s+/).pop());
  }
  return names;
}

test('an ES module imports by name every method the types declare', async () => {
  process.env.QX_VELLITH_ADDON = addonFile;
  const esm = await import(pathToFileURL(path.join(PACKAGE, 'index.js')).href);
  assert.deepEqual(declaredExports().sort(), [...METHODS].sort());
  for (const name of METHODS) assert.equal(esm[name], addon[name], name);
  assert.deepEqual(Object.keys(esm).filter((key) => key !== 'default').sort(), [...METHODS].sort());
  assert.equal(esm.version(), '4.1.0');
});

const npm = spawnSync('npm', ['--version'], { encoding: 'utf8' }).status === 0;

test('npm packs the package folder only with the addon in it', { skip: npm ? false : 'npm not found' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-pack-'));
  try {
    const folder = path.join(dir, 'qx-vellith');
    fs.mkdirSync(folder);
    for (const file of ['index.js', 'index.d.ts', 'package.json', 'prepack.js', 'README.md']) {
      fs.copyFileSync(path.join(PACKAGE, file), path.join(folder, file));
    }
    const pack = () => spawnSync('npm', ['pack', '--dry-run', '--json'], {
      cwd: folder, encoding: 'utf8', env: { ...process.env, npm_config_cache: path.join(dir, 'cache') },
    });

    const refused = pack();
    assert.notEqual(refused.status, 0);
    assert.match(refused.stderr, /qx_vellith\.node is missing/);
    assert.match(refused.stderr, /cmake --install/);

    fs.copyFileSync(addonFile, path.join(folder, 'qx_vellith.node'));
    const packed = pack();
    assert.equal(packed.status, 0, packed.stderr);
    const files = JSON.parse(packed.stdout)[0].files.map((f) => f.path).sort();
    assert.deepEqual(files, ['README.md', 'index.d.ts', 'index.js', 'package.json', 'qx_vellith.node']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the README's ES module import keeps Node's global process", () => {
  const readme = fs.readFileSync(path.join(PACKAGE, 'README.md'), 'utf8');
  const shown = /import [^;]* from 'qx-vellith';/.exec(readme)?.[0];
  assert.ok(shown, 'README.md shows an ES module import');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-import-'));
  try {
    const installed = path.join(dir, 'node_modules', 'qx-vellith');
    fs.mkdirSync(installed, { recursive: true });
    for (const file of ['index.js', 'package.json']) {
      fs.copyFileSync(path.join(PACKAGE, file), path.join(installed, file));
    }
    fs.writeFileSync(path.join(dir, 'main.mjs'),
      `${shown}\nconsole.log(process === globalThis.process && typeof vellith.init === 'function');\n`);
    const run = spawnSync(process.execPath, [path.join(dir, 'main.mjs')],
      { cwd: dir, encoding: 'utf8', env: { ...process.env, QX_VELLITH_ADDON: addonFile } });
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, 'true\n');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The README is installed and packed with the package, where the checkout's
// tests and their build tree do not exist.
test("the package's README leaves out how to run the checkout's tests", () => {
  const readme = fs.readFileSync(path.join(PACKAGE, 'README.md'), 'utf8');
  assert.doesNotMatch(readme, /ctest|node --test|tests\/node|QX_VELLITH_TEST_/);
});

// The addon with its pthreadpool dependency renamed to a library that no
// system has: what a machine without libpthreadpool0 sees.
test('a missing pthreadpool names the package to install', (t) => {
  const bytes = fs.readFileSync(addonFile);
  const needed = bytes.indexOf('libpthreadpool.so.0\0', 0, 'latin1');
  if (needed < 0) {
    t.skip('the addon does not link pthreadpool as a shared library');
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-no-pool-'));
  try {
    bytes.write('libpthreadpool.so.9', needed, 'latin1');
    const addonCopy = path.join(dir, 'qx_vellith.node');
    fs.writeFileSync(addonCopy, bytes);
    const run = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(PACKAGE)})`],
      { encoding: 'utf8', env: { ...process.env, QX_VELLITH_ADDON: addonCopy } });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, new RegExp("needs the system's pthreadpool library, which is not installed here: " +
      'install it \\(Debian and Ubuntu: apt-get install libpthreadpool0\\)'));
    assert.match(run.stderr, /code: 'ERR_DLOPEN_FAILED'/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
