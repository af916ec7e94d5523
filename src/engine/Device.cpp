/*
 * Checks an address before handing it to Open, and logs both outcomes.
 */
#include "engine/Device.h"

#include "engine/Log.h"

namespace kb {

bool Device::IsWebAddress(const std::string& url) {
    const bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    return web && url.find_first_of(" \t\r\n\"'`") == std::string::npos;
}

bool Device::OpenURL(const std::string& url) {
    if (!IsWebAddress(url)) {
        Log::Write("not opening \"" + url + "\": not a web address");
        return false;
    }
    Log::Write("open address: " + url);
    opened_.push_back(url);
    Open(url);
    return true;
}

} // namespace kb
