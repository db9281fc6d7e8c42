// The node build of veltrask-sim (build-web/veltrask-sim.js) where it differs from the native
// one: it plays only the plug-in built into it, and refuses any other plug-in file with the
// reason; elsewhere it is the native program, exit statuses included.
//   node --test tests/web/node_test.cjs      (VELTRASK_WEB_BUILD names another build-web)
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const build = process.env.VELTRASK_WEB_BUILD || path.join(root, 'build-web');
const program = path.join(build, 'veltrask-sim.js');

function sim(...args) {
  const run = spawnSync(process.execPath, [program, ...args], { cwd: root, encoding: 'utf8', timeout: 120000 });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

test('the node build is there', () => assert.ok(fs.existsSync(program), `${program} is missing: tools/web builds it`));

test('it plays the plug-in built into it, and names no file for it', () => {
  const run = sim('examples/default.scenario');
  assert.strictEqual(run.status, 0, run.err);
  assert.match(run.out, /Tank_Alpha +takes 9999 damage/);
  assert.match(run.out, /^Plug-in: veltrask\.wasm \(built in\), version \d+\.\d+\.\d+, a WebAssembly module$/m);
  assert.match(sim('--help').out, /--plugin FILE=veltrask\.wasm \(built in\)\s+the plug-in to play: this build plays only the one built into it/);
});

test('another plug-in file is refused with the reason, whatever it is', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrask-node-'));
  const dll = path.join(folder, 'veltrask.dll');
  fs.writeFileSync(dll, 'MZ not really');
  for (const plugin of [dll, path.join(folder, 'missing.so')]) {
    const run = sim('--plugin', plugin, 'examples/default.scenario');
    assert.strictEqual(run.status, 2);
    assert.strictEqual(run.out, '');
    assert.match(run.err, /this build plays only the plug-in built into it .*played by the native veltrask-sim/);
  }
  fs.rmSync(folder, { recursive: true });
});

test('an unload tears the plug-in down as a library unloaded natively: it unsubscribes and withdraws its factories', () => {
  const run = sim('examples/default.scenario', '--json');
  assert.strictEqual(run.status, 0, run.err);
  const events = run.out.trim().split('\n').map((line) => JSON.parse(line));
  const over = events.findIndex((e) => e.event === 'game-over');
  const after = events.slice(over + 1);
  const names = (kind, field) => after.filter((e) => e.event === kind).map((e) => e[field]).sort();
  assert.deepStrictEqual(names('unsubscribed', 'event_type_name'), ['global-settings', 'level-loaded', 'tick']);
  assert.deepStrictEqual(names('factory-withdrawn', 'script'), ['RotateUpwards_Script', 'Veltrask_Script']);
});

test('bad input is exit status 2 with the file and line, as natively', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'veltrask-node-'));
  const scenario = path.join(folder, 'bad.scenario');
  fs.writeFileSync(scenario, 'length 10\nvehicle A Heavy_Tank\nat 0x10 flip A\n');
  const run = sim(scenario);
  assert.strictEqual(run.status, 2);
  assert.match(run.err, /bad\.scenario:3: /);
  fs.rmSync(folder, { recursive: true });
});
