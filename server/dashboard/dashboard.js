// The studio dashboard: asks for the admin token once (kept in this tab's sessionStorage), draws
// the server's figures and edits what the server keeps. Everything it shows from the server is
// written as text, never as markup.
(function () {
  'use strict';
  const TOKEN_KEY = 'kbAdminToken';
  const charts = {};
  const state = { config: null, history: [] };
  window.kbDashboard = { charts, state, loaded: 0 };

  const $ = (id) => document.getElementById(id);
  function text(el, s) { el.textContent = s == null ? '' : String(s); return el; }
  function cell(row, content) {
    const td = row.insertCell();
    if (content instanceof Node) td.appendChild(content); else text(td, content);
    return td;
  }

  // ---- The token and the server's answers ----

  function token() { return sessionStorage.getItem(TOKEN_KEY) || ''; }

  function askToken(why) {
    const dialog = $('login');
    text($('login-error'), why || '');
    $('login-token').value = '';
    if (!dialog.open) dialog.showModal();
  }

  $('login-form').addEventListener('submit', (e) => {
    const t = $('login-token').value.trim();
    if (!t) { e.preventDefault(); return; }
    sessionStorage.setItem(TOKEN_KEY, t);
    loadAll();
  });

  class Refused extends Error {}

  async function api(path, options = {}) {
    const headers = Object.assign({ Authorization: 'Bearer ' + token() }, options.headers || {});
    const res = await fetch(path, Object.assign({}, options, { headers, cache: 'no-store' }));
    let body = null;
    const type = res.headers.get('Content-Type') || '';
    if (type.includes('json')) {
      try { body = await res.json(); } catch (e) { body = null; }
    }
    if (res.status === 401) {
      sessionStorage.removeItem(TOKEN_KEY);
      askToken('The server did not take that token.');
      throw new Refused('wrong token');
    }
    if (!res.ok) {
      const why = body && typeof body.error === 'string' ? body.error : 'HTTP ' + res.status;
      throw new Refused(why);
    }
    return body;
  }

  function postJson(path, value) {
    return api(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(value),
    });
  }

  // ---- Charts ----

  const palette = ['#2f6fd6', '#e07b24', '#1d9a6c', '#b548c6', '#c73e3e', '#7a8797'];

  function draw(id, config) {
    const canvas = $(id);
    if (charts[id]) charts[id].destroy();
    config.options = Object.assign({
      responsive: true,
      maintainAspectRatio: false,
      animation: false,
      plugins: { legend: { position: 'bottom', labels: { boxWidth: 12 } } },
    }, config.options || {});
    charts[id] = new Chart(canvas, config);
    canvas.dataset.drawn = 'yes';
  }

  function bars(labels, sets, options) {
    return {
      type: 'bar',
      data: {
        labels,
        datasets: sets.map((s, i) => Object.assign({ backgroundColor: palette[i % palette.length] }, s)),
      },
      options: Object.assign({ scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } }, options || {}),
    };
  }

  function drawStats(s) {
    const installs = s.installs_per_day || [];
    draw('chart-installs', {
      type: 'line',
      data: {
        labels: installs.map((d) => d.day),
        datasets: [
          { label: 'new installs', data: installs.map((d) => d.new), borderColor: palette[0], backgroundColor: palette[0], tension: 0.2 },
          { label: 'daily players', data: installs.map((d) => d.players), borderColor: palette[1], backgroundColor: palette[1], tension: 0.2 },
        ],
      },
      options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
    });
    const r = s.retention || {};
    text($('cohort'), r.cohort != null ? '(' + r.cohort + ' installs)' : '');
    draw('chart-retention', bars(['day 1', 'day 7'],
      [{ label: 'returned (%)', data: [100 * (r.day1 || 0), 100 * (r.day7 || 0)] }],
      { scales: { y: { beginAtZero: true, max: 100 } }, plugins: { legend: { display: false } } }));
    const sessions = s.sessions_per_day || [];
    draw('chart-sessions', bars(sessions.map((d) => d.day), [
      { label: 'sessions', data: sessions.map((d) => d.sessions) },
      { label: 'games', data: sessions.map((d) => d.games) },
    ]));
    const scores = s.scores || [];
    draw('chart-scores', bars(scores.map((b) => b.band),
      [{ label: 'games', data: scores.map((b) => b.games) }],
      { plugins: { legend: { display: false } } }));
    const t = s.tutorial || {};
    draw('chart-tutorial', bars(['started', 'skipped', 'completed'],
      [{ label: 'installs', data: [t.started || 0, t.skipped || 0, t.completed || 0] }],
      { plugins: { legend: { display: false } } }));
    const ads = s.ads || [];
    const adChart = bars(ads.map((a) => a.network), [
      { label: 'impressions', data: ads.map((a) => a.impressions), yAxisID: 'y' },
      { label: 'clicks', data: ads.map((a) => a.clicks), yAxisID: 'y' },
    ], {
      scales: {
        y: { beginAtZero: true, ticks: { precision: 0 } },
        paid: { position: 'right', beginAtZero: true, grid: { drawOnChartArea: false } },
      },
    });
    adChart.data.datasets.push({
      type: 'line', label: 'paid value', data: ads.map((a) => a.paid), yAxisID: 'paid',
      borderColor: palette[2], backgroundColor: palette[2],
    });
    draw('chart-ads', adChart);
    const p = s.push || {};
    draw('chart-push', bars(['sent', 'received'],
      [{ label: 'messages', data: [p.sent || 0, p.received || 0] }],
      { plugins: { legend: { display: false } } }));
  }

  // ---- Remote values ----

  function allowedText(k) {
    if (k.type === 'int') {
      const lo = k.min != null ? k.min : '…', hi = k.max != null ? k.max : '…';
      return 'integer ' + lo + ' to ' + hi;
    }
    if (k.type === 'bool') return 'true or false';
    return 'text';
  }

  function inputFor(k, value) {
    let input;
    if (k.type === 'bool') {
      input = document.createElement('select');
      for (const v of ['true', 'false']) {
        const o = document.createElement('option');
        o.value = v; text(o, v); input.appendChild(o);
      }
      input.value = String(value) === 'true' || value === 1 ? 'true' : 'false';
    } else {
      input = document.createElement('input');
      if (k.type === 'int') {
        input.type = 'number';
        input.step = '1';
        // The server decides; the page's bounds only help the editor.
        if (k.min != null) input.min = k.min;
        if (k.max != null) input.max = k.max;
      }
      input.value = value == null ? '' : String(value);
    }
    input.name = k.key;
    input.dataset.original = input.value;
    input.setAttribute('aria-label', k.key);
    input.addEventListener('input', () => {
      input.parentElement.classList.toggle('changed', input.value !== input.dataset.original);
    });
    input.addEventListener('change', () => {
      input.parentElement.classList.toggle('changed', input.value !== input.dataset.original);
    });
    return input;
  }

  function drawConfig(c) {
    state.config = c;
    const body = $('config-table').tBodies[0];
    body.replaceChildren();
    const keys = c.keys && c.keys.length ? c.keys
      : Object.keys(c.values || {}).map((key) => ({ key, type: 'string' }));
    for (const k of keys) {
      const row = body.insertRow();
      cell(row, k.key);
      cell(row, inputFor(k, (c.values || {})[k.key]));
      cell(row, allowedText(k)).className = 'allowed';
    }
  }

  // The value as the server keeps it: a number stays a number, a flag stays in its own form.
  function typed(original, k, input) {
    const v = input.value;
    if (k.type === 'int') return /^-?\d+$/.test(v.trim()) ? Number(v) : v;
    if (k.type === 'bool') return typeof original === 'boolean' ? v === 'true' : v;
    return v;
  }

  $('config-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    text($('config-error'), ''); text($('config-ok'), '');
    const values = {};
    const keys = state.config.keys || [];
    for (const input of $('config-table').querySelectorAll('input, select')) {
      if (input.value === input.dataset.original) continue;
      const k = keys.find((x) => x.key === input.name) || { key: input.name, type: 'string' };
      values[input.name] = typed((state.config.values || {})[input.name], k, input);
    }
    if (!Object.keys(values).length) { text($('config-error'), 'Nothing was changed.'); return; }
    try {
      const r = await postJson('/api/config', { values });
      await loadConfig();
      text($('config-ok'), 'Saved as version ' + r.version + '.');
    } catch (err) {
      if (!(err instanceof Refused) || err.message !== 'wrong token') text($('config-error'), err.message);
    }
  });

  function changesText(entry, before) {
    const now = entry.values || {};
    const was = (before && before.values) || null;
    if (!was) return Object.keys(now).length + ' values';
    const parts = [];
    for (const key of new Set([...Object.keys(now), ...Object.keys(was)])) {
      if (JSON.stringify(now[key]) !== JSON.stringify(was[key])) {
        parts.push(key + ': ' + JSON.stringify(was[key]) + ' → ' + JSON.stringify(now[key]));
      }
    }
    return parts.length ? parts.join(', ') : 'no change';
  }

  function drawHistory(h) {
    const list = (h.history || []).slice().sort((a, b) => b.version - a.version);
    state.history = list;
    const current = state.config ? state.config.version : null;
    const body = $('history-table').tBodies[0];
    body.replaceChildren();
    list.forEach((entry, i) => {
      const row = body.insertRow();
      row.dataset.version = entry.version;
      cell(row, entry.version);
      cell(row, entry.time ? new Date(entry.time * 1000).toLocaleString() : '');
      cell(row, changesText(entry, list[i + 1]));
      if (entry.version === current) {
        cell(row, 'live');
      } else {
        const b = document.createElement('button');
        b.type = 'button'; b.className = 'small'; text(b, 'Roll back to this');
        b.addEventListener('click', async () => {
          text($('config-error'), ''); text($('config-ok'), '');
          try {
            const r = await postJson('/api/config/rollback', { version: entry.version });
            await loadConfig();
            text($('config-ok'), 'Rolled back to version ' + entry.version + ' as version ' + r.version + '.');
          } catch (err) {
            if (err.message !== 'wrong token') text($('config-error'), err.message);
          }
        });
        cell(row, b);
      }
    });
  }

  async function loadConfig() {
    drawConfig(await api('/api/config'));
    drawHistory(await api('/api/config/history'));
  }

  // ---- Push ----

  $('push-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    text($('push-error'), ''); text($('push-ok'), '');
    const message = { from: $('push-from').value, text: $('push-text').value };
    const to = $('push-token').value.trim();
    if (to) message.token = to;
    try {
      const r = await postJson('/api/push', message);
      text($('push-ok'), 'Sent as message ' + r.id + (to ? ' to one install.' : ' to every install.'));
      loadStats();
    } catch (err) {
      if (err.message !== 'wrong token') text($('push-error'), err.message);
    }
  });

  // ---- Pictures ----

  function drawPictures(p) {
    const body = $('picture-table').tBodies[0];
    body.replaceChildren();
    for (const pic of p.pictures || []) {
      const row = body.insertRow();
      cell(row, pic.path);
      cell(row, pic.width + ' × ' + pic.height);
      cell(row, pic.bytes);
    }
  }

  $('picture-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    text($('picture-error'), ''); text($('picture-ok'), '');
    const file = $('picture-file').files[0];
    if (!file) return;
    try {
      await api('/api/pictures?name=' + encodeURIComponent(file.name), {
        method: 'POST',
        headers: { 'Content-Type': file.type || 'application/octet-stream' },
        body: file,
      });
      text($('picture-ok'), 'Uploaded ' + file.name + '.');
      drawPictures(await api('/api/pictures'));
    } catch (err) {
      if (err.message !== 'wrong token') text($('picture-error'), err.message);
    }
  });

  // ---- Loading ----

  async function loadStats() {
    drawStats(await api('/api/stats?days=' + encodeURIComponent($('days').value)));
  }

  async function loadAll() {
    if (!token()) { askToken(); return; }
    text($('status'), '');
    try {
      await loadStats();
      await loadConfig();
      drawPictures(await api('/api/pictures'));
      window.kbDashboard.loaded++;
    } catch (err) {
      if (err.message !== 'wrong token') text($('status'), 'The server answered: ' + err.message);
    }
  }

  $('days').addEventListener('change', () => loadStats().catch((err) => text($('status'), err.message)));
  if (typeof Chart === 'undefined') {
    text($('status'), 'The chart library did not load (run scripts/dashboard.sh on the server).');
  }
  loadAll();
})();
