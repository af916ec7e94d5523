// The browser version in Debian's Chromium, on a phone-sized touch screen: it loads, the
// tutorial is skipped by touch, a piece dragged by touch scores, Escape and the history's back
// are the back key, and after the tab is hidden and the browser closed, a new browser finds the
// board and the score as they were. Its analytics reach a collector on the test's own server,
// and push messages come from a push server there, to the running page and to its next start,
// kept across the two browsers; a request the server never answers ends at the set time-out;
// a browser without WebAssembly or WebGL shows a message saying so. As a phone's page: the first
// touch asks for full screen (never again once left), the state line carries the services'
// fields, the still game screen costs the renderer next to nothing with its audio suspended,
// sideways it pauses under an overlay, and Chromium finds it installable and starts it offline.
// Usage: node browser-test.mjs [PAGE_FOLDER] [ARTEFACT_FOLDER]
import { chromium } from 'playwright-core';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './serve.mjs';
import { createServer } from 'node:http';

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

// The program's command line for a page, through the hook the page reads before it starts.
async function withArguments(context, args) {
  if (args.length) await context.addInitScript((a) => { window.kbArguments = a; }, args);
}

async function open(profile, url, args = []) {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    // Headless Chromium draws WebGL in software only when asked to.
    args: ['--no-sandbox', '--enable-unsafe-swiftshader'],
    ...phone,
  });
  await withArguments(context, args);
  // Each state line hands over the cues played since the last; the page keeps them all here,
  // whoever asked. A window the browser opens itself (a launched app) may get this script only
  // after the page's own scripts ran: the hook the page set is then wrapped, not replaced, and
  // a page is wrapped once however often the script runs in it.
  await context.addInitScript(() => {
    if (window.kbPlayed) return;
    window.kbPlayed = [];
    const wrap = (f) => () => { const s = f(); window.kbPlayed.push(...(s.sounds || [])); return s; };
    let hook = typeof window.kbState === 'function' ? wrap(window.kbState) : undefined;
    Object.defineProperty(window, 'kbState', {
      configurable: true,
      get: () => hook,
      set: (f) => { hook = wrap(f); },
    });
  });
  // Every text the loading line shows, for as long as the page lives.
  await context.addInitScript(() => {
    window.kbLoadingLines = [];
    document.addEventListener('DOMContentLoaded', () => {
      const line = document.getElementById('status-text');
      if (line) {
        new MutationObserver(() => window.kbLoadingLines.push(line.textContent))
          .observe(line, { childList: true, characterData: true, subtree: true });
      }
    });
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  page.on('console', (m) => consoleLines.push(m.text()));
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  await page.waitForFunction(() => window.kbFirstFrameMs || window.kbFailed, null, { timeout: 30000 });
  const failed = await page.evaluate(() => window.kbFailed);
  if (failed) throw new Error('the page says: ' + failed);
  const firstScene = (await page.evaluate(() => window.kbState())).scene;
  // The game is handed over once the gameplay scene runs.
  await page.waitForFunction(() => typeof window.kbState === 'function' && window.kbState().scene === 'Gameplay', null, { timeout: 30000 });
  const cdp = await context.newCDPSession(page);
  return { context, page, cdp, firstScene, requests };
}

// Every line the pages printed.
const consoleLines = [];
// A page that stops stepping (no animation frames, or its thread stuck) fails the check it is
// in with what it was asked, instead of holding the run until the machine gives up on it.
function bounded(promise, what, ms = 30000) {
  let timer;
  const late = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error(`the page did not answer in ${ms / 1000} s: ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
const state = (page) => bounded(page.evaluate(() => window.kbState()), 'its state');
const point = (page, ...what) => bounded(page.evaluate((w) => window.kbPoint(...w), what), `where ${what.join(' ')} is`);
const frames = (page, n) => bounded(page.evaluate((n) => new Promise((ok) => {
  const step = () => (n-- <= 0 ? ok() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n), `${n} animation frames`);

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

// A finger from a tray slot that puts the piece's anchor on a square. The piece hangs beside
// the finger, so the finger ends as far from the square as the piece hangs from it; aimed at
// the square itself, a long piece would hang off the board and go back to the tray.
async function drag(page, cdp, from, square) {
  await touch(cdp, 'touchStart', from);
  await frames(page, 3);
  await touch(cdp, 'touchMove', from);
  await frames(page, 3);
  const piece = await point(page, 'piece');
  const to = piece ? { x: square.x - (piece.x - from.x), y: square.y - (piece.y - from.y) } : square;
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

// The pixels of a screenshot at device points [[x, y], …], decoded by the browser itself.
async function pixelsAt(page, png, points) {
  return page.evaluate(async ([b64, pts]) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    return pts.map(([x, y]) => {
      const i = 4 * (Math.round(y) * c.width + Math.round(x));
      return [d[i], d[i + 1], d[i + 2]];
    });
  }, [png.toString('base64'), points]);
}

// The test's own routes: a collector that refuses its first post, and an address that never
// answers and notes when the browser gave up on it.
const collected = [];
let collectorPosts = 0;
const hung = [];
const routes = {
  '/collect': (req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      collectorPosts++;
      if (collectorPosts === 1) {
        res.writeHead(503).end();
        return;
      }
      collected.push({ type: req.headers['content-type'], method: req.method, body: JSON.parse(body) });
      res.writeHead(204).end();
    });
  },
  // Redirects: to another address on this server, and to a server on another port.
  '/near': (req, res) => { res.writeHead(302, { Location: '/nine' }).end(); },
  '/nine': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"replay_number": 9}');
  },
  '/away': (req, res) => { res.writeHead(302, { Location: `${elsewhereUrl}config` }).end(); },
  // A push server of the protocol's shape on the page's own origin: registrations, and a long
  // poll held until a message newer than `after` is there (after=-1: "from now"), at most 2 s.
  '/push/register': (req, res) => {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      pushRegistrations.push(JSON.parse(body));
      res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"registered":true}');
    });
  },
  '/push': (req, res) => {
    const after = Number(new URL(req.url, 'http://x').searchParams.get('after'));
    pushAsks.push(after);
    const newest = pushMessages.length;
    const answer = () => {
      const messages = after < 0 ? [] : pushMessages.filter((m) => m.id > after);
      const last = after < 0 ? newest : messages.length ? messages[messages.length - 1].id : after;
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ messages, last }));
    };
    if (after < 0 || pushMessages.some((m) => m.id > after)) { answer(); return; }
    const waiter = { answer };
    pushWaiting.add(waiter);
    const timer = setTimeout(() => { pushWaiting.delete(waiter); answer(); }, 2000);
    res.on('close', () => { clearTimeout(timer); pushWaiting.delete(waiter); });
    waiter.timer = timer;
  },
  '/hang': (req, res) => {
    const h = { start: Date.now(), end: 0 };
    hung.push(h);
    res.on('close', () => { h.end = Date.now(); });
  },
};
const pushRegistrations = [];
const pushAsks = [];
const pushMessages = [];
const pushWaiting = new Set();
function sendPush(from) {
  pushMessages.push({ id: pushMessages.length + 1, from, text: 'hello', time: 0 });
  for (const w of [...pushWaiting]) { clearTimeout(w.timer); pushWaiting.delete(w); w.answer(); }
}
const acceptedIds = () => collected.flatMap((p) => p.body.events.map((e) => e.id));
async function until(what, ms = 10000) {
  for (const end = Date.now() + ms; Date.now() < end && !what();) await new Promise((ok) => setTimeout(ok, 50));
  return what();
}

// Another server, which lets any page read its answer: only the game's own rule keeps it out.
let elsewhereHits = 0;
const elsewhere = createServer((req, res) => {
  elsewhereHits++;
  res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' })
    .end('{"replay_number": 9}');
});
await new Promise((ok) => elsewhere.listen(0, '127.0.0.1', ok));
const elsewhereUrl = `http://127.0.0.1:${elsewhere.address().port}/`;

// ---- The page as a phone's: its stillness, its overlay sideways, installing and offline.

// CPU of each renderer process over a few seconds, from the browser's own process metrics, in
// per cent of one core.
async function rendererCpu(browserCdp, seconds) {
  const take = async () => (await browserCdp.send('SystemInfo.getProcessInfo')).processInfo;
  const before = await take();
  const t0 = performance.now();
  await new Promise((ok) => setTimeout(ok, seconds * 1000));
  const after = await take();
  const elapsed = (performance.now() - t0) / 1000;
  return after.filter((p) => p.type === 'renderer').map((p) => {
    const q = before.find((b) => b.id === p.id);
    return q ? (100 * (p.cpuTime - q.cpuTime)) / elapsed : 0;
  });
}

// The still game screen: the loop slows, the audio output is suspended, and the renderer idles.
async function stillChecks(browser, page) {
  await page.waitForFunction(() => window.kbState().page.still, null, { timeout: 20000 }).catch(() => {});
  const s = await state(page);
  check(s.page.still, `a game screen with nothing moving stops drawing and slows its loop${s.page.still ? '' : ` (not still: tutorial ${s.tutorial.running ? 'running' : 'done'}, menu ${s.menuOut ? 'out' : 'in'}, popups ${JSON.stringify(s.popups)}, interstitial ${JSON.stringify(s.ads.interstitial.showing)})`}`);
  const audio = await page.evaluate(() => window.Module.kbAudioState);
  check(audio === 'suspended', `the audio output is suspended while nothing plays (${audio})`);
  const browserCdp = await browser.newBrowserCDPSession().catch(() => null);
  if (!check(browserCdp !== null, 'the browser reports its processes')) return;
  const cpu = await rendererCpu(browserCdp, 4);
  const busiest = Math.max(...cpu);
  check(cpu.length > 0 && busiest <= 3,
    `the still game screen costs the renderer at most 3 % of a core (${cpu.map((c) => c.toFixed(1) + ' %').join(', ')})`);
  await browserCdp.detach();
}

// Sideways on a touch screen: an overlay over a paused game; upright again, the game goes on.
async function sidewaysChecks(page) {
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForFunction(() => window.kbState().page.appPaused, null, { timeout: 5000 }).catch(() => {});
  const turned = await state(page);
  const shown = await page.isVisible('#turn');
  await page.screenshot({ path: join(artefacts, 'browser-landscape.png') });
  check(shown && turned.page.appPaused && !turned.page.upright,
    `sideways, an overlay asks for the phone upright and the game pauses (kept as ${join(artefacts, 'browser-landscape.png')})`);
  await page.setViewportSize(phone.viewport);
  await page.waitForFunction(() => !window.kbState().page.appPaused, null, { timeout: 5000 }).catch(() => {});
  const back = await state(page);
  check(!(await page.isVisible('#turn')) && !back.page.appPaused && back.page.upright,
    'upright again, the overlay goes and the game goes on');
}

// A desktop window of any shape keeps the centred picture, with no overlay.
async function desktopShapeCheck(url) {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-unsafe-swiftshader'] });
  const p = await (await browser.newContext({ viewport: { width: 1200, height: 600 } })).newPage();
  await p.goto(url);
  await p.waitForFunction(() => window.kbFirstFrameMs || window.kbFailed, null, { timeout: 30000 }).catch(() => {});
  check(!(await p.isVisible('#turn')) && (await p.evaluate(() => window.kbSideways)) === false,
    'a wide desktop window shows the game, no overlay');
  await browser.close();
}

// The loading line, once the sounds' package (loaded after the first frame, through the same
// progress hook) is in, has never said more than 100 %: neither as the page loaded (watched, where
// the watching script ran before the page's own), nor last.
async function loadingLineCheck(page, who, watched) {
  await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => e.name.endsWith('/sounds.data')),
    null, { timeout: 15000 }).catch(() => {});
  await frames(page, 5);
  const { lines, last } = await page.evaluate(() => ({
    lines: window.kbLoadingLines || [], last: document.getElementById('status-text').textContent,
  }));
  const percents = [...lines, last].map((l) => /(\d+)%/.exec(l)).filter(Boolean).map((m) => Number(m[1]));
  check((lines.length > 0 || !watched) && percents.every((p) => p <= 100),
    `${who}: the loading line never says more than 100 % (${lines.length} lines seen, the highest ${percents.length ? Math.max(...percents) + ' %' : 'none'}, last "${last}")`);
}

// Chromium's own installability report (a normal profile's: an incognito one never installs).
async function installableCheck(page, cdp) {
  await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 20000 }).catch(() => {});
  const report = await cdp.send('Page.getInstallabilityErrors');
  if (!check(report.installabilityErrors.length === 0,
    `Chromium finds the page installable (${JSON.stringify(report.installabilityErrors)})`)) return;
  // Installed and launched as an app by the browser itself; the app's page starts the game.
  const id = new URL('./', page.url()).href;
  const before = page.context().pages().length;
  await cdp.send('PWA.install', { manifestId: id });
  await cdp.send('PWA.launch', { manifestId: id });
  const opened = await until(() => page.context().pages().length > before, 10000);
  const app = opened ? page.context().pages().at(-1) : null;
  // The app's window may open on a blank page first: wait for its own page to load.
  if (app) await app.waitForURL((u) => u.href.startsWith(id), { timeout: 10000 }).catch(() => {});
  if (app) await app.waitForLoadState('domcontentloaded').catch(() => {});
  // The app's window in front, as a launched app is: one behind gets no animation frames, so the
  // game it takes over would not step.
  if (app) await app.bringToFront().catch(() => {});
  let why = opened ? '' : 'no window opened';
  if (app) app.on('pageerror', (e) => { why += ' page error: ' + e.message; });
  if (app) app.on('console', (m) => consoleLines.push('[app] ' + m.text()));
  // The tab still plays, so the app's window is a second tab of the game: it says so and takes
  // the game over when asked, as a player would.
  const told = app && await app.waitForSelector('#kb-tab-notice-button:not(.hidden)', { timeout: 15000 })
    .then(() => true, () => false);
  check(told, 'the app, opened beside the playing tab, says the game is open in another tab');
  if (told) await app.click('#kb-tab-notice-button');
  const started = app && await app.waitForFunction(() => window.kbFirstFrameMs && typeof window.kbState === 'function' && window.kbState().scene === 'Gameplay',
    null, { timeout: 30000 }).then(() => true, (e) => { why += ' ' + app.url() + ': ' + e.message.split('\n')[0]; return false; });
  if (app && !started) {
    // What the app's page was doing, to tell a page that never started from one that stopped.
    const seen = await bounded(app.evaluate(() => new Promise((ok) => {
      const at = {
        tab: window.kbTabState, first: window.kbFirstFrameMs, shown: document.visibilityState,
        focus: document.hasFocus(), failed: window.kbFailed, ran: window.Module && Module.calledRun,
        scene: typeof window.kbState === 'function' ? window.kbState().scene : null,
      };
      const late = setTimeout(() => ok({ ...at, frames: false }), 2000);
      requestAnimationFrame(() => { clearTimeout(late); ok({ ...at, frames: true }); });
    })), 'what it was doing', 10000).catch((e) => e.message);
    why += ' ' + JSON.stringify(seen);
    await app.screenshot({ path: join(artefacts, 'browser-installed.png'), timeout: 10000 }).catch(() => {});
  }
  if (started) {
    // Once the restored tray has flown in and the score has counted up.
    await app.waitForFunction(() => {
      const t = window.kbState();
      return t.tray.length === 3 && t.tray.every((p) => p.available) && t.shownScore === t.score;
    }, null, { timeout: 10000 }).catch(() => {});
    await app.waitForFunction(() => window.kbState().page.still, null, { timeout: 10000 }).catch(() => {});
    await app.screenshot({ path: join(artefacts, 'browser-installed.png') });
  }
  check(started, `installed and launched, the app starts the game (kept as ${join(artefacts, 'browser-installed.png')})${why}`);
  // The app's window gets the test's scripts late, after its page's own.
  if (started) await loadingLineCheck(app, 'the launched app', false);
  if (app) await app.close();
}

