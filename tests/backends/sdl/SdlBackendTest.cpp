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

} // namespace
} // namespace kb
