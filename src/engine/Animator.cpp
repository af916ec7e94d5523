/*
 * Advances state and clip clocks by frame time and passes the elapsed seconds to callbacks that do
 * the moving.
 */
#include "engine/Animator.h"

#include "engine/Time.h"

namespace kb {

void Animator::SetInteger(const std::string& name, int value) {
    // Stored first, so a handler calling GetInteger sees the new value.
    ints_[name] = value;
    if (onParameter) {
        onParameter(*this, name, value);
    }
}

int Animator::GetInteger(const std::string& name) const {
    auto it = ints_.find(name);
    return it == ints_.end() ? 0 : it->second;
}

void Animator::Play(const std::string& state) {
    state_ = state;
    // Replaying the current state also restarts it.
    secondsInState_ = 0;
    if (controller) {
        controller(*this, 0);
    }
}

void Animator::Update() {
    secondsInState_ += Time::deltaTime();
    if (controller) {
        controller(*this, secondsInState_);
    }
}

void AnimationPlayer::Play() {
    playing_ = true;
    t_ = 0;
    if (clip.apply) {
        clip.apply(*node(), 0);
    }
}

void AnimationPlayer::Update() {
    if (!playing_) {
        return;
    }
    t_ += Time::deltaTime();
    // With length 1, a step from 0.98 to 1.03 is cut to 1, so the clip ends exactly on its last
    // pose.
    if (t_ >= clip.length) {
        t_ = clip.length;
        playing_ = false;
    }
    if (clip.apply) {
        clip.apply(*node(), t_);
    }
}

} // namespace kb
