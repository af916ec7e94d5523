#include "backends/web/BrowserStorage.h"

#include <emscripten.h>

namespace kb {

const char* BrowserDataFolder() {
    return "/save";
}

void SyncBrowserStorage() {
    // The page's start-up script (web/pre.js) owns the copy and its queue.
    EM_ASM({
        if (Module.kbSyncStorage) {
            Module.kbSyncStorage();
        }
    });
}

} // namespace kb
