/*
 * Accepts an address only if it starts with lower-case http or https and holds no blank or quote;
 * true means accepted, even without a hook.
 */
#include "platform/Device.h"

#include "platform/Log.h"

namespace kb {

bool Device::OpenURL(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (!web || url.find_first_of(" \t\r\n\"'`") != std::string::npos) {
        Log::Write("not opening \"" + url + "\": not a web address");
        return false;
    }
    Log::Write("open address: " + url);
    if (openUrl) {
        openUrl(url);
    }
    return true;
}

} // namespace kb
