// The picture: what the renderer draws (order, tint, transform, canvases, texts, sprites).
#include "backends/sdl/Renderer.h"
#include "backends/sdl/Screenshot.h"
#include "backends/sdl/SpriteDecoder.h"
#include "engine/Canvas.h"
#include "engine/ParticleEmitter.h"
#include "engine/Picture.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"
#include "support/Pixels.h"

#include <SDL_image.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kb {
namespace {

const std::string kContent = KB_SOURCE_DIR "/content";

using test::Near;
using test::PixelAt;
using test::Rgba;

// A 90 × 160 picture of a 9:16 view: 16 pixels per world unit, world (0, 0) at pixel (45, 80).
// Every picture is drawn both ways a software target can draw: each copy scaled as it is drawn,
// and from kept scaled copies (the window's software renderer).
struct Picture : ::testing::TestWithParam<bool> {
    World world;
    const Sprite* white = world.sprites.Add("white");
    const Rgba clear{14, 16, 40, 255}; // the renderer's letterbox colour, here nothing is drawn

    SpriteRenderer* Square(const std::string& name, Vec3 at, Color tint, int order = 0,
                           Node* parent = nullptr) {
        Node* n = parent ? parent->AddChild(name) : world.CreateRoot(name);
        n->localPosition = at;
        auto* r = n->AddComponent<SpriteRenderer>();
        r->sprite = white;
        r->color = tint;
        r->sortingOrder = order;
        return r;
    }
    SurfacePtr Draw(int w = 90, int h = 160) {
        std::string error;
        SurfacePtr s = RenderFrame(world, kContent, w, h, error, GetParam());
        EXPECT_TRUE(s) << error;
        return s;
    }
    // World point to pixel in the 90 × 160 picture.
    static int Px(float x) { return 45 + static_cast<int>(x * 16); }
    static int Py(float y) { return 80 - static_cast<int>(y * 16); }
};

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

TEST_P(Picture, SortingOrderThenCreationOrderAndOnlyWhatIsShown) {
    Square("red", {0, 0}, kRed, 1);
    Square("blue", {0, 0}, kBlue, 0); // created later, but a lower order
    Square("first", {-2, 0}, kRed, 3);
    Square("second", {-2, 0}, kGreen, 3); // same order: the later one is on top
    Square("disabled", {2, 0}, kRed)->enabled = false;
    Node* hidden = world.CreateRoot("hidden");
    Square("child", {0, 3}, kRed, 0, hidden);
    hidden->SetActive(false);
    Square("invisible", {0, -3}, {1, 0, 0, 0});
    Square("half", {2, 3}, {1, 1, 1, 0.5f});

    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(0)), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(-2), Py(0)), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(2), Py(0)), clear));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(3)), clear));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(-3)), clear));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(2), Py(3)),
                     {(255 + clear.r) / 2, (255 + clear.g) / 2, (255 + clear.b) / 2, 255}));
}

TEST_P(Picture, SpritesTakeTheirNodesWorldScaleAndAngle) {
    Node* parent = world.CreateRoot("parent");
    parent->localScale = {2, 1, 1};
    parent->localPosition = {0, 2};
    Square("wide", {0, 0}, kRed, 0, parent); // 2 units wide, 1 tall
    SpriteRenderer* bar = Square("bar", {0, -2}, kGreen);
    bar->node()->localScale = {3, 0.25f, 1};
    bar->node()->localEulerAngles.z = 90; // standing: 0.25 wide, 3 tall

    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(-0.8f), Py(2)), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0.8f), Py(2)), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(1.3f), Py(2)), clear));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(2.7f)), clear));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(-0.7f)), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(-3.3f)), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(1), Py(-2)), clear));
}

