// The saved record's text: written to the byte as saves already on phones were, and read by key
// name with the fresh values for what is missing or of the wrong kind.
#include "engine/Random.h"
#include "game/SavedRecord.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kb::test {
namespace {

std::string FreshRecordText() {
    std::string s = R"({"isRated":false,"tutStep":0,"openGameCount":0,"bestScore":0,"score":0,)"
                    R"("replayCount":0,"replayNumber":0,"lastLogin":"","gridInfos":[)";
    for (int i = 0; i < 100; ++i) {
        s += std::string(i ? "," : "") + R"({"color":0,"isFilled":0,"isLocked":0})";
    }
    s += R"(],"blockInfo":[)";
    for (int i = 0; i < 3; ++i) {
        s += std::string(i ? "," : "") +
             R"({"blockColor":0,"blockType":14,"active":0,"dead":0,"Id":0})";
    }
    return s + "]}";
}

TEST(GameSavedRecord, FreshRecordTextIsExact) {
    EXPECT_EQ(DataSaveModule{}.ToJson(), FreshRecordText());
    auto back = DataSaveModule::FromJson(FreshRecordText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ToJson(), FreshRecordText());
}

// The record as the JSON library writes it from a document: the text the written-out save must
// equal byte for byte, since saves already on phones were made this way.
std::string LibraryText(const DataSaveModule& d) {
    nlohmann::ordered_json j;
    j["isRated"] = d.isRated;
    j["tutStep"] = d.tutStep;
    j["openGameCount"] = d.openGameCount;
    j["bestScore"] = d.bestScore;
    j["score"] = d.score;
    j["replayCount"] = d.replayCount;
    j["replayNumber"] = d.replayNumber;
    j["lastLogin"] = d.lastLogin;
    j["gridInfos"] = nlohmann::ordered_json::array();
    for (const auto& g : d.gridInfos) {
        j["gridInfos"].push_back(
            {{"color", g.color}, {"isFilled", g.isFilled}, {"isLocked", g.isLocked}});
    }
    j["blockInfo"] = nlohmann::ordered_json::array();
    for (const auto& b : d.blockInfo) {
        j["blockInfo"].push_back({{"blockColor", b.blockColor},
                                  {"blockType", b.blockType},
                                  {"active", b.active},
                                  {"dead", b.dead},
                                  {"Id", b.Id}});
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(GameSavedRecord, WrittenTextIsTheJsonLibrarysToTheByte) {
    const std::string logins[] = {"",
                                  "2026-12-23T17:41:32",
                                  "quote \" and backslash \\",
                                  std::string("tab\tnewline\n\x01\x7f", 15),
                                  "h\xC3\xA9llo \xE2\x9C\x93",
                                  "cut \xC3 and stray \xFF bytes",
                                  std::string("nul\0inside", 11)};
    Random::Seed(8);
    int n = 0;
    for (const std::string& login : logins) {
        DataSaveModule d;
        d.isRated = n % 2 == 1;
        d.tutStep = n - 3;
        d.openGameCount = n == 1 ? INT32_MAX : n * 37;
        d.bestScore = n == 2 ? INT32_MIN : 1000 * n;
        d.score = -n;
        d.replayCount = n % 3 ? 7 : 0;
        d.replayNumber = INT32_MAX - n;
        d.lastLogin = login;
        for (auto& g : d.gridInfos) {
            g = {Random::Range(-2, 12), Random::Range(0, 2), Random::Range(0, 2)};
        }
        for (auto& b : d.blockInfo) {
            b = {Random::Range(0, 8), Random::Range(-1, 40), Random::Range(0, 2),
                 Random::Range(0, 2), Random::Range(-1, 4)};
        }
        if (n == 3) {
            d.gridInfos.resize(7); // shorter arrays than a loaded record has
            d.blockInfo.clear();
        }
        SCOPED_TRACE("case " + std::to_string(n));
        EXPECT_EQ(d.ToJson(), LibraryText(d));
        // The plain image a save hands to the store's thread writes the same text.
        EXPECT_EQ(RecordImage(d).ToJson(), LibraryText(d));
        ++n;
    }
    // Every number at its longest, with and without entries.
    for (std::size_t entries : {0, 1, 100}) {
        DataSaveModule d;
        d.isRated = false;
        for (std::int32_t* v : {&d.tutStep, &d.openGameCount, &d.bestScore, &d.score,
                                &d.replayCount, &d.replayNumber}) {
            *v = INT32_MIN;
        }
        d.gridInfos.assign(entries, {INT32_MIN, INT32_MIN, INT32_MIN});
        d.blockInfo.assign(entries, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
        SCOPED_TRACE(std::to_string(entries) + " entries at the limit");
        EXPECT_EQ(d.ToJson(), LibraryText(d));
    }
}

TEST(GameSavedRecord, ReadingMatchesKeysByNameAndKeepsDefaults) {
    auto d = DataSaveModule::FromJson(
        R"({"score":12,"unknown":[1,2],"bestScore":"high","isRated":1,"lastLogin":"x","gridInfos":[{"isFilled":1,"color":3}]})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->score, 12);
    EXPECT_EQ(d->bestScore, 0); // not an integer: the fresh value
    EXPECT_FALSE(d->isRated);   // not a boolean
    EXPECT_EQ(d->lastLogin, "x");
    ASSERT_EQ(d->gridInfos.size(), 100u); // a short array is brought to full length
    EXPECT_EQ(d->gridInfos[0].color, 3);
    EXPECT_EQ(d->gridInfos[99].isFilled, 0);
    ASSERT_EQ(d->blockInfo.size(), 3u);
    EXPECT_EQ(d->blockInfo[2].blockType, 14);
    EXPECT_FALSE(DataSaveModule::FromJson("[1,2]"));
    EXPECT_FALSE(DataSaveModule::FromJson("{\"score\":"));
}

} // namespace
} // namespace kb::test
