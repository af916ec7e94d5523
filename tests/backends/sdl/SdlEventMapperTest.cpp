// The window's event translation: one pointer stream out of SDL's doubled touch and mouse
// events, the back key, and the app pause from minimising, hiding and the background (not from
// focus).
#include "backends/sdl/EventMapper.h"
#include "engine/World.h"
#include "support/Hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kb {
namespace {

SDL_Event MouseButton(Uint32 type, int x, int y, Uint32 which = 0, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.which = which;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event Window(Uint8 event, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

SDL_Event Key(SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event Plain(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

const char* PhaseName(TouchPhase p) {
    switch (p) {
    case TouchPhase::Began:
        return "began";
    case TouchPhase::Moved:
        return "moved";
    case TouchPhase::Stationary:
        return "still";
    case TouchPhase::Ended:
        return "ended";
    case TouchPhase::Canceled:
        return "canceled";
    }
    return "?";
}

struct MapperFixture : ::testing::Test {
    World world;
    EventMapper mapper;
    void SetUp() override { mapper.SetWindowSize(540, 960); }

    void Feed(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& e : events) {
            mapper.Handle(e, world);
        }
    }
    // The touch the game sees in each of the next n frames, as "phase x y" or "-".
    std::vector<std::string> Frames(int n) {
        std::vector<std::string> seen;
        for (int i = 0; i < n; ++i) {
            world.Step(1.0f / 60);
            if (world.input.touchCount() == 0) {
                seen.push_back("-");
                continue;
            }
            const Touch t = world.input.GetTouch(0);
            seen.push_back(std::string(PhaseName(t.phase)) + " " +
                           std::to_string(static_cast<int>(t.position.x)) + " " +
                           std::to_string(static_cast<int>(t.position.y)));
        }
        return seen;
    }
};

TEST_F(MapperFixture, TouchCountsOnceThoughSdlAlsoReportsItAsAMouse) {
    // What SDL delivers for one tap-and-drag on a touch screen: the mouse event it synthesises
    // from each finger event comes first. Here the synthesised ones are a few pixels off, so
    // the positions tell which stream the touch was taken from.
    Feed({MouseButton(SDL_MOUSEBUTTONDOWN, 273, 243, SDL_TOUCH_MOUSEID),
          Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f)});
    Feed({MouseMotion(327, 483, SDL_TOUCH_MOUSEID), Finger(SDL_FINGERMOTION, 7, 0.6f, 0.5f)});
    Feed({MouseButton(SDL_MOUSEBUTTONUP, 327, 483, SDL_TOUCH_MOUSEID),
          Finger(SDL_FINGERUP, 7, 0.6f, 0.5f)});
    EXPECT_EQ(Frames(4),
              (std::vector<std::string>{"began 270 240", "moved 324 480", "ended 324 480", "-"}));
}

TEST_F(MapperFixture, MouseDrivesTheTouchAndFingerEventsMadeFromTheMouseAreDropped) {
    Feed({MouseMotion(10, 10)}); // hovering is no touch
    Feed({MouseButton(SDL_MOUSEBUTTONDOWN, 100, 200),
          Finger(SDL_FINGERDOWN, 0, 0.1f, 0.1f, SDL_MOUSE_TOUCHID)});
    Feed({MouseMotion(110, 220), Finger(SDL_FINGERMOTION, 0, 0.9f, 0.9f, SDL_MOUSE_TOUCHID)});
    Feed({MouseButton(SDL_MOUSEBUTTONUP, 110, 220, 0, SDL_BUTTON_RIGHT)}); // not the left button
    Feed({MouseButton(SDL_MOUSEBUTTONUP, 120, 230),
          Finger(SDL_FINGERUP, 0, 0.9f, 0.9f, SDL_MOUSE_TOUCHID)});
    Feed({MouseMotion(300, 300)});
    EXPECT_EQ(Frames(4),
              (std::vector<std::string>{"began 100 200", "moved 110 220", "ended 120 230", "-"}));
}

TEST_F(MapperFixture, OnlyThePointerThatPressedFirstCounts) {
    Feed({Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f)});
    // A second finger, and a mouse click, while the first finger is down.
    Feed({Finger(SDL_FINGERDOWN, 2, 0.1f, 0.1f), Finger(SDL_FINGERMOTION, 2, 0.2f, 0.2f),
          MouseButton(SDL_MOUSEBUTTONDOWN, 5, 5), MouseMotion(6, 6),
          MouseButton(SDL_MOUSEBUTTONUP, 6, 6), Finger(SDL_FINGERUP, 2, 0.2f, 0.2f)});
    EXPECT_EQ(Frames(2), (std::vector<std::string>{"began 270 480", "still 270 480"}));
    Feed({Finger(SDL_FINGERUP, 1, 0.25f, 0.75f)});
    // Once the first finger lifted, another pointer may start a touch.
    Feed({MouseButton(SDL_MOUSEBUTTONDOWN, 40, 50)});
    EXPECT_EQ(Frames(2), (std::vector<std::string>{"ended 135 720", "began 40 50"}));
}

TEST_F(MapperFixture, ResizingRefitsTheCameraAndRescalesFingers) {
    Feed({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 1000)});
    // 9:16 inside a square window: full height, centred.
    EXPECT_FLOAT_EQ(world.camera.viewport.h, 1000);
    EXPECT_FLOAT_EQ(world.camera.viewport.w, 562.5f);
    EXPECT_FLOAT_EQ(world.camera.viewport.x, 218.75f);
    const Vec3 centre = world.camera.ScreenToWorldPoint({500, 500, 0});
    EXPECT_NEAR(centre.x, 0, 1e-4);
    EXPECT_NEAR(centre.y, 0, 1e-4);
    Feed({Finger(SDL_FINGERDOWN, 3, 0.5f, 0.1f)});
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"began 500 100"}));
}

