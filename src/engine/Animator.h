#pragma once
#include "engine/Behaviour.h"
#include "engine/ParticleEmitter.h"

#include <functional>
#include <map>
#include <string>

namespace kb {

// A state machine driven by integer parameters. What a state looks like on screen is content:
// a controller function, called every frame with the time spent in the current state, moves
// the node's parts accordingly.
class Animator : public Behaviour {
  public:
    using Controller = std::function<void(Animator&, float secondsInState)>;

    void SetInteger(const std::string& name, int value);
    int GetInteger(const std::string& name) const;
    void Play(const std::string& state);
    const std::string& state() const { return state_; }
    float secondsInState() const { return secondsInState_; }

    Controller controller;
    // Chooses the state when a parameter changes; by default the state follows nothing.
    std::function<void(Animator&, const std::string& param, int value)> onParameter;

    void Update() override;

  private:
    std::map<std::string, int> ints_;
    std::string state_;
    float secondsInState_ = 0;
};

// Plays one clip on its node: a function of the time since Play, applied every frame until the
// clip's length has passed, then once more at its end.
class AnimationPlayer : public Behaviour {
  public:
    struct Clip {
        float length = 0;
        std::function<void(Node&, float t)> apply;
    };
    Clip clip;
    void Play();
    bool isPlaying() const { return playing_; }
    void Update() override;

  private:
    bool playing_ = false;
    float t_ = 0;
};

} // namespace kb
