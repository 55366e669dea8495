// A real session on the tone fixture: the Node example prints exactly what the
// C example prints for the same model and audio.
//
//   QX_VELLITH_TEST_MODEL, QX_VELLITH_TEST_WAV  the fixture files
//   QX_VELLITH_TRANSCRIBE                       the C example program
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const EXAMPLE = path.join(__dirname, '..', '..', 'examples', 'transcribe.js');

const model = process.env.QX_VELLITH_TEST_MODEL;
const wav = process.env.QX_VELLITH_TEST_WAV;
const cExample = process.env.QX_VELLITH_TRANSCRIBE;
const ready = model && wav && cExample;

test('the Node example prints what the C example prints', {
  skip: ready ? false : 'set QX_VELLITH_TEST_MODEL, QX_VELLITH_TEST_WAV and QX_VELLITH_TRANSCRIBE',
}, () => {
  const fromC = execFileSync(cExample, ['-m', model, wav, 'cpu:1'], { encoding: 'utf8' });
  const fromNode = execFileSync(process.execPath, [EXAMPLE, '-m', model, wav, 'cpu:1'],
    { encoding: 'utf8', env: process.env });
  assert.match(fromC, /^Hi\n  Hi +\d/);
  assert.equal(fromNode, fromC);
});

test('without -m both examples use the bundled demo model', {
  skip: cExample ? false : 'set QX_VELLITH_TRANSCRIBE',
}, () => {
  const sample = path.join(__dirname, '..', 'data', 'demo', 'equals.wav');
  const fromC = execFileSync(cExample, [sample, 'cpu:1'], { encoding: 'utf8' });
  const fromNode = execFileSync(process.execPath, [EXAMPLE, sample, 'cpu:1'], { encoding: 'utf8', env: process.env });
  const text = fromC.split('\n').filter((line) => !line.startsWith('  ')).join('');
  assert.equal(text, 'Two plus two equals four');
  assert.equal(fromNode, fromC);
});