// The manifest, the worker's cache, and a reload with the server gone.
async function installAndOfflineChecks() {
  const own = await startServer(pageFolder, 0);
  const ownUrl = `http://127.0.0.1:${own.address().port}/`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--enable-unsafe-swiftshader'] });
  try {
    const context = await browser.newContext(phone);
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log('page error: ' + e.message));
    await page.goto(ownUrl);
    await page.waitForFunction(() => window.kbFirstFrameMs && typeof window.kbState === 'function' && window.kbState().scene === 'Gameplay', null, { timeout: 30000 });
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    const data = manifest.data ? JSON.parse(manifest.data) : {};
    const sizes = (data.icons || []).map((i) => `${i.sizes} ${i.purpose || 'any'}`);
    check(manifest.errors.length === 0 && data.display === 'standalone' && data.orientation === 'portrait' &&
      sizes.includes('192x192 any') && sizes.includes('512x512 any') && sizes.includes('512x512 maskable'),
      `the manifest asks for a standalone portrait app with its icons (${sizes.join(', ')})`);
    await page.waitForFunction(() => navigator.serviceWorker.controller, null, { timeout: 20000 }).catch(() => {});
    const cached = await page.evaluate(async () => {
      const keys = (await caches.keys()).filter((k) => k.startsWith('kelvblocks-'));
      const c = keys.length ? await caches.open(keys[0]) : null;
      return { keys, files: c ? (await c.keys()).map((r) => new URL(r.url).pathname) : [] };
    });
    check(cached.keys.length === 1 && ['/index.wasm', '/index.data', '/index.js', '/index.html'].every((f) => cached.files.includes(f)),
      `a service worker keeps the page's files under one versioned cache (${cached.keys.join(', ')})`);
    // The tutorial skipped, the game screen is still.
    await page.waitForFunction(() => window.kbPoint('skip'), null, { timeout: 10000 }).catch(() => {});
    const skip = await point(page, 'skip');
    if (skip) await tap(page, cdp, skip);
    await page.waitForFunction(() => !window.kbState().tutorial.running, null, { timeout: 10000 }).catch(() => {});
    await stillChecks(browser, page);
    // The server goes away: a reload starts the game from the cache.
    own.closeAllConnections();
    await new Promise((ok) => own.close(ok));
    const gone = await fetch(ownUrl).then(() => false, () => true);
    await page.reload();
    const started = await page.waitForFunction(() => window.kbFirstFrameMs && typeof window.kbState === 'function' && window.kbState().scene === 'Gameplay',
      null, { timeout: 30000 }).then(() => true, () => false);
    check(gone && started, 'with the server gone, a reload starts the game from the cache');
  } finally {
    await browser.close();
    own.close();
  }
}

