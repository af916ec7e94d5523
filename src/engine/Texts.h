#pragma once
#include <map>
#include <optional>
#include <string>

namespace kb {

// The shown texts of one language, from a texts file of content/texts/ (see its README): the
// entry whose system languages name the language, else the file's default entry.
class TextTable {
  public:
    TextTable() = default;
    // A missing or unreadable file gives an empty table and a log line.
    static TextTable Load(const std::string& path, const std::string& language);

    // The text; a key the language lacks falls back to the default entry's text, then to the
    // key itself (so a gap shows as a word, not as nothing).
    std::string Get(const std::string& key) const;
    // The entry's font size, when it gives one.
    std::optional<int> fontSize() const { return fontSize_; }
    // The entry the language was served from ("English" for a language the file lacks).
    const std::string& entry() const { return entry_; }

  private:
    std::map<std::string, std::string> texts_;
    std::map<std::string, std::string> fallback_;
    std::optional<int> fontSize_;
    std::string entry_;
};

} // namespace kb
