#include "platform/Audio.h"

#include "platform/World.h"

namespace kb {

void AudioSource::PlayOneShot(const AudioClip& clip) {
    if (mute) {
        return;
    }
    // Kept until someone takes them, but never without bound: past the limit the oldest go.
    constexpr std::size_t kKeptPlays = 1024;
    if (played_.size() >= kKeptPlays) {
        played_.pop_front();
    }
    played_.push_back(clip.name);
    node()->world().services().audio->Play(clip, volume);
}

std::vector<std::string> AudioSource::TakePlayed() {
    std::vector<std::string> out(played_.begin(), played_.end());
    played_.clear();
    return out;
}

} // namespace kb