// ---- Every drop kept: reloads soon after drops, two tabs, the site's data cleared ----
// A small generator of its own, so a failing trial can be played again.
function randomFrom(seed) {
  let x = seed >>> 0;
  return () => { x = (Math.imul(x, 1664525) + 1013904223) >>> 0; return x / 2 ** 32; };
}
// What a drop leaves for the player to see. The top bar's count-up raises the best to the score
// a few frames after the drop.
const shownGame = (st) => JSON.stringify({
  board: st.board, score: st.score, best: Math.max(st.best, st.score),
  tray: st.tray.filter((p) => p.available).map((p) => [p.id, p.type, p.color, p.dead]).sort(),
});
// Waits out the wave that uncovers a new or restored board (1 s of game time).
async function boardReady(page) {
  const t0 = (await state(page)).time;
  await page.waitForFunction((t) => window.kbState().time >= t + 1.5, t0, { timeout: 20000 }).catch(() => {});
}
// Drags a piece of the tray to a square where the page says it fits, picked at random, until one
// lands (the score grows); the state after that drop, or null when none lands.
async function dropAPiece(page, cdp, rnd) {
  const st = await state(page);
  const before = st.score;
  const slots = st.tray.filter((p) => p.available && !p.dead).map((p) => p.id);
  const first = Math.floor(rnd() * slots.length);
  for (let tries = 0; tries < 2 * slots.length; tries++) {
    const id = slots[(first + tries) % slots.length];
    const from = await point(page, 'slot', id);
    const to = await point(page, 'fit', id, Math.floor(rnd() * 1000));
    if (!from || !to) continue;
    await drag(page, cdp, from, to);
    await frames(page, 2);
    const after = await state(page);
    if (after.score > before || after.gameState !== 'PLAY') return after;
  }
  return null;
}
// A board where no piece lands: a new game from the pause panel.
async function newGame(page, cdp) {
  await tap(page, cdp, await point(page, 'pause'));
  await page.waitForFunction(() => window.kbPoint('replay'), null, { timeout: 5000 }).catch(() => {});
  const replay = await point(page, 'replay');
  if (replay) await tap(page, cdp, replay);
  await page.waitForFunction(() => window.kbState().score === 0, null, { timeout: 5000 }).catch(() => {});
  await boardReady(page);
}
async function gameplayShown(page) {
  await page.waitForFunction(() => window.kbFirstFrameMs && typeof window.kbState === 'function' && window.kbState().scene === 'Gameplay',
    null, { timeout: 30000 });
  await frames(page, 10);
}