// Live particles are drawn from their sheet frame at their emitter's order among the sprites,
// and vanish when their life is over.
TEST_P(Picture, ParticlesDrawAtTheirEmittersOrderUntilTheyDie) {
    const Sprite* sheet = world.sprites.Add("particles", 5, 1);
    Square("over", {0, 0}, kRed, 1);
    Square("under", {-2, 0}, kRed, 1);
    auto burst = [&](const char* name, Vec3 at, int order) {
        Node* n = world.CreateRoot(name);
        n->localPosition = at;
        auto* e = n->AddComponent<ParticleEmitter>();
        e->sheet = sheet;
        e->minFrame = e->maxFrame = 0.7f; // frame 3: a round shard
        e->count = 1;
        e->speed = 0;
        e->gravity = 0;
        e->size = 1.5f;
        e->lifetime = 1;
        e->sortingOrder = order;
        e->Play();
        return e;
    };
    ParticleEmitter* above = burst("above", {0, 0}, 2);
    ParticleEmitter* below = burst("below", {-2, 0}, 0);
    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_FALSE(Near(PixelAt(s.get(), Px(0), Py(0)), {255, 0, 0, 255}, 40)) << "shard on top";
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(-2), Py(0)), {255, 0, 0, 255})) << "shard underneath";
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(2)), clear));
    above->Advance(1.0f);
    below->Advance(1.0f);
    EXPECT_TRUE(above->particles().empty());
    s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), Px(0), Py(0)), {255, 0, 0, 255}));
}

// On a screen taller than 9:16 (a phone at 9:19.5) the backdrop covers the whole screen while
// the play area keeps its size and proportions in the middle.
TEST_P(Picture, BackdropCoversAnyShapeAndThePlayAreaKeepsItsProportions) {
    SpriteRenderer* backdrop = Square("backdrop", {0, 0}, kGreen, -100);
    backdrop->coversScreen = true;
    Square("square", {0, 0}, kRed, 0); // one unit
    SurfacePtr s = Draw(90, 195);
    ASSERT_TRUE(s);
    // The 9:16 frame is 90 × 160, centred: 17 rows above and 18 below belong to no frame.
    for (int y : {0, 8, 16, 180, 194}) {
        EXPECT_TRUE(Near(PixelAt(s.get(), 45, y), {0, 255, 0, 255})) << "row " << y;
        EXPECT_TRUE(Near(PixelAt(s.get(), 2, y), {0, 255, 0, 255})) << "row " << y;
    }
    const int cy = 17 + 80;
    EXPECT_TRUE(Near(PixelAt(s.get(), 45 + 7, cy), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, cy + 7), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), 45 + 10, cy), {0, 255, 0, 255})) << "still 16 px a unit";
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, cy + 10), {0, 255, 0, 255}));
}

TEST_P(Picture, CanvasesDrawAboveTheWorldWithGroupAlphaAndFill) {
    Square("high", {0, 0}, kRed, 30000);
    Node* canvas = world.CreateRoot("Canvas");
    canvas->AddComponent<Canvas>();
    // Reference pixels: 1080 × 1920 scaled to 90 × 160 is 1/12.
    Node* box = canvas->AddChild("box");
    auto* img = box->AddComponent<CanvasImage>();
    img->sprite = white;
    img->color = kBlue;
    img->width = 240; // 20 pixels
    img->height = 240;
    Node* faded = canvas->AddChild("faded");
    faded->localPosition = {0, 480}; // 40 pixels up
    faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Node* inner = faded->AddChild("inner");
    inner->AddComponent<CanvasGroup>()->alpha = 0.5f;
    auto* quarter = inner->AddComponent<CanvasImage>();
    quarter->sprite = white;
    Node* bar = canvas->AddChild("bar");
    bar->localPosition = {0, -480};
    auto* fill = bar->AddComponent<CanvasImage>();
    fill->sprite = white;
    fill->color = kGreen;
    fill->width = 480; // 40 pixels, from x = 25 to 65
    fill->fillAmount = 0.5f;
    Node* off = canvas->AddChild("off");
    off->localPosition = {300, 0};
    off->AddComponent<CanvasImage>()->sprite = white;
    off->SetActive(false);

    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, 80), {0, 0, 255, 255})) << "canvas over a high order";
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, 40),
                     {clear.r + (255 - clear.r) / 4, clear.g + (255 - clear.g) / 4,
                      clear.b + (255 - clear.b) / 4, 255}))
        << "two nested groups of alpha 0.5 give a quarter";
    EXPECT_TRUE(Near(PixelAt(s.get(), 30, 120), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), 60, 120), clear)) << "only the left half is filled";
    EXPECT_TRUE(Near(PixelAt(s.get(), 70, 80), clear));
}

