// The page: the operator's files and choices, turned into veltrask-sim's own command line and run
// in a worker; what the program prints is shown as it prints it, and can be downloaded.
'use strict';

const $ = (id) => document.getElementById(id);
const examples = JSON.parse($('examples').textContent);
const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], {type: 'text/javascript'}));
const moduleBytes = Uint8Array.from(atob($('module').textContent.trim()), (c) => c.charCodeAt(0));

// The names the operator's files go by on the command line, as they would in her own folder.
const SettingsName = 'my_settings.ini';
const FleetName = 'my_fleet.txt';
const ScenarioName = 'my.scenario';

// --- Running the program ---

// One worker, one run at a time; a new run waits for the one before it.
class Runner {
  constructor() { this.queue = Promise.resolve(); this.start(); }

  start() {
    this.worker = new Worker(workerUrl);
    this.ready = new Promise((resolve, reject) => {
      this.worker.onmessage = (event) => {
        if (event.data.kind === 'ready') resolve();
        else if (this.current) this.current(event.data);
      };
      this.worker.onerror = (event) => reject(new Error(event.message || 'the worker failed'));
    });
    this.worker.postMessage({kind: 'module', bytes: moduleBytes});
  }

  // Runs veltrask-sim with `args`, the `files` written first ({path: text or bytes}), and answers
  // with {status, out, err, files} once it ends; `onLine(stream, text)` hears each line.
  run(args, files, outputs, onLine) {
    const next = this.queue.then(() => this.ready).then(() => new Promise((resolve, reject) => {
      this.abandon = reject;
      this.current = (message) => {
        if (message.kind === 'line') {
          if (onLine) onLine(message.stream, message.text);
        } else if (message.kind === 'done') {
          this.current = null;
          this.abandon = null;
          resolve(message);
        }
      };
      this.worker.postMessage({id: 1, args, files, outputs});
    }));
    this.queue = next.catch(() => {});
    return next;
  }

  // Ends the run under way (and any waiting), and starts a fresh worker.
  stop() {
    this.worker.terminate();
    if (this.abandon) this.abandon(new Error('stopped'));
    this.current = null;
    this.abandon = null;
    this.queue = Promise.resolve();
    this.start();
  }
}

const checker = new Runner();  // the settings check, as the operator types
const player = new Runner();   // scenarios, random matches and sweeps

// --- The operator's files ---

let settingsBytes = null;  // the file as opened, byte for byte, until it is edited
function settingsFile() { return settingsBytes || $('settings').value; }

function inputFiles() {
  const files = {};
  for (const [name, text] of Object.entries(examples)) files['examples/' + name] = text;
  files[SettingsName] = settingsFile();
  files[FleetName] = fleetText();
  if (scenarioEdited) files[ScenarioName] = $('scenario').value;
  return files;
}

function download(name, content, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([content], {type: type || 'text/plain'}));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function readFile(input, then) {
  input.addEventListener('change', async () => {
    const file = input.files[0];
    if (file) then(new Uint8Array(await file.arrayBuffer()), file.name);
    input.value = '';
  });
}

const decoder = new TextDecoder('utf-8');

// --- Showing what the program says ---

function showText(pre, text) {
  pre.textContent = '';
  for (const line of text.split('\n')) {
    const span = document.createElement('span');
    if (/: warning: /.test(line)) span.className = 'warning';
    else if (/^veltrask-sim: /.test(line)) span.className = 'error';
    span.textContent = line + '\n';
    pre.appendChild(span);
  }
}

function showChart(img, svg) {
  if (img.dataset.url) URL.revokeObjectURL(img.dataset.url);
  if (!svg) { img.hidden = true; return; }
  img.dataset.url = URL.createObjectURL(new Blob([svg], {type: 'image/svg+xml'}));
  img.src = img.dataset.url;
  img.hidden = false;
}

function status(text) { $('status').textContent = text; }

