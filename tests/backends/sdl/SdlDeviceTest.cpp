/*
 * Checks that the device's language follows the system locale, both through the static query and
 * through a newly made device. The fixture clears four locale variables before each test and puts
 * them back afterwards, so LANG alone decides each case.
 */
#include "backends/sdl/SdlDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kb {
namespace {

// The user's locale as the system gives it (the environment on Linux), kept and put back.
struct LocaleEnv : ::testing::Test {
    const char* names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[4];
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            if (const char* v = std::getenv(names[i])) {
                saved[i] = v;
            }
            // LANGUAGE or an LC_ variable left set could take precedence over the LANG value under
            // test.
            unsetenv(names[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            // A variable that was not set before is removed again, not left behind as an empty
            // string.
            saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
        }
    }
};

TEST_F(LocaleEnv, TheFirstPreferredLocaleIsTheLanguage) {
    struct Case {
        const char* lang;
        const char* name;
    };
    for (const Case c : {Case{"ja_JP.UTF-8", "Japanese"}, Case{"zh_TW.UTF-8", "ChineseTraditional"},
                         Case{"zh_CN.UTF-8", "ChineseSimplified"}, Case{"pt_BR", "Portuguese"},
                         Case{"fr_FR.UTF-8", "English"}, Case{"C", "English"}}) {
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(SdlDevice::PreferredLanguage(), c.name) << c.lang;
        EXPECT_EQ(SdlDevice().language(), c.name) << c.lang;
    }
}

} // namespace
} // namespace kb
