#pragma once
#include "engine/Math.h"

#include <deque>
#include <optional>

namespace kb {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// Screen pixels, origin at the top left of the window.
struct Touch {
    int fingerId = 0;
    Vec3 position;
    TouchPhase phase = TouchPhase::Began;
};

// Turns the backend's pointer events into one touch per frame with the phases a player's finger
// goes through. Only the first finger counts. Events are consumed one phase change per frame so
// that a press and release within one frame still show as Began then Ended.
class Input {
  public:
    void PointerDown(float x, float y);
    void PointerMove(float x, float y);
    void PointerUp(float x, float y);
    void PointerCancel();
    void BackKey() { backPending_ = true; }

    // Called by the world at the start of every frame.
    void BeginFrame();

    int touchCount() const { return current_ ? 1 : 0; }
    Touch GetTouch(int) const { return *current_; }
    bool backKeyDown() const { return backDown_; }
    // The back key of this frame goes to one taker: whatever is on top (a full-screen ad) takes
    // it before the game reads it.
    bool TakeBackKey() {
        const bool down = backDown_;
        backDown_ = false;
        return down;
    }
    bool fingerDown() const { return down_; }

  private:
    enum class Kind { Down, Move, Up, Cancel };
    struct Event {
        Kind kind;
        Vec3 pos;
    };
    std::deque<Event> events_;
    std::optional<Touch> current_;
    bool down_ = false;
    Vec3 lastPos_;
    bool backPending_ = false;
    bool backDown_ = false;
};

// Orthographic camera: a view 2 × orthographicSize units tall centred on its position, shown in
// a viewport rectangle of the screen (pixels, origin top left).
class Camera {
  public:
    float orthographicSize = 5;
    Vec3 position{0, 0, -10};
    struct Rect {
        float x = 0, y = 0, w = 1080, h = 1920;
    } viewport;
    float screenWidth = 1080, screenHeight = 1920;

    float pixelsPerUnit() const { return viewport.h / (2 * orthographicSize); }
    Vec3 ScreenToWorldPoint(const Vec3& screen) const;
    Vec3 WorldToScreenPoint(const Vec3& world) const;
    // Largest 9:16 viewport centred in a window of this size.
    void FitPortrait(float windowW, float windowH, float aspect = 9.0f / 16.0f);
};

} // namespace kb