// Columns that hold any pixel brighter than the background, around one row.
std::pair<int, int> InkColumns(SDL_Surface* s, int y0, int y1) {
    int minX = s->w, maxX = -1;
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < s->w; ++x) {
            if (PixelAt(s, x, y).r > 128) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    }
    return {minX, maxX};
}

TEST_P(Picture, TextIsPlacedByItsAlignment) {
    Node* canvas = world.CreateRoot("Canvas");
    canvas->AddComponent<Canvas>();
    auto addText = [&](float y, TextAlignment a) {
        Node* n = canvas->AddChild("t");
        n->localPosition = {0, y};
        auto* t = n->AddComponent<Text>();
        t->text = "Score";
        t->fontSize = 120;
        t->alignment = a;
        return t;
    };
    addText(500, TextAlignment::Left);
    addText(0, TextAlignment::Center);
    addText(-500, TextAlignment::Right);
    SurfacePtr s = Draw(540, 960); // half the reference size: anchor column 270
    ASSERT_TRUE(s);
    const auto left = InkColumns(s.get(), 210, 270);
    const auto centre = InkColumns(s.get(), 455, 505);
    const auto right = InkColumns(s.get(), 700, 750);
    EXPECT_GE(left.first, 268);
    EXPECT_GT(left.second, 300);
    EXPECT_LT(centre.first, 250);
    EXPECT_GT(centre.second, 290);
    EXPECT_NEAR(centre.first + centre.second, 540, 8) << "centred on the anchor";
    // Above the capitals, inside the text's box: the text is blended, its box is see-through.
    EXPECT_EQ(InkColumns(s.get(), 442, 448).second, -1);
    EXPECT_LE(right.second, 272);
    EXPECT_LT(right.first, 240);
}

// The window opens its fonts on a thread while its GL renderer is made; the renderer waits for
// them at its first text, once, and draws no text when they could not be had.
TEST_P(Picture, TextsWaitOnceForFontsLoadedElsewhere) {
    Node* canvas = world.CreateRoot("Canvas");
    canvas->AddComponent<Canvas>();
    auto* label = canvas->AddChild("t")->AddComponent<Text>();
    label->text = "Score";
    label->fontSize = 120;
    SurfacePtr target(SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(target);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(target.get());
    ASSERT_TRUE(soft);
    auto drawInk = [&](Renderer& r) {
        r.Draw(world);
        SDL_RenderFlush(soft);
        return InkColumns(target.get(), 455, 505).second >= 0;
    };

    FontLibrary fonts;
    std::string loadError;
    bool loaded = false;
    std::thread loader([&] { loaded = fonts.Load(kContent + "/fonts", loadError); });
    int waits = 0;
    {
        Renderer r(soft, kContent);
        r.keepScaled = GetParam();
        r.TakeFontsFrom(&fonts, [&](std::string& error) {
            ++waits;
            loader.join();
            error = loadError;
            return loaded;
        });
        EXPECT_TRUE(drawInk(r)) << loadError;
        label->text = "Best";
        EXPECT_TRUE(drawInk(r));
    }
    EXPECT_EQ(waits, 1);

    FontLibrary none;
    {
        Renderer r(soft, kContent);
        r.keepScaled = GetParam();
        r.TakeFontsFrom(&none, [](std::string& error) {
            error = "the fonts could not be opened";
            return false;
        });
        EXPECT_FALSE(drawInk(r));
    }
    SDL_DestroyRenderer(soft);
}

} // namespace
} // namespace kb

