// The local cloud storage: a location from the remote values becomes an address under the
// storage base and nothing else, and a lookup asks the server whether the object is there.
#include "local/LocalStorage.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace kb::test {
namespace {

// Checks each pair of base and location without any server. An accepted pair must give the exact
// address, a refused one a reason.
TEST(StorageLocation, ResolvesRelativePathsUnderTheBaseAndRefusesTheRest) {
    struct Case {
        const char* base;
        const char* location;
        const char* url; // empty: refused
    };
    // Slashes stay and other special characters are escaped: "a b/c?d#e.png" becomes
    // "a%20b/c%3Fd%23e.png". A percent sign is escaped too, so "%2e%2e" turns into "%252e%252e"
    // and can't become ".." when decoded once. A base without a final slash gets one; an empty
    // base, an ftp base or one with a query is refused.
    const Case cases[] = {
        {"http://127.0.0.1:9/storage/", "promo/big.png",
         "http://127.0.0.1:9/storage/promo/big.png"},
        {"http://127.0.0.1:9/storage", "big.png", "http://127.0.0.1:9/storage/big.png"},
        {"https://cdn.example/b/", "a b/c?d#e.png", "https://cdn.example/b/a%20b/c%3Fd%23e.png"},
        {"file:///srv/s/", "promo/%2e%2e/x.png", "file:///srv/s/promo/%252e%252e/x.png"},
        {"http://h/s/", "..", ""},
        {"http://h/s/", "promo/../../secret", ""},
        {"http://h/s/", "./big.png", ""},
        {"http://h/s/", "promo//big.png", ""},
        {"http://h/s/", "promo/", ""},
        {"http://h/s/", "/etc/passwd", ""},
        {"http://h/s/", "http://elsewhere.example/x.png", ""},
        {"http://h/s/", "file:///etc/passwd", ""},
        {"http://h/s/", "javascript:alert(1)", ""},
        {"http://h/s/", "promo\\..\\x.png", ""},
        {"http://h/s/", "a\nb", ""},
        {"http://h/s/", "", ""},
        {"", "big.png", ""},
        {"ftp://h/s/", "big.png", ""},
        {"http://h/s/?token=1", "big.png", ""},
    };
    for (const Case& c : cases) {
        // Names the pair in each failure message, as all cases share the same checks.
        SCOPED_TRACE(std::string(c.base) + " + " + c.location);
        std::string url, why;
        const bool ok = ResolveStorageLocation(c.base, c.location, url, why);
        // The first character of the expected address decides: an empty string means that the call
        // must return false.
        EXPECT_EQ(ok, *c.url != '\0') << why;
        if (ok) {
            EXPECT_EQ(url, c.url);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

// What a lookup handed to its callback. The tests expect one of the two to be filled and the other
// empty.
struct Lookup {
    std::string url, error;
};

// Turns the asynchronous lookup into a plain call by waiting on a promise that the callback
// fulfils.
Lookup Resolve(LocalCloudStorage& storage, const std::string& location) {
    std::promise<Lookup> answer;
    auto done = answer.get_future();
    storage.GetDownloadUrlAsync(location, [&answer](const std::string& url, const std::string& e) {
        answer.set_value({url, e});
    });
    // A timeout is noted but does not leave the function. get() goes on waiting, so the promise,
    // which the callback holds by reference, lives until the answer is there.
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return done.get();
}

// Asks for four locations: one that exists, one answered 404, one answered 500, and one that must
// be refused before any request is made.
TEST(LocalCloudStorage, AskingTheServerGivesTheAddressOfWhatIsThereAndFailsOtherwise) {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> seen; // method and path of every request
    // cpp-httplib sends HEAD requests to the Get handlers as well, so this one route sees both
    // methods and the recorded method tells which was used.
    server.server().Get(R"(/storage/(.*))",
                        [&](const httplib::Request& req, httplib::Response& res) {
                            {
                                std::lock_guard<std::mutex> lock(mutex);
                                // The path arrives decoded: the "%20" of the address is a space
                                // again here and in the comparisons below.
                                seen.push_back(req.method + " " + req.path);
                            }
                            if (req.path == "/storage/promo/a b.png") {
                                res.set_content(std::string(5000, 'x'), "image/png");
                            } else if (req.path == "/storage/broken.png") {
                                res.status = 500;
                            } else {
                                res.status = 404;
                            }
                        });
    ASSERT_TRUE(server.Start());
    LocalCloudStorage storage(server.Url("/storage/"), HttpLimits{});
    const Lookup found = Resolve(storage, "promo/a b.png");
    EXPECT_EQ(found.url, server.Url("/storage/promo/a%20b.png"));
    EXPECT_TRUE(found.error.empty());
    const Lookup missing = Resolve(storage, "promo/none.png");
    EXPECT_TRUE(missing.url.empty());
    EXPECT_NE(missing.error.find("HTTP 404"), std::string::npos) << missing.error;
    EXPECT_NE(Resolve(storage, "broken.png").error.find("HTTP 500"), std::string::npos);
    // This location would lead out of the storage base. It gives an error and no address, and the
    // list of requests below shows that the server was not asked.
    const Lookup refused = Resolve(storage, "../config");
    EXPECT_TRUE(refused.url.empty());
    EXPECT_FALSE(refused.error.empty());
    // The handler fills the list on the server's threads, so the test locks to read it.
    std::lock_guard<std::mutex> lock(mutex);
    // Only HEAD requests, none for the refused location.
    EXPECT_EQ(seen, (std::vector<std::string>{"HEAD /storage/promo/a b.png",
                                              "HEAD /storage/promo/none.png",
                                              "HEAD /storage/broken.png"}));
}

TEST(LocalCloudStorage, UnderAFolderBaseAFileThatIsThereHasItsAddress) {
    const TempDir temp("kbstore");
    ASSERT_TRUE(temp.ok());
    const std::string dir = temp.str();
    std::filesystem::create_directories(dir + "/promo");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // lookup.
    std::ofstream(dir + "/promo/big.png") << "picture";
    LocalCloudStorage storage("file://" + dir + "/", HttpLimits{});
    EXPECT_EQ(Resolve(storage, "promo/big.png").url, "file://" + dir + "/promo/big.png");
    const Lookup missing = Resolve(storage, "promo/small.png");
    EXPECT_TRUE(missing.url.empty());
    EXPECT_FALSE(missing.error.empty());
}

} // namespace
} // namespace kb::test
