// Seconds from opening veltrask.html from disk until its first check shows, the median of
// VELTRASK_ROUNDS openings in Debian's Chromium, each in a fresh browser context.
'use strict';
const path = require('node:path');
const { chromium } = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'playwright-core'));

(async () => {
  const rounds = Number(process.env.VELTRASK_ROUNDS || 3);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const started = Date.now();
    await page.goto('file://' + process.env.VELTRASK_PAGE);
    await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.', null, { timeout: 120000 });
    times.push((Date.now() - started) / 1000);
    await context.close();
  }
  await browser.close();
  times.sort((a, b) => a - b);
  const middle = Math.floor(times.length / 2);
  console.log(times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2);
})().catch((error) => { console.error(error.message); process.exit(1); });
