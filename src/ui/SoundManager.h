#pragma once
#include "board/GlobalValuables.h"
#include "engine/Audio.h"
#include "engine/Behaviour.h"

#include <array>
#include <functional>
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
    // Clips by name; written only by Awake, which finds the game's cues in it at the same time.
    std::unordered_map<std::string, AudioClip> clipDict;
    // The clip of each of the game's cues (GlobalValuables::cueNames), or none: a cue played a
    // few times a drop is not looked up by its name each time.
    std::array<const AudioClip*, GlobalValuables::kCueCount> cueClips{};

    // Told of each cue (its place in GlobalValuables::cueNames) as it is heard: the page's
    // vibrations follow the sound, so they stop when sound is off.
    std::function<void(int)> onCueHeard;

    bool isMute() const { return mute; }
    void SetIsMute(bool value);

    void Awake() override;
    void PlayOneShot(const std::string& clipName);
    void PlayBgMusic(const std::string& clipName);
    void Mute() { SetIsMute(true); }
    void TurnOn() { SetIsMute(false); }
};

} // namespace kb
