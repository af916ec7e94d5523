// Runs inside the program's module before it starts: the data folder on IndexedDB, filled from
// it before main opens the store; the copy back after each commit; the page's hooks.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/save');
  FS.mount(IDBFS, {}, '/save');
  addRunDependency('kb-storage');
  // The saved game is read only once this tab holds the game (see the tab lock below), so a tab
  // that takes the game over starts from what the other tab saved.
  Module.kbHoldGame(function () {
    FS.syncfs(true, function (err) {
      if (err) console.warn('saved game could not be read from the browser: ' + err);
      else Module.kbStorageRead();
      removeRunDependency('kb-storage');
    });
  });
});

// ---- The saved game's copy to IndexedDB ----
// Every commit of the store is followed by a copy of the data folder to IndexedDB: one copy in
// flight at a time, and a commit during a copy makes one more copy after it, so the latest is
// always copied. A page about to go (pagehide) or be hidden starts one too. A database whose
// connection the browser closed (the site's data cleared while the page is open) is opened
// again, and the copy made into the new one.
(function () {
  var syncing = false, again = false, attempt = 0;
  // Each file's time as last copied (none: copy everything, as into a new database).
  var copied = null;
  Module.kbSyncCount = 0;
  Module.kbSyncErrors = 0;
  function forgetDatabase() {
    // IDBFS keeps one connection per mount point and would go on using a closed one.
    if (typeof IDBFS === 'object' && IDBFS.dbs) delete IDBFS.dbs['/save'];
    copied = null;
  }
  function localTimes() {
    var times = {};
    IDBFS.getLocalSet({ mountpoint: '/save' }, function (err, set) {
      if (err) throw err;
      Object.keys(set.entries).forEach(function (p) { times[p] = set.entries[p].timestamp.getTime(); });
    });
    return times;
  }
  // The files read from IndexedDB at the start are what it holds.
  Module.kbStorageRead = function () { copied = localTimes(); };
  // The files changed since the last copy, written in one transaction: the copy after a drop
  // must be done before a reload a moment later, and reading back what the database holds
  // first (as FS.syncfs does) takes one round of the page's event loop per file.
  function copyChanged(callback) {
    var now = localTimes();
    var put = Object.keys(now).filter(function (p) { return !copied || copied[p] !== now[p]; });
    var gone = copied ? Object.keys(copied).filter(function (p) { return !(p in now); }) : [];
    if (!put.length && !gone.length) return callback(null);
    IDBFS.getDB('/save', function (err, db) {
      if (err) return callback(err);
      var tx;
      try {
        tx = db.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
      } catch (e) {
        return callback(e);
      }
      var store = tx.objectStore(IDBFS.DB_STORE_NAME), failed = null;
      tx.oncomplete = function () {
        if (!failed) copied = now;
        callback(failed);
      };
      tx.onerror = function (e) { failed = failed || tx.error || new Error('the copy failed'); e.preventDefault(); };
      tx.onabort = function () { callback(failed || tx.error || new Error('the copy was aborted')); };
      // Directories first, so a new database gets them before their files.
      put.sort().forEach(function (p) {
        IDBFS.loadLocalEntry(p, function (e, entry) {
          if (e) { failed = failed || e; return; }
          IDBFS.storeRemoteEntry(store, p, entry, function (e2) { if (e2) failed = failed || e2; });
        });
      });
      gone.sort().reverse().forEach(function (p) {
        IDBFS.removeRemoteEntry(store, p, function (e) { if (e) failed = failed || e; });
      });
    });
  }
  function watchDatabase() {
    var db = typeof IDBFS === 'object' && IDBFS.dbs ? IDBFS.dbs['/save'] : null;
    if (db && !db.kbWatched) {
      db.kbWatched = true;
      db.addEventListener('close', forgetDatabase);
      // Another page that deletes or upgrades the database asks this one to let go.
      db.addEventListener('versionchange', function () { db.close(); forgetDatabase(); });
    }
  }
  function copy(retried) {
    var mine = ++attempt, finished = false;
    function done(err) {
      if (finished || mine !== attempt) return;
      finished = true;
      clearTimeout(guard);
      if (err && !retried) {
        // A closing or closed connection: open the database again and copy into it.
        forgetDatabase();
        copy(true);
        return;
      }
      syncing = false;
      if (err) {
        Module.kbSyncErrors++;
        console.warn('saved game could not be written to the browser: ' + err);
      } else {
        Module.kbSyncCount++;
        watchDatabase();
      }
      if (again) { again = false; Module.kbSyncStorage(); }
    }
    // A transaction the browser ends without a word (its connection closed under it) must not
    // leave the copies stopped for good.
    var guard = setTimeout(function () { done(new Error('the copy did not end within 10 s')); }, 10000);
    try {
      copyChanged(done);
    } catch (e) {
      done(e);
    }
  }
  Module.kbSyncStorage = function () {
    if (Module.kbSavingStopped) return;
    if (syncing) { again = true; return; }
    syncing = true;
    copy(false);
  };
  window.addEventListener('pagehide', function () { Module.kbSyncStorage(); });
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') Module.kbSyncStorage();
  });
})();

