/*
 * Prepares the mute setting and clip tables in Awake, then plays sounds by name through one audio
 * source. Known cues take their clip from an array by index, while other names are looked up in
 * the map. SetIsMute keeps the flag, the source and the stored setting in step.
 */
#include "ui/SoundManager.h"

#include "board/GlobalValuables.h"
#include "engine/KeyValueStore.h"
#include "engine/World.h"

namespace kb {

void SoundManager::Awake() {
    KeyValueStore* store = node()->world().store;
    const std::string text = store ? store->GetString("mute", "False") : "False";
    // Any stored text but these two spellings mutes; the call also writes the setting back as
    // "True" or "False".
    SetIsMute(!(text == "False" || text == "false"));
    std::unordered_map<std::string, AudioClip> dict;
    for (const AudioClip& clip : audioClips) {
        // When two clips share a name, the later one wins.
        dict[clip.name] = clip;
    }
    // The map must be in its final place before the loop below, since cueClips points at its
    // elements; replacing or erasing them later would leave those pointers dangling.
    clipDict = std::move(dict);
    for (int i = 0; i < GlobalValuables::kCueCount; ++i) {
        const auto it = clipDict.find(GlobalValuables::cueNames[static_cast<std::size_t>(i)]);
        cueClips[static_cast<std::size_t>(i)] = it != clipDict.end() ? &it->second : nullptr;
    }
}

void SoundManager::SetIsMute(bool value) {
    mute = value;
    if (source) {
        source->mute = value;
    }
    if (KeyValueStore* store = node()->world().store) {
        store->SetString("mute", value ? "True" : "False");
    }
}

void SoundManager::PlayOneShot(const std::string& clipName) {
    if (mute) {
        return;
    }
    const int cue = GlobalValuables::CueOf(clipName);
    const AudioClip* clip = nullptr;
    if (cue >= 0) {
        clip = cueClips[static_cast<std::size_t>(cue)];
    } else if (const auto it = clipDict.find(clipName); it != clipDict.end()) {
        clip = &it->second;
    }
    // A missing clip or source ends here, so onCueHeard is not told of a cue that made no sound.
    if (!clip || !source) {
        return;
    }
    const bool quiet = cue >= 0 ? cue == GlobalValuables::kSelectblockCue
                                : clipName == GlobalValuables::selectblock;
    source->volume = quiet ? 0.4f : 0.7f;
    if (cue >= 0) {
        // The cue's clip has the cue's name, and the cue's string lives as long as the game.
        source->PlayOneShot(*clip, clipName);
        if (onCueHeard) {
            onCueHeard(cue);
        }
    } else {
        source->PlayOneShot(*clip);
    }
}

void SoundManager::PlayBgMusic(const std::string& clipName) {
    // Kept for the interface; the game has no background music.
    (void)clipDict.count(clipName);
}

} // namespace kb