function showCommand(args) {
  $('command').textContent = 'veltrask-sim ' + args.map((a) => /^[\w@%+=:,./-]+$/.test(a) ? a : "'" + a.replace(/'/g, "'\\''") + "'").join(' ');
}

// Runs a command for one of the panels, with the Stop button live while it plays.
async function play(args, outputs, what) {
  showCommand(args);
  status(what + '…');
  $('stop').disabled = false;
  const started = performance.now();
  try {
    const result = await player.run(args, inputFiles(), outputs, (stream, text) => {
      if (stream === 'err') status(what + ': ' + text.replace(/^veltrask-sim: /, ''));
    });
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    status(result.status === 2 ? what + ': refused (see below)' : what + ': done in ' + seconds + ' s');
    return result;
  } catch (e) {
    status(what + ': stopped');
    return null;
  } finally {
    $('stop').disabled = true;
  }
}

$('stop').addEventListener('click', () => player.stop());

// --- Settings, checked as they are typed ---

let checkTimer = null;
let checking = 0;
let checkedOnce = false;
function checkSoon() {
  clearTimeout(checkTimer);
  checkTimer = setTimeout(async () => {
    const ticket = ++checking;
    const result = await checker.run(['--check', SettingsName], {[SettingsName]: settingsFile()}, []);
    if (ticket !== checking) return;  // a newer check is on its way
    showText($('check'), result.out + result.err);
    if (!checkedOnce) { checkedOnce = true; status('Ready.'); }
  }, 250);
}

function setSettings(bytes) {
  settingsBytes = bytes;
  $('settings').value = decoder.decode(bytes);
  checkSoon();
}

$('settings').addEventListener('input', () => { settingsBytes = null; checkSoon(); });
$('settings-example').addEventListener('click', () => setSettings(new TextEncoder().encode(examples['settings.ini'])));
$('settings-download').addEventListener('click', () => download(SettingsName, settingsFile()));
readFile($('settings-file'), (bytes) => setSettings(bytes));
$('settings').addEventListener('dragover', (event) => { event.preventDefault(); $('settings').classList.add('dragging'); });
$('settings').addEventListener('dragleave', () => $('settings').classList.remove('dragging'));
$('settings').addEventListener('drop', async (event) => {
  event.preventDefault();
  $('settings').classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) setSettings(new Uint8Array(await file.arrayBuffer()));
});

// --- Tabs ---

for (const tab of document.querySelectorAll('[role=tab]')) {
  tab.addEventListener('click', () => {
    for (const other of document.querySelectorAll('[role=tab]')) {
      other.setAttribute('aria-selected', String(other === tab));
      $(other.getAttribute('aria-controls')).hidden = other !== tab;
    }
  });
}

// --- Scenario ---

let scenarioEdited = false;
const scenarios = Object.keys(examples).filter((name) => name.endsWith('.scenario'));
for (const name of scenarios) $('scenario-choice').add(new Option('examples/' + name, name));
$('scenario-choice').add(new Option('your own (edit or open one)', ''));

function chooseScenario() {
  const name = $('scenario-choice').value;
  if (name) {
    $('scenario').value = examples[name];
    scenarioEdited = false;
  }
}
$('scenario-choice').addEventListener('change', chooseScenario);
$('scenario').addEventListener('input', () => { scenarioEdited = true; $('scenario-choice').value = ''; });
readFile($('scenario-file'), (bytes) => {
  $('scenario').value = decoder.decode(bytes);
  scenarioEdited = true;
  $('scenario-choice').value = '';
});

function scenarioPath() { return scenarioEdited ? ScenarioName : 'examples/' + $('scenario-choice').value; }

const scenarioResult = {};
$('play-scenario').addEventListener('click', async () => {
  const chart = 'out/lanes.svg';
  const result = await play([scenarioPath(), '--settings', SettingsName, '--svg', chart], [chart], 'Playing the scenario');
  if (!result) return;
  showText($('scenario-output'), result.out + result.err);
  showChart($('scenario-chart'), result.files[chart]);
  scenarioResult.timeline = result.out;
  scenarioResult.chart = result.files[chart];
  $('scenario-download-timeline').disabled = !result.out;
  $('scenario-download-json').disabled = result.status === 2;
  $('scenario-download-chart').disabled = !result.files[chart];
});
$('scenario-download-timeline').addEventListener('click', () => download('timeline.txt', scenarioResult.timeline));
$('scenario-download-chart').addEventListener('click', () => download('lanes.svg', scenarioResult.chart, 'image/svg+xml'));
$('scenario-download-json').addEventListener('click', async () => {
  const result = await play([scenarioPath(), '--settings', SettingsName, '--json'], [], 'Writing the JSON lines');
  if (result && result.status !== 2) download('timeline.jsonl', result.out, 'application/json');
});

// --- Fleet ---

function fleetRow(preset, share, rest) {
  const row = $('fleet').tBodies[0].insertRow();
  const cell = (className, value, label) => {
    const td = row.insertCell();
    td.className = className;
    const input = document.createElement('input');
    input.value = value;
    input.setAttribute('aria-label', label);
    td.appendChild(input);
  };
  cell('preset', preset, 'Preset');
  cell('share', share, 'Share');
  cell('rest', rest, 'How it behaves');
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = '✕';
  remove.setAttribute('aria-label', 'Remove ' + (preset || 'this preset'));
  remove.addEventListener('click', () => row.remove());
  row.insertCell().appendChild(remove);
  row.cells[3].className = 'remove';
}

// A fleet file's lines into the table: comments go, each line's first two words are its preset
// and share, the rest how it behaves.
function setFleet(text) {
  $('fleet').tBodies[0].textContent = '';
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    const words = line.split(/\s+/);
    fleetRow(words[0], words[1] || '', words.slice(2).join(' '));
  }
}