// Whether the page after a reload shows what a drop left: the game as it was, or, after the
// drop that ended it, a new game under a best at least that game's.
const keptAfterReload = (dropped, back) => (dropped.gameState === 'PLAY'
  ? shownGame(back) === shownGame(dropped)
  : back.gameState === 'PLAY' && back.score === 0 && back.best >= Math.max(dropped.best, dropped.score));

async function everyDropKept(url) {
  const profile = mkdtempSync(join(tmpdir(), 'kb-browser-saves-'));
  let context;
  try {
    let page, cdp;
    ({ context, page, cdp } = await open(profile, url));
    await page.waitForFunction(() => window.kbPoint('skip'), null, { timeout: 10000 }).catch(() => {});
    await tap(page, cdp, await point(page, 'skip'));
    await page.waitForFunction(() => !window.kbState().tutorial.running, null, { timeout: 10000 });
    await boardReady(page);

    // Reloads at random moments 100-800 ms after a drop find that drop.
    const rnd = randomFrom(24);
    const trials = 20;
    const kept = [], lost = [];
    for (let n = 0, rounds = 0; n < trials && rounds < 2 * trials; rounds++) {
      const dropped = await dropAPiece(page, cdp, rnd);
      if (!dropped) { await newGame(page, cdp); continue; }
      n++;
      const delay = 100 + Math.floor(rnd() * 700);
      await new Promise((ok) => setTimeout(ok, delay));
      await page.reload();
      await gameplayShown(page);
      const back = await state(page);
      const ok = keptAfterReload(dropped, back);
      (ok ? kept : lost).push(`trial ${n} (${delay} ms${dropped.gameState === 'PLAY' ? '' : ', game over'})`);
      await boardReady(page);
    }
    check(kept.length === trials,
      `a reload 100-800 ms after a drop finds it: ${kept.length} of ${trials} trials${lost.length ? '; lost: ' + lost.join(', ') : ''}`);

    // A second tab of the page waits for the first, says so, and can take the game over.
    const last = await state(page);
    const second = await context.newPage();
    second.on('console', (m) => consoleLines.push('[second tab] ' + m.text()));
    await second.goto(url);
    await second.waitForFunction(() => window.kbTabState === 'waiting', null, { timeout: 15000 }).catch(() => {});
    const waitingText = (await second.isVisible('#kb-tab-notice')) ? await second.textContent('#kb-tab-notice') : '';
    const secondStarted = await second.evaluate(() => !!window.kbFirstFrameMs);
    await second.screenshot({ path: join(artefacts, 'browser-second-tab.png') });
    check(/open in another tab/.test(waitingText) && /Play here/.test(waitingText) && !secondStarted,
      `a second tab says the game is open in another tab, with a button to play there ("${waitingText}"), and does not start it`);
    await second.click('#kb-tab-notice-button');
    await gameplayShown(second);
    const taken = await state(second);
    check(shownGame(taken) === shownGame(last), 'the tab that takes the game over finds it as the first tab left it');
    await page.waitForFunction(() => window.kbTabState === 'lost', null, { timeout: 10000 }).catch(() => {});
    const lostText = (await page.isVisible('#kb-tab-notice')) ? await page.textContent('#kb-tab-notice') : '';
    const firstSaves = await page.evaluate(() => { const n = window.kbSyncs(); Module.kbSyncStorage(); return window.kbSyncs() === n && Module.kbSavingStopped === true; });
    await page.screenshot({ path: join(artefacts, 'browser-taken-over.png') });
    check(/stopped saving/.test(lostText) && firstSaves, `the first tab then stops saving and says so ("${lostText}")`);
    await page.close();
    page = second;
    // The tab left behind must be the one in front: a tab behind gets no animation frames, so
    // its game would not step and no drag would land.
    await page.bringToFront();
    cdp = await context.newCDPSession(page);
    await boardReady(page);

    // The site's data cleared while the page is open: the next copy opens the database again.
    await cdp.send('Storage.clearDataForOrigin', { origin: new URL(url).origin, storageTypes: 'indexeddb' });
    const syncs = await page.evaluate(() => window.kbSyncs());
    const errors = await page.evaluate(() => Module.kbSyncErrors);
    let afterClear = await dropAPiece(page, cdp, rnd);
    if (!afterClear) {
      await newGame(page, cdp);
      afterClear = await dropAPiece(page, cdp, rnd);
    }
    await page.waitForFunction((n) => window.kbSyncs() > n, syncs, { timeout: 10000 }).catch(() => {});
    const copied = (await page.evaluate(() => window.kbSyncs())) > syncs &&
      (await page.evaluate(() => Module.kbSyncErrors)) === errors;
    await page.reload();
    await gameplayShown(page);
    const reopened = await state(page);
    const found = afterClear && keptAfterReload(afterClear, reopened);
    check(afterClear && copied && found,
      `with the site's data cleared under it, the page opens its database again and the next drop is saved (${afterClear ? 'a drop' : 'no drop'}${afterClear && afterClear.gameState !== 'PLAY' ? ' that ended the game' : ''}, ${copied ? 'copied' : 'not copied'}, ${found ? 'found' : 'not found'} after a reload${afterClear && !found ? `: dropped ${shownGame(afterClear)}, found ${shownGame(reopened)}` : ''})`);
  } catch (e) {
    check(false, 'the saves session ran: ' + (e && e.message));
  } finally {
    if (context) await context.close().catch(() => {});
    rmSync(profile, { recursive: true, force: true });
  }
}