// ---- One tab at a time ----
// Two tabs of the page would overwrite each other's saves. The tab that plays holds a Web Lock
// for as long as it lives; another tab waits for it, and after a moment says the game is open in
// another tab, with a button that takes the game over. The tab it was taken from stops saving
// and says so.
(function () {
  var name = 'kelvblocks-game';
  var started = false;
  function notice(text, button, onClick) {
    var box = document.getElementById('kb-tab-notice');
    if (!box) return;
    document.getElementById('kb-tab-notice-text').textContent = text;
    var b = document.getElementById('kb-tab-notice-button');
    b.textContent = button || '';
    b.classList.toggle('hidden', !button);
    b.onclick = onClick || null;
    box.classList.toggle('hidden', !text);
    // The loading line would show through under the notice.
    var status = document.getElementById('status');
    if (status) status.style.visibility = text ? 'hidden' : '';
  }
  function lost() {
    Module.kbSavingStopped = true;
    window.kbTabState = 'lost';
    if (Module.pauseMainLoop) Module.pauseMainLoop();
    notice('Kelv Blocks is now open in another tab. This tab has stopped saving; reload it to play here.');
  }
  Module.kbHoldGame = function (start) {
    if (!navigator.locks || !navigator.locks.request) {
      window.kbTabState = 'holding';
      start();
      return;
    }
    var waiting = new AbortController();
    function hold() {
      if (started) return new Promise(function () {});
      started = true;
      window.kbTabState = 'holding';
      clearTimeout(timer);
      notice('');
      start();
      // Held until the page goes, or until another tab takes it.
      return new Promise(function () {});
    }
    // A reload's new page may find the old one's lock still held for a moment.
    var timer = setTimeout(function () {
      window.kbTabState = 'waiting';
      notice('Kelv Blocks is open in another tab.', 'Play here', function () {
        waiting.abort();
        navigator.locks.request(name, { steal: true }, hold).catch(function () { if (started) lost(); });
      });
    }, 1000);
    navigator.locks.request(name, { signal: waiting.signal }, hold).catch(function () {
      // Aborted while waiting (this tab took the game over): nothing lost. Otherwise the lock
      // this tab held was taken.
      if (started && !waiting.signal.aborted) lost();
    });
  };
})();

(function () {
  Module.kbFirstFrame = function () {
    window.kbFirstFrameMs = performance.now();
    var status = document.getElementById('status');
    if (status) status.classList.add('hidden');
    window.dispatchEvent(new Event('kb-first-frame'));
  };
  Module.kbQuit = function () { window.kbQuit = true; };
  Module.onAbort = function (what) {
    if (Module.kbFail) Module.kbFail('The game stopped: ' + what + '. Reload the page to play again.');
  };
  // The page's test hooks: the game's state line, and where on the page a thing is.
  window.kbState = function () {
    return JSON.parse(Module.ccall('kb_state', 'string', [], []));
  };
  window.kbPoint = function (what, a, b) {
    return JSON.parse(Module.ccall('kb_point', 'string', ['string', 'number', 'number'], [what, a || 0, b || 0]));
  };
  window.kbSyncs = function () { return Module.kbSyncCount; };
  // A phone's back gesture leaves the page; one history entry of our own turns it into the
  // game's back key (Escape) instead.
  if (window.history && history.pushState) {
    history.pushState({ kb: 1 }, '');
    window.addEventListener('popstate', function () {
      history.pushState({ kb: 1 }, '');
      var opts = { key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true };
      window.dispatchEvent(new KeyboardEvent('keydown', opts));
      window.dispatchEvent(new KeyboardEvent('keyup', opts));
    });
  }
})();
