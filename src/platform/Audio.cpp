#include "platform/Audio.h"

#include "platform/World.h"

namespace kb {

void AudioSource::PlayOneShot(const AudioClip& clip) {
    if (mute) {
        return;
    }
    played_.push_back(clip.name);
    node()->world().services().audio->Play(clip, volume);
}

std::vector<std::string> AudioSource::TakePlayed() {
    std::vector<std::string> out(played_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                 played_.end());
    taken_ = played_.size();
    return out;
}

} // namespace kb
