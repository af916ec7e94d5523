// The studio server's dashboard in Debian's Chromium, against the real server fed by a real
// headless game: the token is asked once, every chart is drawn from the game's events, a remote
// value is edited, a bad one refused and the edit rolled back, and a push sent from the form
// reaches the game that is still running. Screenshots on a desktop and a phone.
// Usage: node dashboard-test.mjs SERVER_PROGRAM GAME_PROGRAM [ARTEFACT_FOLDER]
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [serverProgram, gameProgram] = process.argv.slice(2, 4);
const artefacts = process.argv[4] || 'build/test-artefacts';
if (!serverProgram || !gameProgram) {
  console.error('usage: node dashboard-test.mjs SERVER_PROGRAM GAME_PROGRAM [ARTEFACT_FOLDER]');
  process.exit(2);
}
mkdirSync(artefacts, { recursive: true });
const token = 'dashboard-test-token-4242';
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}
// Waits for `test` to hold, asking every 100 ms, at most `ms`.
async function until(test, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await test();
    if (v || Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A condition in the page, asked from outside: the dashboard's policy allows no eval, which the
// browser driver's own waiting would need.
async function inPage(page, fn, ms = 20000) {
  const ok = await until(() => page.evaluate(fn), ms);
  if (!ok) throw new Error('the page never came to: ' + fn.toString());
  return ok;
}

const work = mkdtempSync(join(tmpdir(), 'kbdash-'));
const children = [];
function stopAll() {
  for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
}
process.on('exit', () => { stopAll(); rmSync(work, { recursive: true, force: true }); });

// ---- The server ----
// The pages of this checkout, whatever folder the program was built to serve.
const pages = fileURLToPath(new URL('../../server/dashboard', import.meta.url));
const server = spawn(serverProgram,
  ['--data-dir', join(work, 'server'), '--port', '0', '--admin-token', token, '--dashboard', pages],
  { stdio: ['ignore', 'pipe', 'inherit'] });
children.push(server);
let serverOut = '';
server.stdout.on('data', (d) => { serverOut += d; });
const base = await until(() => (/listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(serverOut) || [])[1]);
if (!check(!!base, 'the server says where it listens')) process.exit(1);
async function admin(path, body) {
  const res = await fetch(base + path, {
    method: body ? 'POST' : 'GET',
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: res.status, text: await res.text() };
}
async function liveValues() {
  return (await fetch(base + '/remote-config.json', { cache: 'no-store' })).json();
}

// ---- A real game, headless, kept running on a pipe so it can hear a push later ----
const game = spawn(gameProgram,
  ['--headless', '--script', '-', '--data-dir', join(work, 'game'), '--seed', '11', '--server', base],
  { stdio: ['pipe', 'pipe', 'inherit'] });
children.push(game);
let gameLog = [];
let gameOut = '';
game.stdout.on('data', (d) => {
  gameOut += d;
  let at;
  while ((at = gameOut.indexOf('\n')) >= 0) {
    const line = gameOut.slice(0, at);
    gameOut = gameOut.slice(at + 1);
    try { gameLog.push(...(JSON.parse(line).log || [])); } catch (e) { /* not a state line */ }
  }
});
game.stdin.write('kv set tutorial int 1\nuntil scene Gameplay\nwait 1.2\npress pause\nwait 0.3\n' +
  'press home\nwait 1\n');
// Frames go on while the game lives, so its workers' answers are taken.
const ticker = setInterval(() => game.stdin.write('frames 1\nstate\n'), 100);
const exported = await until(async () => {  // bounded: 20 s
  const r = await admin('/export/events?since=0');
  return r.status === 200 && r.text.includes('"Home"') ? r.text : null;
});
check(!!exported, "the game's events reached the server");

// ---- The dashboard ----
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
async function open(viewport) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(base)) outside.push(r.url()); });
  page.on('pageerror', (e) => check(false, 'page error: ' + e.message));
  await page.goto(base + '/');
  return { context, page, outside };
}

const desk = await open({ width: 1280, height: 900 });
const { page } = desk;
await inPage(page, () => document.getElementById('login').open);
check(true, 'the dashboard asks for the token');
await page.fill('#login-token', 'not-the-token');
await page.click('#login-form button');
await inPage(page, () => document.getElementById('login').open &&
  document.getElementById('login-error').textContent.length > 0);
check(true, 'a wrong token is refused and asked again');
await page.fill('#login-token', token);
await page.click('#login-form button');
await inPage(page, () => window.kbDashboard.loaded >= 1);

