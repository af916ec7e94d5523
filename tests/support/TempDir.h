#pragma once
// A folder of the test's own (under $TMPDIR, else /tmp), removed with everything in it when it
// goes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace kb::test {

class TempDir {
  public:
    explicit TempDir(std::string_view stem = "kbtest") {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/";
        pattern.append(stem).append("-XXXXXX");
        if (mkdtemp(pattern.data())) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when no folder could be made.
    const std::string& str() const { return path_; }
    std::filesystem::path path() const { return path_; }
    bool ok() const { return !path_.empty(); }

  private:
    std::string path_;
};

} // namespace kb::test
