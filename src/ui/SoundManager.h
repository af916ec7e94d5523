#pragma once
#include "platform/Audio.h"
#include "platform/Behaviour.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace kb {

// Plays the game's sound cues by name and remembers across launches whether sound is muted.
class SoundManager : public Behaviour {
  public:
    bool mute = false;
    AudioSource* source = nullptr;
    std::vector<AudioClip> audioClips;
    // Looked up on every cue, a few times a drop: hashed rather than ordered.
    static inline std::unordered_map<std::string, AudioClip> clipDict;

    bool isMute() const { return mute; }
    void SetIsMute(bool value);

    void Awake() override;
    void PlayOneShot(const std::string& clipName);
    void PlayBgMusic(const std::string& clipName);
    void Mute() { SetIsMute(true); }
    void TurnOn() { SetIsMute(false); }
};

} // namespace kb
