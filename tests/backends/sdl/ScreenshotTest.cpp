// The screenshot of a real game frame taken without a display, by the library and by the script
// command, and the window's kept copies over real play.
#include "backends/sdl/Screenshot.h"
#include "backends/sdl/Renderer.h"
#include "engine/Picture.h"
#include "engine/World.h"
#include "support/Pixels.h"
#include "support/SceneFixture.h"
#include "ui/GameoverPopup.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace kb {
namespace {

using test::Near;
using test::PixelAt;
using test::Rgba;

const std::string kContent = KB_SOURCE_DIR "/content";

using Screenshot = test::SceneFixture;

TEST_F(Screenshot, AGameFrameShowsBoardCellsTrayAndScore) {
    StartGame();
    Fill(0, 0, 3); // a green cell in the bottom-left square
    std::string error;
    SurfacePtr s = RenderFrame(world(), kContent, 1080, 1920, error);
    ASSERT_TRUE(s) << error;
    const Camera& cam = world().camera; // headless: 1080 × 1920, the same view
    auto at = [&](const Vec3& w) {
        const Vec3 p = cam.WorldToScreenPoint(w);
        return PixelAt(s.get(), static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // An empty square shows the board's dark recessed slot; the backdrop beside the board is
    // the lighter indigo of the gradient.
    const Rgba slot = at(grid().At(5, 5)->node()->position());
    const Rgba beside = at(grid().At(0, 5)->node()->position() - Vec3{0.6f, 0, 0});
    EXPECT_LT(slot.r + slot.g + slot.b, 90);
    EXPECT_GT(beside.b, slot.b + 15);
    // The filled square is the green cell sprite (#118C36 at its middle, give or take the gloss).
    const Rgba cell = at(grid().At(0, 0)->node()->position() + Vec3{0, -0.1f, 0});
    EXPECT_GT(cell.g, cell.r + 40);
    EXPECT_GT(cell.g, cell.b + 40);
    // Some tray piece cell is drawn in the tray row.
    int coloured = 0;
    for (int x = 0; x < 1080; x += 3) {
        for (int y = 1300; y < 1700; y += 3) {
            const Rgba p = PixelAt(s.get(), x, y);
            coloured += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
        }
    }
    EXPECT_GT(coloured, 200);
    // The score "0" in white at the top centre.
    int white = 0;
    for (int x = 480; x < 600; ++x) {
        for (int y = 20; y < 160; ++y) {
            const Rgba p = PixelAt(s.get(), x, y);
            white += p.r > 240 && p.g > 240 && p.b > 240;
        }
    }
    EXPECT_GT(white, 300);
}

// The panel the home button opens shades everything under it: the tutorial's raised piece and
// hand as well as its Skip button, drawn on the play canvas.
TEST_F(Screenshot, ThePausedShadeCoversTheTutorialsLayersAndItsSkip) {
    Session(3);
    Run("wait 1"); // the tutorial's first step, its piece in the tray
    const Camera& cam = world().camera;
    // The brightest pixel (sum of channels) in a small box around a screen point.
    auto brightest = [](SDL_Surface* s, Vec3 at) {
        int best = 0;
        for (int dx = -24; dx <= 24; dx += 4) {
            for (int dy = -24; dy <= 24; dy += 4) {
                const Rgba p = PixelAt(s, static_cast<int>(at.x) + dx, static_cast<int>(at.y) + dy);
                best = std::max(best, p.r + p.g + p.b);
            }
        }
        return best;
    };
    // Skip lies on the play canvas, in reference pixels from the screen's centre (y up).
    const Vec3 skipOnScreen{540 + scene().skipButton->localPosition.x,
                            960 - scene().skipButton->localPosition.y, 0};
    // The middle cell of the step's piece (a row of three) in the tray.
    const Vec3 piece = cam.WorldToScreenPoint(PieceInSlot(1)->cellAt(2, 2)->node()->position());
    std::string error;
    SurfacePtr before = RenderFrame(world(), kContent, 1080, 1920, error);
    ASSERT_TRUE(before) << error;
    Run("press pause\nwait 0.3\npress home\nwait 1.2");
    ASSERT_TRUE(scene().gameoverPopup->shown());
    ASSERT_TRUE(game().isTutorial);
    SurfacePtr paused = RenderFrame(world(), kContent, 1080, 1920, error);
    ASSERT_TRUE(paused) << error;
    for (const auto& [name, at] : {std::pair<const char*, Vec3>{"skip", skipOnScreen},
                                   std::pair<const char*, Vec3>{"tray piece", piece}}) {
        const int lit = brightest(before.get(), at), shaded = brightest(paused.get(), at);
        EXPECT_GT(lit, 300) << name << " is drawn there";
        EXPECT_LT(shaded, lit * 55 / 100) << name << ": " << lit << " -> " << shaded;
    }
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) {
        return {0, 0};
    }
    auto be = [&](std::size_t i) {
        return (static_cast<unsigned char>(bytes[i]) << 24) |
               (static_cast<unsigned char>(bytes[i + 1]) << 16) |
               (static_cast<unsigned char>(bytes[i + 2]) << 8) |
               static_cast<unsigned char>(bytes[i + 3]);
    };
    return {be(16), be(20)};
}

TEST_F(Screenshot, ScriptCommandWritesThePictureOrSaysWhyNot) {
    const std::string path = dir_ + "/shot with spaces.png";
    StartGame();
    Run("screenshot " + path);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(PngSize(path), (std::pair<int, int>{1080, 1920}));

    Run("screenshot " + dir_ + "/no-such-folder/shot.png\nscreenshot");
    const std::string errors = err_.str();
    EXPECT_NE(errors.find("LINE 4: screenshot: cannot write"), std::string::npos) << errors;
    EXPECT_NE(errors.find("LINE 5: screenshot: no file name"), std::string::npos) << errors;
    // The session goes on after a failed screenshot.
    Run("state");
    EXPECT_NE(out_.str().find("\"gameState\":\"PLAY\""), std::string::npos);
}

// A software target draws scaled copies from copies kept at their drawn size, one-colour sprites
// as fills and opaque ones without blending. Over real play (pieces dropped and lines cleared, a
// game over with its dimmed board and panel), a renderer that keeps them, drawing frame after
// frame into a window-like surface, shows what a fresh renderer that scales every copy shows.
TEST_F(Screenshot, KeptScaledCopiesShowThePictureOfPlainCopiesFrameAfterFrame) {
    std::ifstream minute(KB_SOURCE_DIR "/bench/sessions/minute.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(minute, line) && lines.size() < 75;) {
        lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 70u);
    Session(4); // the seed the session was recorded with
    constexpr int kW = 270, kH = 480;
    SurfacePtr window(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888));
    ASSERT_TRUE(window);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(window.get());
    ASSERT_TRUE(soft);
    int compared = 0;
    bool sawPanel = false;
    {
        Renderer kept(soft, kContent);
        kept.keepScaled = true;
        for (const std::string& line : lines) {
            Run(line);
            if (!Session().app().started()) {
                continue; // the lines set up the data before the game starts
            }
            kept.Draw(world());
            SDL_RenderFlush(soft);
            std::string error;
            SurfacePtr plain = RenderFrame(world(), kContent, kW, kH, error);
            ASSERT_TRUE(plain) << error;
            long off = 0, total = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const Rgba a = PixelAt(window.get(), x, y), b = PixelAt(plain.get(), x, y);
                    const int d =
                        std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                    total += d;
                    off += d > 4; // a few levels of rounding apart is the same picture
                }
            }
            const double pixels = double(kW) * kH;
            EXPECT_LT(off / pixels, 0.001) << "after: " << line;
            EXPECT_LT(total / pixels, 2.0) << "after: " << line;
            ++compared;
            sawPanel = sawPanel || game().gameState() == GameState::GAMEOVER;
        }
    }
    SDL_DestroyRenderer(soft);
    EXPECT_GE(compared, 70);
    EXPECT_TRUE(sawPanel);
}

