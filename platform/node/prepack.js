'use strict';
// Run by npm before it packs this folder. Without the addon beside index.js
// the package would fail at its first require, so no package is made.
const fs = require('fs');
const path = require('path');

const addon = path.join(__dirname, 'qx_vellith.node');
if (!fs.existsSync(addon)) {
  console.error(
    `qx-vellith: ${addon} is missing, so this package would not load.\n` +
      'Build the library, then install it (cmake --install build --prefix PREFIX): ' +
      'PREFIX/lib/node_modules/qx-vellith is the complete package to install or pack.');
  process.exit(1);
}
