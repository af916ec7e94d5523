/*
 * Sends each unmuted play to the world's audio output and keeps its name in a ring until
 * TakePlayed empties it; both PlayOneShot overloads meet in Record.
 */
#include "engine/Audio.h"

#include "engine/World.h"

namespace kb {

void AudioSource::PlayOneShot(const AudioClip& clip) {
    Record(clip, nullptr);
}

void AudioSource::PlayOneShot(const AudioClip& clip, const std::string& lastingName) {
    Record(clip, &lastingName);
}

void AudioSource::Record(const AudioClip& clip, const std::string* lastingName) {
    if (mute) {
        return;
    }
    Played* p;
    // With 1024 plays kept, the next one overwrites slot 0 and oldest_ moves to 1, while count_
    // stays at 1024.
    if (count_ == kKeptPlays) {
        p = &played_[oldest_];
        oldest_ = (oldest_ + 1) % kKeptPlays;
    } else if (count_ < played_.size()) {
        p = &played_[count_++];
    } else {
        p = &played_.emplace_back();
        ++count_;
    }
    p->lasting = lastingName;
    if (!lastingName) {
        p->copy = clip.name;
    }
    node()->world().services().audio->Play(clip, volume);
}

std::vector<std::string> AudioSource::TakePlayed() {
    std::vector<std::string> out;
    out.reserve(count_);
    // Until the ring is full the oldest is at the front.
    for (std::size_t k = 0; k < count_; ++k) {
        out.push_back(played_[(oldest_ + k) % kKeptPlays].name());
    }
    // Record fills from slot count_ until the ring is full, so the oldest must be back at slot 0.
    oldest_ = 0;
    count_ = 0;
    return out;
}

} // namespace kb
