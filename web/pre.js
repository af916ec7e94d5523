// Runs inside the program's module before it starts: the data folder on IndexedDB, filled from
// it before main opens the store; the copy back after each commit; the page's hooks.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/save');
  FS.mount(IDBFS, {}, '/save');
  addRunDependency('kb-storage');
  FS.syncfs(true, function (err) {
    if (err) console.warn('saved game could not be read from the browser: ' + err);
    removeRunDependency('kb-storage');
  });
});

(function () {
  var syncing = false, again = false;
  Module.kbSyncCount = 0;
  // One copy at a time: a commit during a copy makes one more copy after it.
  Module.kbSyncStorage = function () {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.warn('saved game could not be written to the browser: ' + err);
      else Module.kbSyncCount++;
      if (again) { again = false; Module.kbSyncStorage(); }
    });
  };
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