TEST_F(MapperFixture, EscapeAndTheAndroidBackKeyAreTheBackKey) {
    struct Case {
        SDL_Event key;
        bool back;
    } cases[] = {{Key(SDLK_ESCAPE), true},
                 {Key(SDLK_AC_BACK), true},
                 {Key(SDLK_ESCAPE, true), false}, // held down: not pressed again
                 {Key(SDLK_BACKSPACE), false},
                 {Key(SDLK_SPACE), false}};
    for (const Case& c : cases) {
        Feed({c.key});
        world.Step(1.0f / 60);
        EXPECT_EQ(world.input.backKeyDown(), c.back) << c.key.key.keysym.sym;
        world.Step(1.0f / 60);
        EXPECT_FALSE(world.input.backKeyDown()) << "one frame only";
    }
}

TEST_F(MapperFixture, LeavingTheForegroundPausesAndCancelsAHeldTouch) {
    std::vector<std::string> journal;
    testkit::AddJournaled(world.CreateRoot("n"), "n", journal);
    world.Step(1.0f / 60);
    journal.clear();

    Feed({Finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f)});
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"began 270 480"}));
    Feed({Plain(SDL_APP_WILLENTERBACKGROUND)});
    EXPECT_TRUE(world.appPaused());
    EXPECT_FALSE(mapper.pointerOwned());
    // The finger's own lift arrives after the cancel and is not a second end.
    Feed({Finger(SDL_FINGERUP, 1, 0.5f, 0.5f)});
    EXPECT_EQ(Frames(2), (std::vector<std::string>{"canceled 270 480", "-"}));
    Feed({Plain(SDL_APP_DIDENTERFOREGROUND)});
    EXPECT_FALSE(world.appPaused());

    // Another window taking the keyboard is no move to the background: the game stays in front
    // of the player, so an alt-tab neither pauses it nor brings an ad on the way back.
    Feed({Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_FALSE(world.appPaused());
    // Minimised pauses, whatever the focus does meanwhile, until the window is restored.
    Feed({Window(SDL_WINDOWEVENT_MINIMIZED), Window(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_TRUE(world.appPaused());
    Feed({Window(SDL_WINDOWEVENT_RESTORED), Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_FALSE(world.appPaused());
    Feed({Window(SDL_WINDOWEVENT_FOCUS_GAINED)});
    EXPECT_FALSE(world.appPaused());
    // A browser tab sent to the background is a hidden window; a restore does not show it.
    Feed({Window(SDL_WINDOWEVENT_HIDDEN)});
    EXPECT_TRUE(world.appPaused());
    EXPECT_TRUE(mapper.minimized());
    Feed({Window(SDL_WINDOWEVENT_RESTORED)});
    EXPECT_TRUE(world.appPaused());
    Feed({Window(SDL_WINDOWEVENT_SHOWN)});
    EXPECT_FALSE(world.appPaused());
    // Termination saves the same way.
    Feed({Plain(SDL_APP_TERMINATING)});
    EXPECT_TRUE(world.appPaused());

    std::vector<std::string> pauses;
    for (const auto& line : journal) {
        if (line == "n paused" || line == "n resumed") {
            pauses.push_back(line);
        }
    }
    EXPECT_EQ(pauses, (std::vector<std::string>{"n paused", "n resumed", "n paused", "n resumed",
                                                "n paused", "n resumed", "n paused"}));
}

TEST_F(MapperFixture, QuitComesFromClosingTheWindowOrTheSystem) {
    EXPECT_EQ(mapper.Handle(Plain(SDL_QUIT), world), EventMapper::Outcome::Quit);
    EXPECT_EQ(mapper.Handle(Window(SDL_WINDOWEVENT_CLOSE), world), EventMapper::Outcome::Quit);
    EXPECT_EQ(mapper.Handle(Window(SDL_WINDOWEVENT_MOVED), world), EventMapper::Outcome::None);
    EXPECT_TRUE(EventMapper::IsBackgroundEvent(Plain(SDL_APP_WILLENTERBACKGROUND)));
    EXPECT_TRUE(EventMapper::IsBackgroundEvent(Plain(SDL_APP_DIDENTERFOREGROUND)));
    EXPECT_FALSE(EventMapper::IsBackgroundEvent(Window(SDL_WINDOWEVENT_FOCUS_LOST)));
    EXPECT_FALSE(EventMapper::IsBackgroundEvent(Plain(SDL_QUIT)));
}

} // namespace
} // namespace kb
