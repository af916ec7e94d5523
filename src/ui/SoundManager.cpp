#include "ui/SoundManager.h"

#include "board/GlobalValuables.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace kb {

void SoundManager::Awake() {
    KeyValueStore* store = node()->world().store;
    const std::string text = store ? store->GetString("mute", "False") : "False";
    SetIsMute(!(text == "False" || text == "false"));
    std::unordered_map<std::string, AudioClip> dict;
    for (const AudioClip& clip : audioClips) {
        dict[clip.name] = clip;
    }
    clipDict = std::move(dict);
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
    auto it = clipDict.find(clipName);
    if (it == clipDict.end() || !source) {
        return;
    }
    source->volume = clipName == GlobalValuables::selectblock ? 0.4f : 0.7f;
    source->PlayOneShot(it->second);
}

void SoundManager::PlayBgMusic(const std::string& clipName) {
    // Kept for the interface; the game has no background music.
    (void)clipDict.count(clipName);
}

} // namespace kb
