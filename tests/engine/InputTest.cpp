/*
 * Plays scripted pointer events into an Input and checks the one touch that each frame shows. A
 * case lists its frames: a frame's events are fed first, then BeginFrame settles what that frame
 * reports, so a frame with no events can still show a change left waiting by an earlier one. The
 * back key is tested in the same order, pressed before BeginFrame and read after it. Each case
 * starts from a fresh Input.
 */
#include "engine/Input.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kb {
namespace {

enum class Ev { Down, Move, Up, Cancel };
// A Cancel has no position of its own: x and y stay 0 and Feed does not pass them on.
struct Event {
    Ev kind;
    float x = 0, y = 0;
};
struct Seen {
    TouchPhase phase;
    float x, y;
};
// The events that arrive before a frame and the touch that frame shows (none: no touch).
struct Frame {
    std::vector<Event> events;
    // When empty, the frame must report a touch count of 0.
    std::optional<Seen> touch;
};

void Feed(Input& input, const Event& e) {
    switch (e.kind) {
    case Ev::Down:
        input.PointerDown(e.x, e.y);
        break;
    case Ev::Move:
        input.PointerMove(e.x, e.y);
        break;
    case Ev::Up:
        input.PointerUp(e.x, e.y);
        break;
    case Ev::Cancel:
        input.PointerCancel();
        break;
    }
}

// Gives the phase as a word so that a failed comparison prints "Moved" and not a number.
const char* Name(TouchPhase p) {
    switch (p) {
    case TouchPhase::Began:
        return "Began";
    case TouchPhase::Moved:
        return "Moved";
    case TouchPhase::Stationary:
        return "Stationary";
    case TouchPhase::Ended:
        return "Ended";
    case TouchPhase::Canceled:
        return "Canceled";
    }
    return "?";
}

// Changes that cannot share a frame wait for later ones. Two taps fed at once take four frames to
// show, Began and Ended at (1,1), then Began and Ended at (2,2), and the fifth has no touch. Moves
// within a frame merge into the last: (15,25) then (30,40) gives one Moved at (30,40).
TEST(InputPhases, PointerEventsBecomeOnePhasePerFrame) {
    using P = TouchPhase;
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"press, hold, drag, release",
         {{{{Ev::Down, 10, 20}}, Seen{P::Began, 10, 20}},
          {{}, Seen{P::Stationary, 10, 20}},
          {{{Ev::Move, 15, 25}, {Ev::Move, 30, 40}}, Seen{P::Moved, 30, 40}},
          {{}, Seen{P::Stationary, 30, 40}},
          {{{Ev::Up, 31, 41}}, Seen{P::Ended, 31, 41}},
          {{}, std::nullopt}}},
        {"press and release within one frame",
         {{{{Ev::Down, 5, 5}, {Ev::Up, 6, 6}}, Seen{P::Began, 5, 5}},
          {{}, Seen{P::Ended, 6, 6}},
          {{}, std::nullopt}}},
        {"two taps within one frame",
         {{{{Ev::Down, 1, 1}, {Ev::Up, 1, 1}, {Ev::Down, 2, 2}, {Ev::Up, 2, 2}},
           Seen{P::Began, 1, 1}},
          {{}, Seen{P::Ended, 1, 1}},
          {{}, Seen{P::Began, 2, 2}},
          {{}, Seen{P::Ended, 2, 2}},
          {{}, std::nullopt}}},
        {"drag then release within one frame",
         {{{{Ev::Down, 0, 0}}, Seen{P::Began, 0, 0}},
          {{{Ev::Move, 4, 4}, {Ev::Up, 5, 5}}, Seen{P::Moved, 4, 4}},
          {{}, Seen{P::Ended, 5, 5}},
          {{}, std::nullopt}}},
        {"cancel keeps the last position",
         {{{{Ev::Down, 1, 2}}, Seen{P::Began, 1, 2}},
          {{{Ev::Move, 3, 4}, {Ev::Cancel}}, Seen{P::Moved, 3, 4}},
          {{}, Seen{P::Canceled, 3, 4}},
          {{{Ev::Up, 3, 4}}, std::nullopt}}},
        {"a second finger is ignored",
         {{{{Ev::Down, 1, 1}}, Seen{P::Began, 1, 1}},
          {{{Ev::Down, 9, 9}}, Seen{P::Stationary, 1, 1}},
          {{{Ev::Up, 1, 1}}, Seen{P::Ended, 1, 1}},
          {{{Ev::Down, 9, 9}}, Seen{P::Began, 9, 9}}}},
        {"moves, releases and cancels without a press",
         {{{{Ev::Move, 5, 5}, {Ev::Up, 5, 5}, {Ev::Cancel}}, std::nullopt}, {{}, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Input input;
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            for (const Event& e : c.frames[f].events) {
                Feed(input, e);
            }
            input.BeginFrame();
            const auto& want = c.frames[f].touch;
            // Stops the test on a wrong count, before GetTouch(0) can ask for a touch that is not
            // there.
            ASSERT_EQ(input.touchCount(), want ? 1 : 0);
            if (want) {
                const Touch t = input.GetTouch(0);
                EXPECT_STREQ(Name(t.phase), Name(want->phase));
                EXPECT_EQ(t.position.x, want->x);
                EXPECT_EQ(t.position.y, want->y);
                EXPECT_EQ(t.fingerId, 0);
            }
        }
    }
}

// Presses between two frames merge: the two below show as one frame with the key down, and the
// frame after it reads false.
TEST(InputBackKey, IsDownForExactlyOneFrame) {
    Input input;
    input.BeginFrame();
    EXPECT_FALSE(input.backKeyDown());
    input.BackKey();
    input.BackKey();
    EXPECT_FALSE(input.backKeyDown()) << "seen from the next frame on";
    input.BeginFrame();
    EXPECT_TRUE(input.backKeyDown());
    input.BeginFrame();
    EXPECT_FALSE(input.backKeyDown());
    input.BackKey();
    input.BeginFrame();
    EXPECT_TRUE(input.backKeyDown());
}

} // namespace
} // namespace kb