function fleetText() {
  const lines = [];
  for (const row of $('fleet').tBodies[0].rows) {
    const [preset, share, rest] = [...row.querySelectorAll('input')].map((input) => input.value.trim());
    if (preset || share || rest) lines.push([preset, share, rest].filter(Boolean).join(' '));
  }
  return lines.join('\n') + (lines.length ? '\n' : '');
}

$('fleet-add').addEventListener('click', () => fleetRow('', '10', ''));
$('fleet-example').addEventListener('click', () => setFleet(examples['fleet.txt']));
$('fleet-download').addEventListener('click', () => download(FleetName, fleetText()));
readFile($('fleet-file'), (bytes) => setFleet(decoder.decode(bytes)));

function matchArgs() {
  const args = ['--random', $('random-seed').value, '--vehicles', $('random-vehicles').value, '--length', $('random-length').value,
                '--settings', SettingsName];
  if (fleetText()) args.push('--fleet', FleetName);
  return args;
}

// --- Random match ---

const randomResult = {};
$('play-random').addEventListener('click', async () => {
  const chart = 'out/match.svg';
  const json = 'out/match.json';
  const result = await play([...matchArgs(), '--svg', chart, '--summary-json', json], [chart, json], 'Playing the random match');
  if (!result) return;
  showText($('random-output'), result.out + result.err);
  showChart($('random-chart'), result.files[chart]);
  Object.assign(randomResult, {report: result.out, chart: result.files[chart], json: result.files[json]});
  $('random-download-report').disabled = !result.out;
  $('random-download-json').disabled = !result.files[json];
  $('random-download-chart').disabled = !result.files[chart];
});
$('random-download-report').addEventListener('click', () => download('match.txt', randomResult.report));
$('random-download-json').addEventListener('click', () => download('match.json', randomResult.json, 'application/json'));
$('random-download-chart').addEventListener('click', () => download('match.svg', randomResult.chart, 'image/svg+xml'));

// --- Sweep ---

const lines = (id) => $(id).value.split('\n').map((line) => line.trim()).filter(Boolean);

// What the sweep picked, from its JSON: "ChecksCount 3, ScriptCheckingInterval 1".
function pickText(json, written) {
  let summary = null;
  try { summary = JSON.parse(json); } catch (e) { /* said below without the values */ }
  const pick = summary && summary.pick;
  const values = [];
  for (const [key, value] of [['sweep', 'value'], ['sweep2', 'value2'], ['sweep3', 'value3']]) {
    if (pick && summary[key] && pick[value] !== undefined) values.push(summary[key] + ' ' + pick[value]);
  }
  const named = values.length ? values.join(', ') : 'the pick';
  if (written) return 'The pick, ' + named + ', holds on every seed, fresh ones included: its settings file downloads above.';
  if (pick && pick.holds) return 'The pick, ' + named + ', misses on a fresh seed: no settings file is written (see the table).';
  return 'No point meets every target' + (values.length ? '; the closest is ' + named : '') + ' (see the table).';
}

const sweepResult = {};
$('run-sweep').addEventListener('click', async () => {
  const chart = 'out/sweep.svg';
  const json = 'out/sweep.json';
  const pick = 'out/pick.ini';
  const args = [...matchArgs()];
  for (const axis of lines('sweep-axes')) args.push('--sweep', axis);
  for (const target of lines('sweep-targets')) args.push('--target', target);
  args.push('--seeds', $('sweep-seeds').value, '--check-seeds', $('sweep-check-seeds').value, '--svg', chart, '--summary-json', json,
            '--write-settings', pick);
  const result = await play(args, [chart, json, pick], 'Running the sweep');
  if (!result) return;
  showText($('sweep-output'), result.out + result.err);
  showChart($('sweep-chart'), result.files[chart]);
  Object.assign(sweepResult, {chart: result.files[chart], json: result.files[json], pick: result.files[pick]});
  $('sweep-pick').textContent = result.status === 2 ? '' : pickText(result.files[json], Boolean(result.files[pick]));
  $('sweep-pick').className = result.files[pick] ? 'holds' : 'misses';
  $('sweep-download-pick').disabled = !result.files[pick];
  $('sweep-download-json').disabled = !result.files[json];
  $('sweep-download-chart').disabled = !result.files[chart];
});
$('sweep-download-pick').addEventListener('click', () => download('pick_settings.ini', sweepResult.pick));
$('sweep-download-json').addEventListener('click', () => download('sweep.json', sweepResult.json, 'application/json'));
$('sweep-download-chart').addEventListener('click', () => download('sweep.svg', sweepResult.chart, 'image/svg+xml'));

// --- Start ---

setSettings(new TextEncoder().encode(examples['settings.ini']));
setFleet(examples['fleet.txt']);
$('scenario-choice').value = scenarios.includes('default.scenario') ? 'default.scenario' : scenarios[0];
chooseScenario();
