#pragma once
#include "engine/Node.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kb {

// A sound by asset name; the backend holds its samples.
struct AudioClip {
    AudioClip() = default;
    AudioClip(std::string n, std::string a = {}) : name(std::move(n)), asset(std::move(a)) {}
    std::string name;
    // The sound file it plays (content/sounds/ASSET.wav); empty: the file named as the clip.
    std::string asset;
    const std::string& file() const { return asset.empty() ? name : asset; }
};

// Where plays go: the speakers in a window, nowhere headless.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    virtual void Play(const AudioClip& clip, float volume) = 0;
};

class NullAudioOutput : public AudioOutput {
  public:
    void Play(const AudioClip&, float) override {}
};

// The one audio source: one-shot plays that overlap, a volume, a mute flag.
class AudioSource : public Component {
  public:
    bool mute = false;
    float volume = 1;

    void PlayOneShot(const AudioClip& clip);
    // The same for a clip whose name is also `lastingName`, a string that lives as long as the
    // program (a sound cue's): the record of plays points at it instead of copying the name.
    void PlayOneShot(const AudioClip& clip, const std::string& lastingName);
    // Clip names played since the previous call, in order (the latest kKeptPlays at most).
    std::vector<std::string> TakePlayed();

    // Kept until someone takes them, but never without bound: past the limit the oldest go.
    static constexpr std::size_t kKeptPlays = 1024;

  private:
    void Record(const AudioClip& clip, const std::string* lastingName);
    // A play's name: the lasting string it was played with, or else its own copy.
    struct Played {
        const std::string* lasting = nullptr;
        std::string copy;
        const std::string& name() const { return lasting ? *lasting : copy; }
    };
    // The untaken plays as a ring: filled from the front, then written over from the oldest
    // (oldest_). Its entries stay after a take, so a play writes into one it already has.
    std::vector<Played> played_;
    std::size_t oldest_ = 0;
    std::size_t count_ = 0;
};

} // namespace kb
