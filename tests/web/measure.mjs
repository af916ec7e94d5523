// The page's figures: its size as served (Brotli, and gzip for browsers without it), and the
// time from navigation to the first drawn frame in headless Chromium on a phone-sized screen,
// with the browser's own network throttling: a first visit (empty cache) and a repeat visit
// (the service worker's cache), median of five each.
// Usage: node measure.mjs [PAGE_FOLDER]
import { chromium } from 'playwright-core';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodings, startServer } from './serve.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const folder = process.argv[2] || join(here, '../../build-web/page');
const files = (dir, prefix = '') => readdirSync(dir).sort().flatMap((f) =>
  statSync(join(dir, f)).isDirectory() ? files(join(dir, f), prefix + f + '/') : [prefix + f]);
const mb = (n) => (n / 1e6).toFixed(2);
let raw = 0, br = 0, gz = 0;
for (const f of files(folder)) {
  const e = encodings(readFileSync(join(folder, f)));
  raw += e.identity.length; br += e.br.length; gz += e.gzip.length;
  console.log(`${f.padEnd(28)} ${mb(e.identity.length)} MB, ${mb(e.br.length)} MB Brotli, ${mb(e.gzip.length)} MB gzip`);
}
console.log(`page as served: ${mb(raw)} MB, ${mb(br)} MB Brotli, ${mb(gz)} MB gzip`);

const server = await startServer(folder);
const url = `http://127.0.0.1:${server.address().port}/`;
// The server compresses each file once; a first request for each keeps that out of the times.
for (const f of files(folder)) await fetch(url + f, { headers: { 'Accept-Encoding': 'br' } }).then((r) => r.arrayBuffer());

const median = (t) => { const s = [...t].sort((a, b) => a - b); return Math.round(s[s.length >> 1]); };
async function run(name, mbits, latency) {
  const first = [], repeat = [];
  for (let i = 0; i < 5; i++) {
    const profile = mkdtempSync(join(tmpdir(), 'kb-measure-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-unsafe-swiftshader'],
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
    });
    const page = context.pages()[0] || (await context.newPage());
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const bytes = (mbits * 1e6) / 8;
    await cdp.send('Network.emulateNetworkConditions',
      { offline: false, latency, downloadThroughput: bytes, uploadThroughput: bytes });
    const firstFrame = async () => {
      await page.waitForFunction(() => window.kbFirstFrameMs || window.kbFailed, null, { timeout: 60000 });
      return page.evaluate(() => window.kbFirstFrameMs);
    };
    await page.goto(url);
    first.push(await firstFrame());
    // The worker has kept the files once it controls the page.
    await page.waitForFunction(() => navigator.serviceWorker && navigator.serviceWorker.controller, null, { timeout: 60000 });
    await page.goto(url);
    repeat.push(await firstFrame());
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${name}: first visit, first frame median ${median(first)} ms (${first.map(Math.round).join(', ')}); ` +
    `repeat visit ${median(repeat)} ms (${repeat.map(Math.round).join(', ')})`);
}
await run('loopback', 10000, 0);
await run('9 Mbit/s, 40 ms', 9, 40);
await run('1.6 Mbit/s, 150 ms', 1.6, 150);
server.close();