const drawn = await page.evaluate(() => [...document.querySelectorAll('canvas')].map((c) => {
  const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let ink = 0;
  for (let i = 3; i < px.length; i += 4) if (px[i] > 0) ink++;
  return { id: c.id, drawn: c.dataset.drawn === 'yes', ink, chart: !!Chart.getChart(c) };
}));
check(drawn.length === 7, 'seven charts on the page');
for (const d of drawn) check(d.drawn && d.chart && d.ink > 500, `chart ${d.id} is drawn`);
const figures = await page.evaluate(() => {
  const sum = (id, set) => Chart.getChart(id).data.datasets[set].data.reduce((a, b) => a + b, 0);
  return { installs: sum('chart-installs', 0), sessions: sum('chart-sessions', 0) };
});
check(figures.installs >= 1 && figures.sessions >= 1,
  `the headless game shows as an install and a session (${JSON.stringify(figures)})`);
const explained = await page.$$eval('figure', (fs) => fs.every((f) => f.querySelector('.explain')?.textContent.trim().length > 10));
check(explained, 'every chart has its explanation');
await page.screenshot({ path: join(artefacts, 'dashboard-desktop.png'), fullPage: true });

// ---- Remote values: edit, refuse, roll back ----
const before = await liveValues();
await page.fill('#config-table input[name="replay_number"]', '7');
await page.click('#config-form button[type="submit"]');
await inPage(page, () => /Saved as version/.test(document.getElementById('config-ok').textContent));
check(String((await liveValues()).replay_number) === '7', 'an edited value is live');

await page.fill('#config-table input[name="replay_number"]', '-40');
await page.click('#config-form button[type="submit"]');
await inPage(page, () => document.getElementById('config-error').textContent.includes('replay_number'));
check(String((await liveValues()).replay_number) === '7', 'a value out of range is refused with its reason and changes nothing');

const rows = await page.$$('#history-table tbody tr');
check(rows.length >= 2, 'the history lists the versions');
// The newest row is the live one; the next is the version before the edit.
await page.click('#history-table tbody tr:nth-child(2) button');
await inPage(page, () => /Rolled back/.test(document.getElementById('config-ok').textContent));
check(JSON.stringify(await liveValues()) === JSON.stringify(before), 'the rollback brings back every value as it was');
check(await page.inputValue('#config-table input[name="replay_number"]') === String(before.replay_number),
  'the editor shows the rolled-back value');

// ---- Push ----
await page.fill('#push-from', 'Dashboard Test');
await page.fill('#push-text', 'A new level is out');
await page.click('#push-form button[type="submit"]');
await inPage(page, () => /Sent as message/.test(document.getElementById('push-ok').textContent));
const heard = await until(() => gameLog.includes('Received a new message from: Dashboard Test'), 10000);
check(heard, 'the push reached the running game');
// A sender that would turn the log line's text around.
await page.fill('#push-from', 'Evil\u202eName');
await page.click('#push-form button[type="submit"]');
await inPage(page, () => document.getElementById('push-error').textContent.length > 0);
check(true, 'a sender with a format character is refused with the reason');
// The figures once the push has counted, as docs/operations.md shows them.
await page.reload();
await inPage(page, () => document.getElementById('login').open || window.kbDashboard.loaded >= 1);
await inPage(page, () => window.kbDashboard.loaded >= 1);
await page.evaluate(() => window.scrollTo(0, 0));
await page.screenshot({ path: join(artefacts, 'dashboard.png'), fullPage: true,
  clip: { x: 0, y: 0, width: 1280, height: 1180 } });
check(desk.outside.length === 0, 'no request leaves the server: ' + desk.outside.join(' '));

// ---- A phone ----
const phone = await open({ width: 390, height: 844 });
await inPage(phone.page, () => window.kbDashboard.loaded >= 1 || document.getElementById('login').open);
check(await phone.page.evaluate(() => document.getElementById('login').open), 'a new tab asks for the token again');
await phone.page.fill('#login-token', token);
await phone.page.click('#login-form button');
await inPage(phone.page, () => window.kbDashboard.loaded >= 1);
const fits = await phone.page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1);
check(fits, 'the phone needs no sideways scrolling');
await phone.page.screenshot({ path: join(artefacts, 'dashboard-phone.png'), fullPage: true });

clearInterval(ticker);
game.stdin.end();
await browser.close();
stopAll();
console.log(`${failures ? 'FAILED' : 'passed'}: dashboard, ${failures} failure(s)`);
process.exit(failures ? 1 : 0);
