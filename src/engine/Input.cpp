/*
 * Queues pointer events as they arrive and plays them back as one touch state per frame, then maps
 * positions between screen pixels and world units. BeginFrame takes events until one changes the
 * touch and leaves the rest for later frames, so a Down, Move and Up queued together show as
 * Began, Moved and Ended over three frames.
 */
#include "engine/Input.h"

namespace kb {

void Input::PointerDown(float x, float y) {
    events_.push_back({Kind::Down, {x, y, 0}});
}

void Input::PointerMove(float x, float y) {
    // Moves between two phase changes only matter for their last position.
    if (!events_.empty() && events_.back().kind == Kind::Move) {
        events_.back().pos = {x, y, 0};
        return;
    }
    events_.push_back({Kind::Move, {x, y, 0}});
}

void Input::PointerUp(float x, float y) {
    events_.push_back({Kind::Up, {x, y, 0}});
}

void Input::PointerCancel() {
    events_.push_back({Kind::Cancel, {}});
}

void Input::BeginFrame() {
    backDown_ = backPending_;
    backPending_ = false;

    // A finished touch lasts one frame; kept longer, it would be reported again whenever no new
    // event follows.
    if (current_ &&
        (current_->phase == TouchPhase::Ended || current_->phase == TouchPhase::Canceled)) {
        current_.reset();
    }
    while (!events_.empty()) {
        const Event e = events_.front();
        events_.pop_front();
        switch (e.kind) {
        case Kind::Down:
            if (down_) {
                continue; // a second press while the finger is down is another finger
            }
            down_ = true;
            lastPos_ = e.pos;
            current_ = Touch{0, e.pos, TouchPhase::Began};
            return;
        case Kind::Move:
            if (!down_) {
                // A move without a press, such as a hovering mouse, uses up no frame: the loop
                // goes on to the next event.
                continue;
            }
            lastPos_ = e.pos;
            current_ = Touch{0, e.pos, TouchPhase::Moved};
            return;
        case Kind::Up:
            if (!down_) {
                continue;
            }
            down_ = false;
            lastPos_ = e.pos;
            current_ = Touch{0, e.pos, TouchPhase::Ended};
            return;
        case Kind::Cancel:
            if (!down_) {
                continue;
            }
            down_ = false;
            // A cancel brings no position of its own, so the last known one is reported.
            current_ = Touch{0, lastPos_, TouchPhase::Canceled};
            return;
        }
    }
    if (down_) {
        current_ = Touch{0, lastPos_, TouchPhase::Stationary};
    }
}

// Screen y grows downwards and world y upwards, hence the minus. With the default camera a unit is
// 1920 / 10 = 192 pixels, so the top edge (y = 0) maps to world y = 5.
Vec3 Camera::ScreenToWorldPoint(const Vec3& s) const {
    const float upp = 1.0f / pixelsPerUnit();
    return {position.x + (s.x - viewport.x - viewport.w / 2) * upp,
            position.y - (s.y - viewport.y - viewport.h / 2) * upp, position.z + s.z};
}

Vec3 Camera::WorldToScreenPoint(const Vec3& w) const {
    const float ppu = pixelsPerUnit();
    return {viewport.x + viewport.w / 2 + (w.x - position.x) * ppu,
            viewport.y + viewport.h / 2 - (w.y - position.y) * ppu, w.z - position.z};
}

void Camera::FitPortrait(float windowW, float windowH, float aspect) {
    screenWidth = windowW;
    screenHeight = windowH;
    float h = windowH;
    float w = h * aspect;
    // Full height is tried first: a 1920 by 1080 window gives a width of 607.5. In a 900 by 1920
    // window 1080 would not fit, so the width becomes 900 and the height 1600.
    if (w > windowW) {
        w = windowW;
        h = w / aspect;
    }
    viewport = {(windowW - w) / 2, (windowH - h) / 2, w, h};
}

} // namespace kb
