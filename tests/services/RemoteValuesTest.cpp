/*
 * Checks the table kRemoteKeys and ReadRemoteValues, which looks keys up through a callback and
 * stores what it gets in the field the key points to. The first test feeds one key at a time and
 * compares the fields of the whole table, so a crossed or shared field shows; the second feeds
 * malformed and borderline texts and compares the field and the line logged. FieldText turns a
 * field into text, so one comparison serves numbers, texts and flags.
 */
#include "services/RemoteValues.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace kb::test {
namespace {

// What a field holds, as text, whichever kind it is.
std::string FieldText(const RemoteValues& v, const RemoteKey& k) {
    if (k.numberField) {
        return std::to_string(v.*k.numberField);
    }
    if (k.textField) {
        return v.*k.textField;
    }
    // Reached when both pointers above are null, so flagField must be set: a key without a field
    // would be read through a null member pointer.
    return v.*k.flagField ? "true" : "false";
}

TEST(RemoteValues, EachKeyIsReadIntoItsOwnFieldAndNoOther) {
    const RemoteValues defaults;
    std::set<std::string> names;
    for (const RemoteKey& k : kRemoteKeys) {
        EXPECT_TRUE(names.insert(k.name).second) << k.name << " twice";
        EXPECT_EQ(FieldText(defaults, k), k.flagField ? std::string(k.text) : RemoteDefaultText(k))
            << k.name;
        // A value unlike any default, in the key's kind.
        const std::string fetched = k.numberField ? "7331" : k.textField ? "fetched" : "true";
        RemoteValues v;
        ReadRemoteValues(v,
                         [&](const char* key) {
                             return std::string(key) == k.name ? std::optional<std::string>(fetched)
                                                               : std::nullopt;
                         },
                         {});
        for (const RemoteKey& other : kRemoteKeys) {
            EXPECT_EQ(FieldText(v, other), &other == &k ? fetched : FieldText(defaults, other))
                << k.name << " read into " << other.name;
        }
    }
    EXPECT_EQ(names.size(), 23u);
}

TEST(RemoteValues, AMalformedNumberTakesItsDefaultOnceSaidAndTheOthersTheirRules) {
    struct Case {
        const char* key;
        const char* text;
        std::string read; // the field afterwards, as text
        bool said;
    };
    // An int ends at 2147483647, so 2147483648 falls back to 5, while -2147483648, the lowest int,
    // is kept. 4294967303 is 2^32 + 7, which narrows to 7. An empty ads_network is a value like
    // any other and does not bring back the default.
    const Case cases[] = {
        {"replay_number", "five", "5", true},
        {"replay_number", "+7", "7", false},
        {"replay_number", "2147483648", "5", true},
        {"replay_number", "-2147483648", "-2147483648", false},
        {"return_number", "x", "0", false},                 // its reader says what it needs
        {"showing_fullscreen_each_level", "x", "0", false}, // the backend's own reading
        {"showing_fullscreen_each_level", "4294967303", "7", false}, // narrowed, as it was
        {"turn_off_ad", "TRUE", "false", false},
        {"turn_off_ad", "true", "true", false},
        {"ads_network", "", "", false},
    };
    for (const Case& c : cases) {
        RemoteValues v;
        // The field holds something else first: a malformed number goes back to the default.
        ReadRemoteValues(v,
                         [&](const char* key) {
                             return key == std::string(c.key) ? std::optional<std::string>("9")
                                                              : std::nullopt;
                         },
                         {});
        std::vector<std::string> lines;
        ReadRemoteValues(
            v,
            [&](const char* key) {
                return key == std::string(c.key) ? std::optional<std::string>(c.text)
                                                 : std::nullopt;
            },
            [&](const std::string& line) { lines.push_back(line); });
        // Goes through the whole table; the assertion after it catches a case whose key is not
        // there, before k is followed.
        const RemoteKey* k = nullptr;
        for (const RemoteKey& each : kRemoteKeys) {
            k = std::string(each.name) == c.key ? &each : k;
        }
        ASSERT_NE(k, nullptr) << c.key;
        EXPECT_EQ(FieldText(v, *k), c.read) << c.key << " = " << c.text;
        // Must stop the test on a mismatch, as lines[0] is read below.
        ASSERT_EQ(lines.size(), c.said ? 1u : 0u) << c.key << " = " << c.text;
        if (c.said) {
            EXPECT_EQ(lines[0], std::string("remote value \"") + c.key +
                                    "\" is not a whole number: \"" + c.text + "\"; using " +
                                    RemoteDefaultText(*k));
        }
    }
}

} // namespace
} // namespace kb::test
