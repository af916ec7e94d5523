// The page's figures: its size as served (gzip), and the time from navigation to the first
// drawn frame in headless Chromium on a phone-sized screen (median of five fresh loads).
// Usage: node measure.mjs [PAGE_FOLDER]
import { chromium } from 'playwright-core';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { startServer } from './serve.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const folder = process.argv[2] || join(here, '../../build-web/page');
let raw = 0, packed = 0;
for (const f of readdirSync(folder).sort()) {
  const body = readFileSync(join(folder, f));
  const gz = gzipSync(body, { level: 9 }).length;
  raw += body.length; packed += gz;
  console.log(`${f.padEnd(20)} ${(body.length / 1e6).toFixed(2)} MB, ${(gz / 1e6).toFixed(2)} MB compressed`);
}
console.log(`page as served: ${(raw / 1e6).toFixed(2)} MB, ${(packed / 1e6).toFixed(2)} MB compressed`);

const server = await startServer(folder);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-unsafe-swiftshader'],
});
const times = [];
for (let i = 0; i < 5; i++) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true,
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.kbFirstFrameMs || window.kbFailed, null, { timeout: 30000 });
  times.push(await page.evaluate(() => window.kbFirstFrameMs));
  await context.close();
}
await browser.close();
server.close();
times.sort((a, b) => a - b);
console.log(`first frame after navigation: median ${Math.round(times[2])} ms (${times.map(Math.round).join(', ')})`);
