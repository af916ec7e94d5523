// --server on the command line: which addresses it accepts, and where it points the services;
// --stay-open: which command lines take it.
#include "app/Options.h"
#include "app/App.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kb::test {
namespace {

// Runs ParseOptions as a program start would: the inserted name fills argv[0], so the given
// arguments begin at index 1. The pointers are taken after the insert, which may move the strings,
// and args is held by value so that they stay valid through the call.
std::optional<Options> Parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "kelvblocks");
    std::vector<char*> argv;
    // By reference, since a pointer into a loop copy would dangle after its turn.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(ServerOption, TakesAWebAddressWithoutAQueryAndDropsTheTrailingSlash) {
    struct Case {
        std::string given, kept; // kept empty: refused
    } cases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"https://studio.example/kb//", "https://studio.example/kb"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"file:///tmp/server", ""},
        {"127.0.0.1:8080", ""},
        {"http://", ""},
        {"http:///", ""},
        {"http://host/?x=1", ""},
        {"http://host/#top", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = Parse({"--server", c.given}, error);
        if (c.kept.empty()) {
            EXPECT_FALSE(o) << c.given;
            EXPECT_NE(error.find("--server"), std::string::npos) << error;
        } else {
            // ASSERT rather than EXPECT, because the next line dereferences the optional.
            ASSERT_TRUE(o) << c.given << ": " << error;
            EXPECT_EQ(o->server, c.kept);
        }
    }
}

TEST(StayOpenOption, GoesOnInAWindowOnlyAfterAScriptFile) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
    } cases[] = {
        {{"--script", "s.txt", "--stay-open"}, true},
        {{"--stay-open", "--script", "s.txt", "--data-dir", "/tmp/d"}, true},
        {{"--stay-open"}, false},
        {{"--script", "-", "--stay-open"}, false},
        {{"--headless", "--script", "s.txt", "--stay-open"}, false},
    };
    // The checks below expect the script "s.txt" of every accepted row, so a new accepted row must
    // use that name too.
    for (const Case& c : cases) {
        std::string error;
        const auto o = Parse(c.args, error);
        ASSERT_EQ(o.has_value(), c.accepted) << c.args.size() << ": " << error;
        if (o) {
            EXPECT_TRUE(o->stayOpen);
            EXPECT_FALSE(o->headless);
            EXPECT_EQ(o->script, "s.txt");
        } else {
            EXPECT_NE(error.find("--stay-open"), std::string::npos) << error;
        }
    }
    // The last refused row without its --stay-open: it parses, so that option alone caused the
    // refusal, and the flag stays false unless given.
    std::string error;
    const auto plain = Parse({"--headless", "--script", "s.txt"}, error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->stayOpen);
}

TEST(ServerOption, PointsEveryServiceAtTheServerUnlessOneIsNamedOnItsOwn) {
    std::string error;
    // The address ends in a slash, yet the joined addresses below hold a single one: ParseOptions
    // has cut it before a path such as "/collect" is added.
    auto o = Parse({"--server", "http://127.0.0.1:9000/"}, error);
    ASSERT_TRUE(o) << error;
    LocalBackendConfig c = App(*o).BackendConfig();
    EXPECT_EQ(c.remoteConfigUrl, "http://127.0.0.1:9000/remote-config.json");
    EXPECT_EQ(c.storageBaseUrl, "http://127.0.0.1:9000/storage/");
    EXPECT_EQ(c.collectorUrl, "http://127.0.0.1:9000/collect");
    EXPECT_EQ(c.pushUrl, "http://127.0.0.1:9000/push");

    // One service option stands before --server and one after it, so the specific address must win
    // in either order. The collector has no option of its own here and still follows the server.
    o = Parse({"--remote-config", "file:///tmp/values.json", "--server", "http://127.0.0.1:9000",
               "--storage-base", "file:///tmp/storage/"},
              error);
    ASSERT_TRUE(o) << error;
    c = App(*o).BackendConfig();
    EXPECT_EQ(c.remoteConfigUrl, "file:///tmp/values.json");
    EXPECT_EQ(c.storageBaseUrl, "file:///tmp/storage/");
    EXPECT_EQ(c.collectorUrl, "http://127.0.0.1:9000/collect");

    // Without it the build's settings decide: no collector and no push server.
    o = Parse({}, error);
    ASSERT_TRUE(o) << error;
    c = App(*o).BackendConfig();
    EXPECT_EQ(c.collectorUrl, "");
    EXPECT_EQ(c.pushUrl, "");
}

} // namespace
} // namespace kb::test