namespace kb {
namespace {

// A target that keeps its picture is drawn only when some copy differs from the last drawn
// frame: any change of place, tint or text is drawn, an identical frame is not.
TEST_P(Picture, AnUnchangedFrameIsNotDrawnAgainAndEveryChangeIs) {
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 90, 160, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(surface);
    SDL_Renderer* soft = SDL_CreateSoftwareRenderer(surface.get());
    ASSERT_TRUE(soft);
    {
        Renderer renderer(soft, kContent);
        renderer.skipUnchanged = true;
        renderer.keepScaled = GetParam();
        SpriteRenderer* square = Square("square", {0, 0}, kRed);
        Node* canvasNode = world.CreateRoot("canvas");
        canvasNode->AddComponent<Canvas>();
        Node* labelNode = canvasNode->AddChild("label");
        labelNode->localPosition = {0, 700, 0}; // near the top, clear of the square
        Text* label = labelNode->AddComponent<Text>();
        label->text = "12";
        auto draw = [&] {
            const bool drew = renderer.Draw(world);
            SDL_RenderFlush(soft);
            return drew;
        };
        EXPECT_TRUE(draw());
        EXPECT_FALSE(draw());
        EXPECT_FALSE(draw());
        square->color = kGreen;
        EXPECT_TRUE(draw());
        EXPECT_TRUE(Near(PixelAt(surface.get(), Px(0), Py(0)), {0, 255, 0, 255}));
        EXPECT_FALSE(draw());
        square->node()->localPosition = {1, 0, 0};
        EXPECT_TRUE(draw());
        EXPECT_TRUE(Near(PixelAt(surface.get(), Px(1), Py(0)), {0, 255, 0, 255}));
        EXPECT_FALSE(draw());
        // Same length, same place: only the text texture differs.
        label->text = "13";
        EXPECT_TRUE(draw());
        EXPECT_FALSE(draw());
        renderer.Invalidate();
        EXPECT_TRUE(draw());
        // A target that does not keep its picture is drawn every time.
        renderer.skipUnchanged = false;
        EXPECT_TRUE(draw());
    }
    SDL_DestroyRenderer(soft);
}

// Sprites decoded ahead give the same picture as sprites read when first drawn, whether a
// thread got to them first or the renderer asked before one did, on one thread or on several,
// and the look a thread finds with a picture is the look of the file's pixels; names outside
// the folder's plain names or without a file give nothing.
TEST(SpriteDecoderTest, PicturesAreTheFilesWhoeverDecodesThem) {
    auto same = [](SDL_Surface* a, SDL_Surface* b) {
        if (!a || !b || a->w != b->w || a->h != b->h || a->format->format != b->format->format) {
            return false;
        }
        for (int y = 0; y < a->h; ++y) {
            if (std::memcmp(static_cast<const Uint8*>(a->pixels) + y * a->pitch,
                            static_cast<const Uint8*>(b->pixels) + y * b->pitch,
                            static_cast<std::size_t>(a->w * a->format->BytesPerPixel)) != 0) {
                return false;
            }
        }
        return true;
    };
    auto file = [](const std::string& name) {
        return IMG_Load((kContent + "/sprites/" + name + ".png").c_str());
    };
    struct Case {
        bool waitForTheThreads;
        unsigned threads;
        bool looks;
    };
    const Case cases[] = {
        {false, 1, false}, {true, 1, false}, {false, 4, true}, {true, 4, true}, {true, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waitForTheThreads ? "decoded ahead, " : "asked first, ") +
                     std::to_string(c.threads) + " threads" + (c.looks ? ", looks" : ""));
        SpriteDecoder decoder;
        decoder.Start(kContent, c.threads, c.looks);
        if (c.waitForTheThreads) {
            decoder.Finish();
        }
        for (const char* name : {"background", "logo", "cell3", "white"}) {
            std::optional<PictureLook> look;
            SDL_Surface* got = decoder.Take(name, look);
            SDL_Surface* want = file(name);
            EXPECT_TRUE(same(got, want)) << name;
            if (c.looks && c.waitForTheThreads) {
                EXPECT_TRUE(look.has_value()) << name;
            }
            if (!c.looks) {
                EXPECT_FALSE(look.has_value()) << name;
            }
            if (look && want) {
                const PictureLook expected = LookOfPicture(want);
                EXPECT_EQ(look->opaque, expected.opaque) << name;
                EXPECT_EQ(look->solid, expected.solid) << name;
                EXPECT_EQ(std::memcmp(&look->colour, &expected.colour, sizeof(SDL_Color)), 0)
                    << name;
            }
            SDL_FreeSurface(got);
            SDL_FreeSurface(want);
        }
        EXPECT_EQ(decoder.Take("no_such_sprite"), nullptr);
        EXPECT_EQ(decoder.Take("../sprites/logo"), nullptr);
    }
}

} // namespace
} // namespace kb

