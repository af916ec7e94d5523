#pragma once
#include <functional>
#include <string>

namespace kb {

// What the game asks of the device beyond drawing and input.
class Device {
  public:
    // Opens a web address outside the app. Only http and https addresses are opened; anything
    // else is refused with a log line, so a setting can never start another program.
    static bool OpenURL(const std::string& url);
    // The backend's way of opening an address; none headless, where the request is only logged.
    static inline std::function<void(const std::string& url)> openUrl;
};

} // namespace kb
