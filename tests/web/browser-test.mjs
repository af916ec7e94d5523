// The browser version in Debian's Chromium, on a phone-sized touch screen: it loads, the
// tutorial is skipped by touch, a piece dragged by touch scores, and after the tab is hidden and
// the browser closed, a new browser finds the board and the score as they were.
// Usage: node browser-test.mjs [PAGE_FOLDER] [ARTEFACT_FOLDER]
import { chromium } from 'playwright-core';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './serve.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const pageFolder = process.argv[2] || join(here, '../../build-web/page');
const artefacts = process.argv[3] || join(here, '../../build-web/test-artefacts');
mkdirSync(artefacts, { recursive: true });

const phone = {
  viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true,
};
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}

async function open(profile, url) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    // Headless Chromium draws WebGL in software only when asked to.
    args: ['--no-sandbox', '--enable-unsafe-swiftshader'],
    ...phone,
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  await page.waitForFunction(() => window.kbFirstFrameMs || window.kbFailed, null, { timeout: 30000 });
  const failed = await page.evaluate(() => window.kbFailed);
  if (failed) throw new Error('the page says: ' + failed);
  const firstScene = (await page.evaluate(() => window.kbState())).scene;
  // The game is handed over once the gameplay scene runs.
  await page.waitForFunction(() => window.kbState().scene === 'Gameplay', null, { timeout: 30000 });
  const cdp = await context.newCDPSession(page);
  return { context, page, cdp, firstScene, requests };
}

const state = (page) => page.evaluate(() => window.kbState());
const point = (page, ...what) => page.evaluate((w) => window.kbPoint(...w), what);
const frames = (page, n) => page.evaluate((n) => new Promise((ok) => {
  const step = () => (n-- <= 0 ? ok() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

async function touch(cdp, type, p) {
  await cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: type === 'touchEnd' ? [] : [{ x: p.x, y: p.y, id: 1 }],
  });
}

async function tap(page, cdp, p) {
  await touch(cdp, 'touchStart', p);
  await frames(page, 3);
  await touch(cdp, 'touchEnd', p);
  await frames(page, 3);
}

async function drag(page, cdp, from, to) {
  await touch(cdp, 'touchStart', from);
  await frames(page, 3);
  for (let i = 1; i <= 10; i++) {
    const t = i / 10;
    await touch(cdp, 'touchMove', { x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t });
    await frames(page, 2);
  }
  await touch(cdp, 'touchEnd', to);
}

// Counts the colours of a screenshot, decoded by the browser itself.
async function distinctColours(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  }, png.toString('base64'));
}

const server = await startServer(pageFolder);
const url = `http://127.0.0.1:${server.address().port}/`;
const profile = mkdtempSync(join(tmpdir(), 'kb-browser-'));
try {
  let { context, page, cdp, firstScene, requests } = await open(profile, url);
  check(firstScene === 'Loading', `the page opens on the loading screen (${firstScene}), which hands over`);
  const remote = (await state(page)).remote;
  check(requests.includes(url + 'remote-config.json') && remote && remote.replay_number === '5',
    'the remote configuration is fetched from the page\'s own origin');
  // The gameplay scene starts the tutorial on its first frames, once the record is loaded.
  await page.waitForFunction(() => window.kbState().tutorial.running && window.kbPoint('skip'),
    null, { timeout: 10000 }).catch(() => {});
  let s = await state(page);
  check(s.tutorial.running === true, 'a first visit starts the tutorial');

  const skip = await point(page, 'skip');
  check(skip !== null, 'the skip button is on screen');
  await tap(page, cdp, skip);
  await page.waitForFunction(() => !window.kbState().tutorial.running, null, { timeout: 10000 });
  s = await state(page);
  check(!s.tutorial.running && s.score === 0, 'a touch on skip ends the tutorial with no score');

  // The new game's pieces fly into the tray first.
  await page.waitForFunction(() => {
    const t = window.kbState().tray;
    return t.length === 3 && t.every((p) => p.available);
  }, null, { timeout: 10000 }).catch(() => {});
  await frames(page, 60);
  // The middle slot's piece dragged onto the middle of the empty board.
  const from = await point(page, 'slot', 1);
  const to = await point(page, 'square', 4, 5);
  await drag(page, cdp, from, to);
  await page.waitForFunction(() => window.kbState().score > 0, null, { timeout: 10000 })
    .catch(() => {});
  s = await state(page);
  const filled = s.board.join('').replace(/\./g, '').length;
  check(s.score > 0 && filled > 0, `a piece dragged by touch lands and scores (score ${s.score}, ${filled} squares)`);

  const shot = await page.screenshot({ path: join(artefacts, 'browser.png') });
  const colours = await distinctColours(page, shot);
  check(colours > 20, `the screenshot is drawn (${colours} colours), kept as ${join(artefacts, 'browser.png')}`);

  // The tab goes to the background: the game pauses and saves, and the store copies itself to
  // the browser's storage.
  const syncs = await page.evaluate(() => window.kbSyncs());
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction((n) => window.kbSyncs() > n, syncs, { timeout: 10000 }).catch(() => {});
  check((await page.evaluate(() => window.kbSyncs())) > syncs, 'hiding the tab saves into the browser');
  await context.close();

  // A new browser process on the same profile.
  ({ context, page, cdp } = await open(profile, url));
  await frames(page, 10);
  const back = await state(page);
  check(back.score === s.score, `the score is restored (${back.score})`);
  check(JSON.stringify(back.board) === JSON.stringify(s.board), 'the board is restored');
  check(!back.tutorial.running, 'the tutorial stays skipped');
  await page.screenshot({ path: join(artefacts, 'browser-restored.png') });
  await context.close();
} catch (e) {
  check(false, 'the browser session ran: ' + (e && e.message));
} finally {
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
writeFileSync(join(artefacts, 'browser-result.txt'), failures ? 'failed\n' : 'passed\n');
if (failures) {
  console.log(`${failures} browser check(s) failed`);
  process.exit(1);
}
console.log('browser checks passed');