namespace kb {
namespace {

TEST_P(Picture, ASpriteOfDownloadedPixelsIsDrawnFromThem) {
    auto pixels = std::make_shared<::kb::Picture>();
    pixels->width = 2;
    pixels->height = 1;
    pixels->rgb = {255, 0, 0, 0, 0, 255}; // red, then blue
    const Sprite* sprite = world.sprites.AddPicture("downloaded", pixels, 2, 1);
    Node* canvas = world.CreateRoot("Canvas");
    canvas->AddComponent<Canvas>();
    auto* img = canvas->AddChild("img")->AddComponent<CanvasImage>();
    img->sprite = sprite;
    img->width = 480; // 40 × 20 pixels around the centre
    img->height = 240;
    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), 28, 80), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), 62, 80), {0, 0, 255, 255}));
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, 100), clear)) << "nothing outside the widget";
}

// A picture of nine coloured blocks: corners red, edges green, middle blue; `border` pixels of
// corner on a side of `size`.
std::shared_ptr<::kb::Picture> NineBlocks(int size, int border) {
    auto p = std::make_shared<::kb::Picture>();
    p->width = p->height = size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int edges =
                (x < border || x >= size - border) + (y < border || y >= size - border);
            const std::uint8_t px[3][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
            p->rgb.insert(p->rgb.end(), px[edges], px[edges] + 3);
        }
    }
    return p;
}

TEST_P(Picture, ASlicedSpriteKeepsItsCornersAtTheirSizeAndStretchesTheRest) {
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    // On a canvas: a border pixel is a reference pixel (one target pixel at 1080 × 1920).
    world.sprites.AddPicture("panel", NineBlocks(64, 24), 1, 1);
    const Sprite* panel = world.sprites.SetBorders("panel", {24, 24, 24, 24});
    Node* canvas = world.CreateRoot("Canvas");
    canvas->AddComponent<Canvas>();
    auto* img = canvas->AddChild("img")->AddComponent<CanvasImage>();
    img->sprite = panel;
    img->width = 600;  // x 240 … 840
    img->height = 300; // y 810 … 1110
    // In the world: 16 target pixels a unit at 90 × 160, and a picture of 16 pixels a unit.
    world.sprites.AddPicture("card", NineBlocks(12, 4), 2, 2);
    const Sprite* card = world.sprites.SetBorders("card", {4, 4, 4, 4}, 16);
    SpriteRenderer* r = world.CreateRoot("card")->AddComponent<SpriteRenderer>();
    r->sprite = card;
    r->node()->localScale = {2, 1, 1}; // 64 × 32 pixels, x 13 … 77, y 64 … 96
    r->node()->SetActive(false);

    SurfacePtr big = Draw(1080, 1920);
    ASSERT_TRUE(big);
    EXPECT_TRUE(Near(PixelAt(big.get(), 250, 820), red));
    EXPECT_TRUE(Near(PixelAt(big.get(), 830, 1100), red));
    EXPECT_TRUE(Near(PixelAt(big.get(), 290, 820), green)) << "the corner is 24 pixels, not 225";
    EXPECT_TRUE(Near(PixelAt(big.get(), 250, 860), green));
    EXPECT_TRUE(Near(PixelAt(big.get(), 540, 1100), green));
    EXPECT_TRUE(Near(PixelAt(big.get(), 290, 860), blue));
    EXPECT_TRUE(Near(PixelAt(big.get(), 800, 1070), blue));
    EXPECT_TRUE(Near(PixelAt(big.get(), 236, 960), clear));

    canvas->SetActive(false);
    r->node()->SetActive(true);
    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    EXPECT_TRUE(Near(PixelAt(s.get(), 15, 66), red));
    EXPECT_TRUE(Near(PixelAt(s.get(), 75, 94), red));
    EXPECT_TRUE(Near(PixelAt(s.get(), 21, 66), green))
        << "the node's stretch leaves corners square";
    EXPECT_TRUE(Near(PixelAt(s.get(), 15, 80), green));
    EXPECT_TRUE(Near(PixelAt(s.get(), 45, 80), blue));
    EXPECT_TRUE(Near(PixelAt(s.get(), 10, 80), clear));
}

} // namespace
} // namespace kb

