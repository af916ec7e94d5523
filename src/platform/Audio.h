#pragma once
#include "platform/Node.h"

#include <deque>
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
    // Clip names played since the previous call, in order (the latest 1024 at most).
    std::vector<std::string> TakePlayed();

  private:
    std::deque<std::string> played_;
};

} // namespace kb
