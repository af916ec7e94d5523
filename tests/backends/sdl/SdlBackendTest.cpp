#include "backends/sdl/SdlBackend.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kb {
namespace {

// The window draws in software only where the device folder shows nothing GL could run on: a
// render node or the proprietary driver's control device means a GPU; a bare display card (a
// plain frame buffer) or no graphics folder at all does not.
TEST(SdlBackendTest, SoftwareDrawingOnlyWhereNoGraphicsDeviceIsThere) {
    namespace fs = std::filesystem;
    struct Case {
        std::vector<std::string> files;
        bool onlySoftware;
    };
    const Case cases[] = {
        {{}, true},
        {{"dri/card0"}, true},
        {{"dri/card0", "dri/renderD128"}, false},
        {{"dri/renderD129"}, false},
        {{"nvidiactl", "nvidia0"}, false},
        {{"null", "zero"}, true},
    };
    for (const Case& c : cases) {
        const test::TempDir temp("kb-dev");
        ASSERT_TRUE(temp.ok());
        const fs::path dev = temp.path();
        std::string listed;
        for (const std::string& f : c.files) {
            fs::create_directories((dev / f).parent_path());
            std::ofstream(dev / f).put('\0');
            listed += f + " ";
        }
#if defined(__linux__) && !defined(__ANDROID__)
        EXPECT_EQ(SdlBackend::OnlySoftwareGl(dev.string()), c.onlySoftware) << listed;
#else
        EXPECT_FALSE(SdlBackend::OnlySoftwareGl(dev.string())) << listed;
#endif
    }
}

// The display starts with an empty compose table unless the environment names one, and the
// environment is as it was afterwards, so a program the game opens inherits it unchanged.
TEST(SdlBackendTest, TheDisplayStartsWithoutComposeTableAndTheEnvironmentStaysAsItWas) {
    struct Case {
        const char* given; // XCOMPOSEFILE before; nullptr: not set
        bool startSucceeds;
    };
    const Case cases[] = {{nullptr, true}, {nullptr, false}, {"/tmp/kb-own-compose", true}};
    for (const Case& c : cases) {
        if (c.given) {
            ASSERT_EQ(setenv("XCOMPOSEFILE", c.given, 1), 0);
        } else {
            ASSERT_EQ(unsetenv("XCOMPOSEFILE"), 0);
        }
        std::string during = "(start not run)";
        const bool started = SdlBackend::WithoutComposeTable([&] {
            const char* seen = std::getenv("XCOMPOSEFILE");
            during = seen ? seen : "(not set)";
            return c.startSucceeds;
        });
        EXPECT_EQ(started, c.startSucceeds);
        const char* after = std::getenv("XCOMPOSEFILE");
        const std::string given = c.given ? c.given : "(not set)";
        EXPECT_EQ(after ? std::string(after) : "(not set)", given);
#if defined(__linux__) && !defined(__ANDROID__)
        EXPECT_EQ(during, c.given ? given : "/dev/null");
#else
        EXPECT_EQ(during, given);
#endif
    }
    unsetenv("XCOMPOSEFILE");
}

} // namespace
} // namespace kb