namespace kb {
namespace {

INSTANTIATE_TEST_SUITE_P(Copies, Picture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "KeptScaled" : "ScaledEachTime";
                         });

// A kept copy of a sprite partly off the target holds only the part that shows, cut where the
// whole copy would be cut, and mirrored as the whole would be.
TEST_P(Picture, ASpritePartlyOffTheTargetIsCutNotMovedAndMirroredInPlace) {
    const Sprite* cell = world.sprites.Add("cell3");
    auto place = [&](const std::string& name, Vec3 at, Vec3 scale) {
        Node* n = world.CreateRoot(name);
        n->localPosition = at;
        n->localScale = scale;
        auto* r = n->AddComponent<SpriteRenderer>();
        r->sprite = cell;
    };
    place("left", {-2.6f, 1.5f}, {2.2f, 2.2f, 1});      // over the left edge
    place("mirrored", {2.4f, -1.5f}, {-2.5f, 1.8f, 1}); // over the right edge, mirrored
    place("top", {0.3f, 4.6f}, {1.7f, -1.7f, 1});       // over the top, upside down
    std::string error;
    SurfacePtr plain = RenderFrame(world, kContent, 90, 160, error, false);
    ASSERT_TRUE(plain) << error;
    SurfacePtr s = Draw();
    ASSERT_TRUE(s);
    int inked = 0, off = 0;
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 90; ++x) {
            const Rgba a = PixelAt(s.get(), x, y), b = PixelAt(plain.get(), x, y);
            inked +=
                std::abs(b.r - clear.r) + std::abs(b.g - clear.g) + std::abs(b.b - clear.b) > 30;
            off += !Near(a, b, 4);
        }
    }
    EXPECT_GT(inked, 1500); // the three are drawn at all
    EXPECT_EQ(off, 0);
}

} // namespace
} // namespace kb

