'use strict';
// Loads the qx_vellith addon and exposes its methods.
//
// The addon file is looked up in this order:
//   1. the path in the environment variable QX_VELLITH_ADDON;
//   2. qx_vellith.node next to this file (an installed package);
//   3. qx_vellith.node in the build directory ../../build of a source checkout.
const fs = require('fs');
const path = require('path');

function addonPath() {
  const fromEnv = process.env.QX_VELLITH_ADDON;
  if (fromEnv) return path.resolve(fromEnv);
  const candidates = [
    path.join(__dirname, 'qx_vellith.node'),
    path.join(__dirname, '..', '..', 'build', 'qx_vellith.node'),
  ];
  const found = candidates.find((file) => fs.existsSync(file));
  if (!found) {
    // The binding's source beside this file: a source checkout whose library
    // is not built yet.
    const build = fs.existsSync(path.join(__dirname, 'qx_vellith_napi.cpp'))
      ? `build the library first, in ${path.join(__dirname, '..', '..')}: bash scripts/setup.sh (installs the ` +
        'build dependencies and builds build/), or the cmake commands of its README.md; or '
      : '';
    const missing = new Error(
      `qx_vellith.node not found (looked in ${candidates.join(', ')}): ${build}` +
        'set QX_VELLITH_ADDON to the addon path');
    missing.code = 'MODULE_NOT_FOUND';
    throw missing;
  }
  return found;
}

// Loads the addon. The addon links the system's pthreadpool: where it is
// missing, the loader's "cannot open shared object file" is replaced by the
// package to install. A file named by QX_VELLITH_ADDON that does not load as
// the addon is named with the loader's reason.
function loadAddon(file) {
  try {
    if (path.extname(file) === '.node') return require(file);
    // Under any other name require would run the file as JavaScript.
    const loaded = { exports: {} };
    process.dlopen(loaded, file);
    return loaded.exports;
  } catch (error) {
    const pool = /libpthreadpool[^:]*: cannot open shared object file/.test(error.message);
    if (!pool && process.env.QX_VELLITH_ADDON && ['ERR_DLOPEN_FAILED', 'MODULE_NOT_FOUND'].includes(error.code)) {
      const reason = error.message.replace(/\nRequire stack:[\s\S]*$/, '');
      const refused = new Error(`QX_VELLITH_ADDON names ${file}, which does not load as the addon (${reason}): ` +
        'set it to the path of qx_vellith.node, or unset it', { cause: error });
      refused.code = error.code;
      throw refused;
    }
    if (!pool) throw error;
    const missing = new Error(
      `${file} needs the system's pthreadpool library, which is not installed here: ` +
        'install it (Debian and Ubuntu: apt-get install libpthreadpool0)', { cause: error });
    missing.code = error.code;
    throw missing;
  }
}

const addon = loadAddon(addonPath());

// One assignment per method: Node finds an ES module's named exports
// (`import { init } from 'qx-vellith'`) in assignments of this form.
exports.init = addon.init;
exports.delete = addon.delete;
exports.process = addon.process;
exports.flush = addon.flush;
exports.version = addon.version;
exports.frame_length = addon.frame_length;
exports.sample_rate = addon.sample_rate;
exports.get_error_stack = addon.get_error_stack;
exports.list_hardware_devices = addon.list_hardware_devices;
