/*
 * Checks that the key table, the built-in defaults and the loader agree: unusable numbers fall
 * back to the built-in value, and command-line pairs win over the file. Each test gets its own
 * directory and settings file from the fixture, which also empties the shared log so that a test
 * sees only its own messages.
 */
#include "engine/Settings.h"
#include "engine/Log.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace kb::test {
namespace {

class BuildSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::TakeNew();
        dir_ = std::filesystem::temp_directory_path() /
               ("kb-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "settings.json").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test loads it.
        std::ofstream(path_) << R"({"termsOfUseUrl": "t", "storePageUrl": "s"})";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(BuildSettings, EveryKeyHasOneEntryAndADefaultMadeOneHoldsTheDefaults) {
    std::set<std::string> names;
    const Settings defaults;
    for (const SettingKey& k : kSettingKeys) {
        EXPECT_TRUE(names.insert(k.name).second) << k.name << " twice";
        if (k.textField) {
            EXPECT_EQ(defaults.*k.textField, k.text) << k.name;
        } else if (k.numberField) {
            EXPECT_EQ(defaults.*k.numberField, k.number) << k.name;
        } else {
            // An entry with neither a text nor a number field must have a switch field. Its
            // default sits in number, where anything but 0 means on.
            EXPECT_EQ(defaults.*k.switchField, k.number != 0) << k.name;
        }
    }
    EXPECT_EQ(defaults.httpTotalTimeoutSeconds, 10);
    EXPECT_EQ(defaults.secondAdsInterstitialPlacement, "video");
    EXPECT_TRUE(defaults.primaryAdsBannerFill);
}

TEST_F(BuildSettings, SecondsOutsideTheirRangeOrNotWholeNumbersKeepTheBuiltInValue) {
    struct Case {
        const char* key;
        const char* text;
        double read;
    };
    // The upper limit is inclusive: 3600 is kept, 3600.5 gives 10. The lower one depends on the
    // key: 0 gives 10 for the timeout but is kept for the ads start.
    const Case cases[] = {
        {"httpTotalTimeoutSeconds", "0.5", 0.5},   {"httpTotalTimeoutSeconds", "0", 10},
        {"httpTotalTimeoutSeconds", "3600", 3600}, {"httpTotalTimeoutSeconds", "3600.5", 10},
        {"httpTotalTimeoutSeconds", "5s", 10},     {"httpTotalTimeoutSeconds", "", 10},
        {"httpTotalTimeoutSeconds", "nan", 10},    {"primaryAdsStartSeconds", "0", 0},
        {"primaryAdsStartSeconds", "-1", 1},       {"analyticsRetrySeconds", "0.2", 0.2},
    };
    for (const Case& c : cases) {
        const Settings s = Settings::Load(path_, {{c.key, c.text}});
        // No case expects -1, so a key that the table lacks fails the comparison below.
        double got = -1;
        for (const SettingKey& k : kSettingKeys) {
            if (std::string(k.name) == c.key) {
                got = s.*k.numberField;
            }
        }
        EXPECT_EQ(got, c.read) << c.key << " = \"" << c.text << "\"";
    }
}

TEST_F(BuildSettings, TheCommandLineGoesOverTheFileAndOnlyOffSwitchesAFillOff) {
    // Opening the path again truncates it, so this text replaces the fixture's file.
    std::ofstream(path_) << R"({"termsOfUseUrl": "t", "storePageUrl": "s",
                               "secondAdsBannerPlacement": "file", "primaryAdsBannerFill": "off",
                               "secondAdsBannerFill": "no"})";
    const Settings s = Settings::Load(path_, {{"secondAdsBannerPlacement", "line"}});
    EXPECT_EQ(s.secondAdsBannerPlacement, "line");
    EXPECT_FALSE(s.primaryAdsBannerFill);
    EXPECT_TRUE(s.secondAdsBannerFill) << "anything but \"off\" leaves it on";
    EXPECT_TRUE(Log::TakeNew().empty()) << "both texts a build must have are there";
}

} // namespace
} // namespace kb::test