namespace kb {
namespace {

// A window's software target draws a frame that changes in a part only in that part: each frame
// so drawn must be, pixel for pixel, the frame drawn whole. A scene with a backdrop, a sliced
// panel, a pulsing button under a see-through shade, a turning square, one sliding off the edge,
// a counting text and widgets that come and go; each of its frames drawn both ways.
TEST(PartialFrame, EveryFrameDrawnInPartIsTheWholeFrame) {
    constexpr int kW = 270, kH = 480;
    World world;
    const Sprite* white = world.sprites.Add("white");
    const Sprite* button = world.sprites.Add("btn_play");
    const Sprite* cell = world.sprites.Add("cell3");
    const Sprite* panel = world.sprites.SetBorders("popup_panel", {112, 112, 112, 112});
    auto square = [&](const char* name, const Sprite* sprite, Vec3 at, Color tint) {
        Node* n = world.CreateRoot(name);
        n->localPosition = at;
        auto* r = n->AddComponent<SpriteRenderer>();
        r->sprite = sprite;
        r->color = tint;
        return n;
    };
    SpriteRenderer* backdrop =
        square("backdrop", white, {0, 0}, {0.1f, 0.12f, 0.3f, 1})->GetComponent<SpriteRenderer>();
    backdrop->coversScreen = true;
    backdrop->sortingOrder = -1;
    Node* turning = square("turning", cell, {-2, -3}, {1, 1, 1, 1});
    Node* sliding = square("sliding", cell, {2.2f, 2}, {1, 0.6f, 0.6f, 1});
    Node* canvas = world.CreateRoot("canvas");
    canvas->AddComponent<Canvas>();
    CanvasImage* card = AddCanvasImage(canvas, "panel", {0, 100, 0}, panel, 900, 1100);
    card->color = {0.8f, 0.85f, 1, 1};
    CanvasImage* play = AddCanvasImage(canvas, "play", {0, -200, 0}, button, 280, 280);
    Node* shadeNode = canvas->AddChild("shade");
    shadeNode->AddComponent<CanvasGroup>()->alpha = 0.5f;
    AddCanvasImage(shadeNode, "veil", {60, -240, 0}, white, 200, 120, {0, 0, 0, 1});
    Text* count = AddCanvasText(canvas, "count", {0, 500, 0}, "0", 120, {1, 1, 1, 1});
    Node* blink = AddCanvasImage(canvas, "blink", {-300, -700, 0}, cell, 90, 90)->node();
    Node* extra = nullptr;

    SurfacePtr partSurface(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32));
    SurfacePtr wholeSurface(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32));
    ASSERT_TRUE(partSurface && wholeSurface);
    SDL_Renderer* partTarget = SDL_CreateSoftwareRenderer(partSurface.get());
    SDL_Renderer* wholeTarget = SDL_CreateSoftwareRenderer(wholeSurface.get());
    ASSERT_TRUE(partTarget && wholeTarget);
    int inPart = 0, frames = 0;
    {
        Renderer part(partTarget, kContent), whole(wholeTarget, kContent);
        part.skipUnchanged = part.keepScaled = part.drawInPart = true;
        whole.keepScaled = true; // the window's software path, drawing every frame whole
        for (int i = 0; i < 48; ++i) {
            // One thing changes a frame, so that each part drawn is small.
            const float t = static_cast<float>(i / 6 + 1);
            switch (i % 6) {
            case 0:
                play->node()->localScale = Vec3::One() * (1 + 0.05f * std::sin(t * 1.3f));
                break;
            case 1:
                turning->localEulerAngles.z = 17 * t;
                break;
            case 2:
                sliding->localPosition.x = 2.2f + 0.17f * t; // over the right edge and off it
                break;
            case 3:
                count->text = std::to_string(i * 37);
                break;
            case 4:
                blink->SetActive(!blink->activeSelf());
                break;
            default:
                if (!extra) {
                    extra = AddCanvasImage(canvas, "extra", {250, -600, 0}, cell, 120, 120)->node();
                } else {
                    extra->localPosition.y += 35;
                }
                break;
            }
            world.Step(1.0f / 60);
            const bool drew = part.Draw(world);
            SDL_RenderFlush(partTarget);
            ASSERT_TRUE(whole.Draw(world));
            SDL_RenderFlush(wholeTarget);
            SDL_Rect changed{};
            if (drew && part.lastDrawnPart(changed)) {
                ++inPart;
                EXPECT_LE(changed.w * changed.h * 4, kW * kH) << "frame " << i;
            }
            frames += drew;
            int off = 0;
            for (int y = 0; y < kH; ++y) {
                const auto* a =
                    static_cast<const Uint8*>(partSurface->pixels) + y * partSurface->pitch;
                const auto* b =
                    static_cast<const Uint8*>(wholeSurface->pixels) + y * wholeSurface->pitch;
                for (int x = 0; x < kW * 4; ++x) {
                    off += a[x] != b[x];
                }
            }
            ASSERT_EQ(off, 0) << "frame " << i << " differs from the whole frame";
        }
    }
    SDL_DestroyRenderer(partTarget);
    SDL_DestroyRenderer(wholeTarget);
    EXPECT_EQ(frames, 48) << "every frame here changes something";
    EXPECT_EQ(inPart, 47) << "all but the first drawn in part";
}

} // namespace
} // namespace kb
