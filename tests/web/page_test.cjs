// The page as an operator uses it, in Debian's Chromium driven by playwright-core: opened from
// disk, a misspelt key found as it is typed, the bundled scenario played, a random match and a
// sweep run, the pick's settings downloaded, a long run stopped; and not one request leaves the
// page. Each step leaves a screenshot in VELTRASK_SCREENSHOTS (default build-web/screenshots).
//   node --test tests/web/page_test.cjs       (VELTRASK_PAGE names another veltrask.html)
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..', '..');
const pagePath = process.env.VELTRASK_PAGE || path.join(root, 'build-web', 'veltrask.html');
const shots = process.env.VELTRASK_SCREENSHOTS || path.join(root, 'build-web', 'screenshots');

let browser;
let page;
const requests = [];  // every request that would leave the page

test.before(async () => {
  assert.ok(fs.existsSync(pagePath), `${pagePath} is missing: tools/web builds it`);
  fs.mkdirSync(shots, { recursive: true });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  // Anything but the page's own file and what it makes in memory is a request to the network.
  await context.route((url) => !/^(file|blob|data):/.test(url.href), (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  page = await context.newPage();
  page.on('request', (request) => {
    if (!/^(file|blob|data):/.test(request.url())) requests.push(request.url());
  });
  // The page's own policy refuses any load from elsewhere before it is made: a refusal is a
  // request the page tried to make all the same.
  page.on('console', (message) => {
    if (/Refused to (connect|load|frame|execute)|Content Security Policy/.test(message.text())) requests.push(message.text());
  });
  await page.goto('file://' + pagePath);
});

test.after(async () => { if (browser) await browser.close(); });

const status = () => page.getByRole('status').first();
async function settled(what) {
  await page.waitForFunction(() => /: (done|refused|stopped)/.test(document.getElementById('status').textContent), null,
                             { timeout: 120000 });
  const text = await status().textContent();
  assert.match(text, /done in/, `${what}: ${text}`);
}
async function shot(name) { await page.screenshot({ path: path.join(shots, name + '.png'), fullPage: true }); }

test('it says which build plays, and checks the settings as they are typed', async () => {
  await assert.doesNotReject(page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.', null,
                                                  { timeout: 60000 }));
  assert.match(await page.locator('#build').textContent(), /plug-in's own code, compiled for the browser/);
  assert.match((await page.locator('#build').textContent()).replace(/\s+/g, ' '), /not the file veltrask\.dll itself/);
  const settings = page.getByLabel('Settings', { exact: true });
  await settings.fill('');
  await settings.pressSequentially('[Veltrask]\nChekInterval = 5\nChecksCount = 3\n');
  const check = page.locator('#check');
  await page.waitForFunction(() => /ChekInterval/.test(document.getElementById('check').textContent), null, { timeout: 30000 });
  const found = await check.textContent();
  assert.match(found, /my_settings\.ini:2: warning: unknown key 'ChekInterval' in \[Veltrask\]: ignored \(did you mean 'CheckInterval'\?\)/);
  assert.match(found, /CheckInterval\s+2\s+not in the file: its default/, 'the misspelt key leaves the default in force');
  assert.match(found, /ChecksCount\s+3\s+line 3/);
  await shot('1-check');
});

test('the bundled scenario plays: the stuck tank is killed and the lanes are drawn', async () => {
  await page.getByRole('button', { name: 'Load the example' }).click();
  await page.waitForFunction(() => /no findings/.test(document.getElementById('check').textContent), null, { timeout: 30000 });
  await page.getByRole('tab', { name: 'Scenario' }).click();
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  await settled('the scenario');
  const timeline = await page.getByLabel('Timeline').textContent();
  assert.match(timeline, /10\.000 +Tank_Alpha +takes 9999 damage, warhead "Death"/);
  assert.match(timeline, /Tank_Alpha +Heavy_Tank .* killed at 10\.00 after 4 checks/);
  const chart = page.getByAltText('Lane chart of the scenario');
  assert.ok(await chart.evaluate((img) => img.complete && img.naturalWidth > 300), 'the lane chart is drawn');
  await shot('2-scenario');
});

test('a small random match of the example fleet reports and draws it', async () => {
  await page.getByRole('tab', { name: 'Random match' }).click();
  await page.getByLabel('Vehicles').fill('200');
  await page.getByLabel('Seconds').fill('300');
  await page.getByRole('button', { name: 'Play random match' }).click();
  await settled('the random match');
  const report = await page.getByLabel('Random match report').textContent();
  assert.match(report, /Random match: seed 1, 200 vehicles, 300 s/);
  assert.match(report, /Heavy_Tank/);
  assert.ok(await page.getByAltText('Chart of the random match').evaluate((img) => img.complete && img.naturalWidth > 300));
  await shot('3-random');
});

test('a sweep names a pick that holds, and its settings file downloads', async () => {
  await page.getByRole('tab', { name: 'Sweep' }).click();
  await page.getByRole('textbox', { name: 'Sweep', exact: true }).fill('ChecksCount=2..5');
  await page.getByLabel('Targets').fill('needless<=60%');
  await page.getByLabel('Seeds', { exact: true }).fill('2');
  await page.getByLabel('Fresh seeds to check the pick').fill('1');
  await page.getByRole('button', { name: 'Run sweep' }).click();
  await settled('the sweep');
  assert.match(await page.getByLabel('Sweep table').textContent(), /It holds on all 1\./);
  assert.match(await page.locator('#sweep-pick').textContent(), /The pick, ChecksCount [2-5], holds on every seed/);
  assert.ok(await page.getByAltText('Chart of the sweep').evaluate((img) => img.complete && img.naturalWidth > 300));
  await shot('4-sweep');
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.getByRole('button', { name: "Download the pick's settings" }).click()]);
  const saved = path.join(shots, 'pick_settings.ini');
  await download.saveAs(saved);
  const pick = fs.readFileSync(saved, 'utf8');
  assert.match(pick, /^\[Veltrask\]$/m);
  assert.match(pick, /^ChecksCount = [2-5]$/m, 'the pick is put in where the reader finds it');
  assert.match(pick, /^1 = Recon_Drone$/m, 'the rest of the file stays as it was');
});

test('a long run can be stopped, and the page plays on afterwards', async () => {
  await page.getByRole('tab', { name: 'Random match' }).click();
  await page.getByLabel('Vehicles').fill('20000');
  await page.getByLabel('Seconds').fill('36000');
  await page.getByRole('button', { name: 'Play random match' }).click();
  const stop = page.getByRole('button', { name: 'Stop' });
  await stop.click({ timeout: 10000 });
  await page.waitForFunction(() => /stopped/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
  await page.getByLabel('Vehicles').fill('50');
  await page.getByLabel('Seconds').fill('60');
  await page.getByRole('button', { name: 'Play random match' }).click();
  await settled('the random match after a stop');
  await shot('5-stopped-and-again');
});

test('no request left the page', () => {
  assert.deepStrictEqual(requests, []);
});
