#pragma once
#include <map>
#include <string>

namespace kb {

// Settings fixed at build time (content/settings.json): read once at start-up, then looked up.
class Settings {
  public:
    Settings() = default;
    // A missing or unreadable file gives empty settings and a log line; play goes on.
    static Settings Load(const std::string& path);
    // The value, or empty and a log line when the setting is missing.
    std::string Get(const std::string& key) const;
    // The value, or the fallback without a word: for settings a build may leave out.
    std::string GetOr(const std::string& key, const std::string& fallback) const;
    void Set(const std::string& key, std::string value) { values_[key] = std::move(value); }

  private:
    std::map<std::string, std::string> values_;
};

} // namespace kb
