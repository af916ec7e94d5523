#pragma once

namespace kb {

// The folder the page mounts on the browser's IndexedDB before the program starts (the page's
// start-up script fills it from IndexedDB first, so the store opens on what was saved).
const char* BrowserDataFolder();

// Copies the mounted folder back to IndexedDB, so what was just committed survives closing the
// tab. Asynchronous; a copy asked for while one runs follows it.
void SyncBrowserStorage();

} // namespace kb
