#pragma once
#include <string>
#include <vector>

namespace kb {

// What the game asks of the device beyond drawing and input: the system language under the
// game's own names, and opening an address outside the app.
class Device {
  public:
    virtual ~Device() = default;

    // "English", "Japanese", "ChineseTraditional", … (see Language.h).
    const std::string& language() const { return language_; }
    void SetLanguage(std::string language) { language_ = std::move(language); }

    // Opens a web address outside the app. Only http and https addresses are opened; anything
    // else is refused with a log line, so a setting can never start another program.
    bool OpenURL(const std::string& url);
    static bool IsWebAddress(const std::string& url);

    // Every address handed to the opener so far, in order.
    const std::vector<std::string>& opened() const { return opened_; }

  protected:
    explicit Device(std::string language) : language_(std::move(language)) {}
    // The platform's way of opening an address that passed the check.
    virtual void Open(const std::string& url) = 0;

  private:
    std::string language_;
    std::vector<std::string> opened_;
};

// No browser: an address is only recorded (and logged), which is what tests and scripted
// sessions look at.
class NullDevice : public Device {
  public:
    explicit NullDevice(std::string language = "English") : Device(std::move(language)) {}

  protected:
    void Open(const std::string&) override {}
};

} // namespace kb
