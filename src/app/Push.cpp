/*
 * Runs the push command: it checks the message, then the data folder, and only then leaves the
 * message there. The result is the exit code: 2 for a refused message or folder, 1 when the
 * delivery fails, 0 on success.
 */
#include "app/Push.h"

#include "backends/sdl/DataFolder.h"
#include "local/LocalMessaging.h"

#include <filesystem>

namespace kb {

int RunPush(const Options& options, std::ostream& out, std::ostream& err) {
    const std::string folder = options.dataDir.empty() ? UserDataFolder() : options.dataDir;
    std::string why;
    if (!CheckPushMessage(options.from, options.pushText, why)) {
        err << "kelvblocks push: " << why << "\n";
        return 2;
    }
    // With an error code the directory test does not throw; a path that cannot be examined counts
    // as no folder.
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
        err << "kelvblocks push: no data folder "
            << (folder.empty() ? std::string("(pass --data-dir DIR)") : folder) << "\n";
        return 2;
    }
    std::string error;
    if (!PushMessageTo(folder, options.from, options.pushText, error)) {
        err << "kelvblocks push: " << error << "\n";
        return 1;
    }
    out << "message from " << options.from << " left for the game in " << folder << "\n";
    return 0;
}

} // namespace kb