const server = await startServer(pageFolder, 0, routes);
const url = `http://127.0.0.1:${server.address().port}/`;
const collectorArgs = ['--setting', `analyticsCollectorUrl=${url}collect`, '--setting', 'analyticsRetrySeconds=0.3',
  '--setting', `pushUrl=${url}push`];
const profile = mkdtempSync(join(tmpdir(), 'kb-browser-'));
try {
  let { context, page, cdp, firstScene, requests } = await open(profile, url, collectorArgs);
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
  await page.waitForFunction(() => window.kbFullscreen !== 'asked', null, { timeout: 5000 }).catch(() => {});
  check(await page.evaluate(() => window.kbFullscreen === 'granted' && document.fullscreenElement !== null),
    'the first touch on a phone asks for full screen, and gets it');
  check(Array.isArray(s.events) && typeof s.clock === 'string' && /^\d{4}-\d\d-\d\dT/.test(s.clock) &&
    s.ads && s.ads.banner && Array.isArray(s.opened),
    `the page's state line has the scripted state's events, clock, ads and opened (${s.clock}, banner ${JSON.stringify(s.ads && s.ads.banner)})`);
  const skippedAt = s.time;

  // The new game's pieces fly into the tray first.
  await page.waitForFunction(() => {
    const t = window.kbState().tray;
    return t.length === 3 && t.every((p) => p.available);
  }, null, { timeout: 10000 }).catch(() => {});
  // The new board is uncovered by a wave of 20 diagonals, 0.05 s of game time each, and takes
  // drops only where it has passed: wait for the game's own clock, since a loaded machine draws
  // fewer frames than the page asks for and a count of frames says nothing about game time.
  await page.waitForFunction((t0) => window.kbState().time >= t0 + 1.5, skippedAt,
    { timeout: 20000 }).catch(() => {});
  await frames(page, 10);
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
  await sidewaysChecks(page);
  // Installed beside a playing tab on a profile of its own, so this session's tab keeps the game.
  {
    const appProfile = mkdtempSync(join(tmpdir(), 'kb-browser-app-'));
    const own = await open(appProfile, url);
    try {
      await installableCheck(own.page, own.cdp);
    } finally {
      await own.context.close();
      rmSync(appProfile, { recursive: true, force: true });
    }
  }

  // The back key: Escape, and a phone's back gesture (the history's back), each toggle the menu
  // as the back key does, and the page stays.
  const menu = async () => (await state(page)).menuOut;
  const menuBefore = await menu();
  await page.keyboard.press('Escape');
  await page.waitForFunction((m) => window.kbState().menuOut !== m, menuBefore, { timeout: 5000 }).catch(() => {});
  check((await menu()) !== menuBefore, `Escape is the back key (the menu ${menuBefore ? 'closes' : 'opens'})`);
  await frames(page, 60);
  await page.evaluate(() => history.back());
  await page.waitForFunction((m) => window.kbState().menuOut === m, menuBefore, { timeout: 5000 }).catch(() => {});
  check((await menu()) === menuBefore && page.url() === url,
    'the history\'s back (a phone\'s back gesture) is the back key and the page stays');
  await frames(page, 60);
  check(JSON.stringify((await state(page)).board) === JSON.stringify(s.board), 'the back key leaves the board alone');

  // Analytics: the first post is refused, kept and sent again; every post is JSON.
  check(await until(() => collected.length > 0 && collectorPosts >= 2),
    `the page posts its analytics to the collector (${collectorPosts} posts)`);
  const first = collected[0];
  check(first && first.method === 'POST' && first.type === 'application/json' &&
    first.body.events.every((e) => Number.isInteger(e.id) && e.time && e.kind && e.name && Array.isArray(e.params)),
    'a post carries a JSON body of events (id, time, kind, name, params) with its content type');
  check(first && first.body.events[0].id === 1, 'the batch the collector refused is sent again');
  const install = first && first.body.install;
  check(/^[0-9a-f]{32}$/.test(install || ''), `a batch names the install (${install})`);

  // Push: the page registers its token and holds a long poll; a message reaches it while it runs.
  const heard = (from) => consoleLines.includes('Received a new message from: ' + from);
  check(await until(() => pushAsks.includes(-1) && pushWaiting.size > 0),
    `the page asks the push server from now, then waits on it (${JSON.stringify(pushAsks)})`);
  sendPush('Page Sender');
  check(await until(() => heard('Page Sender')), 'a push reaches the running page');

  // The longer sounds come as Ogg Vorbis; the mixer in the page must decode them.
  const played = new Set(await page.evaluate(() => window.kbPlayed));
  const missing = consoleLines.filter((l) => /sound not found|playing without sound/.test(l));
  check(played.has('startgame') && missing.length === 0,
    `the sounds play, Vorbis ones too (${[...played].sort().join(', ')}${missing.length ? '; ' + missing.join('; ') : ''})`);

  await loadingLineCheck(page, 'the page', true);

  // Leaving full screen says no for good: the next browser does not ask again.
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => window.kbFullscreen === 'refused', null, { timeout: 5000 }).catch(() => {});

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

  const firstRun = acceptedIds();
  sendPush('While Closed');
  const asksBefore = pushAsks.length;

  // A new browser process on the same profile.
  ({ context, page, cdp } = await open(profile, url, collectorArgs));
  await frames(page, 10);
  const back = await state(page);
  check(back.score === s.score, `the score is restored (${back.score})`);
  check(JSON.stringify(back.board) === JSON.stringify(s.board), 'the board is restored');
  check(!back.tutorial.running, 'the tutorial stays skipped');
  await page.screenshot({ path: join(artefacts, 'browser-restored.png') });
  check(await until(() => acceptedIds().length > firstRun.length), 'the new browser posts its analytics too');
  check(collected[collected.length - 1].body.install === install, 'the install id lives on in the browser');
  check(await until(() => heard('While Closed')), 'a push sent while the page was closed reaches its next start');
  check(pushAsks[asksBefore] === 1 && pushRegistrations.length === 1 &&
    /^[0-9a-f]{64}$/.test(pushRegistrations[0].token) && pushRegistrations[0].install === install,
    `the next start asks after the kept id, and the token was registered once (${JSON.stringify(pushAsks.slice(asksBefore))}, ${pushRegistrations.length})`);
  check(consoleLines.filter((l) => l === 'Received a new message from: Page Sender').length === 1,
    'no message is handed over twice');
  // Were the file lost, the new browser's records would start again at id 1.
  const later = acceptedIds().slice(firstRun.length);
  check(Math.min(...later) > Math.max(...firstRun),
    `the analytics file lives on in the browser: its ids go on (${firstRun.length} records, then ${later.length} more from ${Math.min(...later)})`);

  // The pause panel is a sliced sprite (nine pieces of a small picture): in the browser's GL too
  // its inside is one flat colour across the pieces' joins, the rim and the outside apart.
  await tap(page, cdp, await point(page, 'pause'));
  await frames(page, 30);
  await tap(page, cdp, await point(page, 'home'));
  await page.waitForFunction(() => window.kbState().popups.gameover, null, { timeout: 5000 }).catch(() => {});
  await frames(page, 60);
  check(await page.evaluate(() => window.kbFullscreen === 'refused' && document.fullscreenElement === null),
    'once full screen was left, later touches do not ask again');
  const play = await point(page, 'play');
  const terms = await point(page, 'terms');
  const panelShot = await page.screenshot({ path: join(artefacts, 'browser-panel.png') });
  if (play && terms) {
    // Reference pixels (1080 × 1920, y up) of the panel, 900 × 1120 about its centre, to device pixels.
    const dpr = await page.evaluate(() => window.devicePixelRatio);
    const f = (terms.y - play.y) / 200;
    const at = (x, y) => [(play.x + x * f) * dpr, (play.y - (y + 290) * f) * dpr];
    const inside = [];
    for (let y = -500; y <= 500; y += 4) inside.push(at(-390, y)); // across both rows of joins
    for (let x = -390; x <= 390; x += 4) inside.push(at(x, 140)); // across both columns of joins
    const [rim, outside, ...flat] = await pixelsAt(page, panelShot, [at(-425, 0), at(-475, 0), ...inside]);
    const near = (p, q) => p.every((v, i) => Math.abs(v - q[i]) <= 8);
    const panel = [38, 44, 92];
    const off = flat.filter((p) => !near(p, panel));
    check(off.length === 0 && near(rim, [62, 70, 144]) && !near(outside, panel) && !near(outside, rim),
      `the sliced pause panel is flat inside across its joins (${off.length} of ${flat.length} off${off.length ? ', e.g. ' + JSON.stringify(off[0]) : ''}), its rim ${JSON.stringify(rim)}, outside ${JSON.stringify(outside)}`);
  } else {
    check(false, 'the pause panel opens from the menu (its play and terms buttons are on screen)');
  }
  await context.close();

  await everyDropKept(url);

  // A request the server never answers ends at the settings' total time-out (1 s here), and the
  // game goes on with its built-in values.
  ({ context, page } = await open(profile + '-timeout', url,
    ['--remote-config', url + 'hang', '--setting', 'httpTotalTimeoutSeconds=1']));
  const ended = await until(() => hung.length && hung[0].end, 8000);
  const waited = ended ? hung[0].end - hung[0].start : -1;
  check(ended && waited >= 800 && waited < 4000, `the browser gives up on an unanswered request after the set time-out (${waited} ms)`);
  check((await state(page)).scene === 'Gameplay', 'the game goes on without the remote values');
  await context.close();
  rmSync(profile + '-timeout', { recursive: true, force: true });

  // A redirect to another address of the same server is followed; one to another server is not
  // used, though the browser went there.
  for (const [path, want, what] of [['near', '9', 'a redirect on the same server is followed'],
    ['away', '5', 'an answer redirected to another server is refused and the defaults stand']]) {
    ({ context, page } = await open(profile + '-' + path, url, ['--remote-config', url + path]));
    if (path === 'near') {
      await page.waitForFunction(() => (window.kbState().remote || {}).replay_number === '9', null,
        { timeout: 10000 }).catch(() => {});
    } else {
      const line = `redirect from ${url}away to ${elsewhereUrl}config refused`;
      check(await until(() => consoleLines.some((l) => l.includes(line))), `the refusal is logged: ${line}`);
    }
    const got = (await state(page)).remote;
    check(got && got.replay_number === want, `${what} (replay_number ${got && got.replay_number})`);
    await context.close();
    rmSync(profile + '-' + path, { recursive: true, force: true });
  }
  check(elsewhereHits > 0, 'the browser did follow the redirect to the other server');
  await installAndOfflineChecks();
  await desktopShapeCheck(url);

  // Browsers that cannot run the game say why, and the program is not loaded.
  for (const [what, args, init, word] of [
    ['WebAssembly', [], () => { Object.defineProperty(window, 'WebAssembly', { value: undefined }); }, 'WebAssembly'],
    ['WebGL', ['--disable-webgl', '--disable-3d-apis'], null, 'WebGL'],
  ]) {
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', ...args] });
    const ctx = await browser.newContext(phone);
    if (init) await ctx.addInitScript(init);
    const p = await ctx.newPage();
    const asked = [];
    p.on('request', (r) => asked.push(r.url()));
    await p.goto(url);
    await p.waitForFunction(() => window.kbFailed, null, { timeout: 10000 }).catch(() => {});
    const shown = (await p.isVisible('#status-text')) ? await p.textContent('#status-text') : '';
    await p.screenshot({ path: join(artefacts, `unsupported-${what.toLowerCase()}.png`) });
    check(shown.includes(word) && !asked.some((u) => u.endsWith('index.js')),
      `without ${what} the page says so ("${shown}") and loads no program`);
    await browser.close();
  }
} catch (e) {
  check(false, 'the browser session ran: ' + (e && e.message));
} finally {
  server.close();
  elsewhere.close();
  rmSync(profile, { recursive: true, force: true });
}
writeFileSync(join(artefacts, 'browser-console.txt'), consoleLines.join('\n') + '\n');
writeFileSync(join(artefacts, 'browser-result.txt'), failures ? 'failed\n' : 'passed\n');
if (failures) {
  console.log(`${failures} browser check(s) failed`);
  process.exit(1);
}
console.log('browser checks passed');