// The window's software renderer draws a frame that changes in part in that part alone: over the
// panel opening from the menu and its play button's pulse, frame after frame, each such frame is
// the frame drawn whole, pixel for pixel.
TEST_F(Screenshot, ThePanelsPulseDrawnInPartIsTheWholeFrameFrameAfterFrame) {
    StartGame();
    Run("press pause\nwait 0.3\npress home");
    constexpr int kW = 270, kH = 480;
    SurfacePtr part(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888));
    SurfacePtr whole(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGB888));
    ASSERT_TRUE(part && whole);
    SDL_Renderer* partTarget = SDL_CreateSoftwareRenderer(part.get());
    SDL_Renderer* wholeTarget = SDL_CreateSoftwareRenderer(whole.get());
    ASSERT_TRUE(partTarget && wholeTarget);
    int inPart = 0;
    {
        Renderer partly(partTarget, kContent), wholly(wholeTarget, kContent);
        partly.skipUnchanged = partly.keepScaled = partly.drawInPart = true;
        wholly.keepScaled = true;
        for (int frame = 0; frame < 150 && !HasFatalFailure(); ++frame) {
            Run("frames 1");
            const bool drew = partly.Draw(world());
            SDL_RenderFlush(partTarget);
            wholly.Draw(world());
            SDL_RenderFlush(wholeTarget);
            SDL_Rect changed{};
            inPart += drew && partly.lastDrawnPart(changed);
            for (int y = 0; y < kH; ++y) {
                ASSERT_EQ(std::memcmp(static_cast<const Uint8*>(part->pixels) + y * part->pitch,
                                      static_cast<const Uint8*>(whole->pixels) + y * whole->pitch,
                                      static_cast<std::size_t>(kW) * 4),
                          0)
                    << "frame " << frame << ", row " << y;
            }
        }
    }
    SDL_DestroyRenderer(partTarget);
    SDL_DestroyRenderer(wholeTarget);
    EXPECT_GE(inPart, 80) << "the panel's fade and the pulse's frames";
}

} // namespace
} // namespace kb
