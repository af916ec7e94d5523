// The page's files for offline play, kept under one cache per build: the build writes its
// version (a hash of the files) and the file list below. A new build's worker fills its own
// cache and takes over only once no page of the old build is open, then drops the old cache,
// so a running page never mixes one build's program with another's data.
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'kelvblocks-' + VERSION;
// Fetched from the network when it answers (the values may change without a build), else the
// last copy.
const FRESH = ['remote-config.json'];

self.addEventListener('install', (e) => {
  // 'no-cache' revalidates each file, so the browser's HTTP cache cannot hand over an older build.
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(
    [...FILES, ...FRESH].map((f) => new Request(f, { cache: 'no-cache' })))));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('kelvblocks-') && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  let name = url.pathname.slice(scope.pathname.length);
  if (req.mode === 'navigate' && (name === '' || name === 'index.html')) name = 'index.html';
  if (FRESH.includes(name)) {
    e.respondWith(caches.open(CACHE).then((c) => fetch(req)
      .then((res) => { if (res.ok) c.put(name, res.clone()); return res; })
      .catch(() => c.match(name).then((hit) => hit || Response.error()))));
    return;
  }
  if (!FILES.includes(name)) return;
  e.respondWith(caches.open(CACHE).then((c) => c.match(name))
    .then((hit) => hit || fetch(req)));
});
