// Runs inside the program's module before it starts: the page as a phone uses it. A still page
// slows its loop until something happens; sideways on a touch screen, an overlay asks for the
// phone upright while the game pauses; the first touch in a browser tab asks for full screen
// (once, and never again once refused or left); line clears and game over buzz where the
// device can.
(function () {
  function wake() {
    if (Module._kb_wake && Module.calledRun) Module._kb_wake();
  }
  ['pointerdown', 'pointermove', 'touchstart', 'touchmove', 'touchend', 'keydown', 'keyup',
    'wheel', 'resize', 'visibilitychange', 'focus'].forEach(function (type) {
    window.addEventListener(type, wake, { capture: true, passive: true });
  });

  // A touch screen is the only pointer: a phone or a tablet, not a laptop with a touch panel.
  function touchOnly() {
    return window.matchMedia && matchMedia('(pointer: coarse)').matches && !matchMedia('(any-pointer: fine)').matches;
  }
  function standalone() {
    return window.matchMedia && (matchMedia('(display-mode: standalone)').matches ||
      matchMedia('(display-mode: fullscreen)').matches);
  }

  var upright = true;
  function checkUpright() {
    var sideways = touchOnly() && window.innerWidth > window.innerHeight;
    var overlay = document.getElementById('turn');
    if (overlay) overlay.classList.toggle('hidden', !sideways);
    window.kbSideways = sideways;
    if (upright === !sideways) return;
    upright = !sideways;
    if (Module._kb_set_upright && Module.calledRun) Module._kb_set_upright(upright ? 1 : 0);
  }
  window.addEventListener('resize', checkUpright);
  window.addEventListener('orientationchange', checkUpright);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', checkUpright);
  else checkUpright();
  Module.postRun = Module.postRun || [];
  // The program's state follows what the page showed before it ran.
  Module.postRun.push(function () {
    if (!upright && Module._kb_set_upright) Module._kb_set_upright(0);
  });

  var key = 'kb-fullscreen';
  function remembered() { try { return localStorage.getItem(key); } catch (e) { return null; } }
  function remember(v) { try { localStorage.setItem(key, v); } catch (e) {} }
  // Read on the first touch, not at load: the first touch of the storage costs the start time.
  window.kbFullscreen = 'not asked';
  function askFullscreen() {
    window.removeEventListener('touchend', askFullscreen, true);
    var el = document.documentElement;
    if (remembered() === 'refused') window.kbFullscreen = 'refused';
    if (!touchOnly() || standalone() || document.fullscreenElement || !el.requestFullscreen ||
        window.kbFullscreen === 'refused') return;
    window.kbFullscreen = 'asked';
    el.requestFullscreen({ navigationUI: 'hide' }).then(function () {
      window.kbFullscreen = 'granted';
      remember('granted');
    }, function () {
      window.kbFullscreen = 'refused';
      remember('refused');
    });
  }
  // Leaving full screen is a refusal too: the player has said where the page belongs.
  document.addEventListener('fullscreenchange', function () {
    if (!document.fullscreenElement && window.kbFullscreen === 'granted') {
      window.kbFullscreen = 'refused';
      remember('refused');
    }
  });
  // A touch's end is when a browser lets a page ask.
  window.addEventListener('touchend', askFullscreen, true);

  window.kbVibrations = [];
  Module.kbVibrate = function (ms) {
    if (!navigator.vibrate) return;
    window.kbVibrations.push(ms);
    try { navigator.vibrate(ms); } catch (e) {}
  };
})();
