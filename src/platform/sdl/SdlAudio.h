#pragma once
#include "platform/Audio.h"

#include <map>
#include <string>

struct Mix_Chunk;

namespace kb {

// Sound through SDL_mixer: each one-shot takes a free channel, so plays overlap. Handed to the
// world as the services' audio output; closed, it drops every play. With no sound device (servers,
// CI) it falls back to SDL's dummy driver: everything behaves the same and nothing is heard.
class SdlAudio : public AudioOutput {
  public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Clips are read on first play from soundsDir/NAME.wav. False only when not even the dummy
    // driver can be opened.
    bool Open(const std::string& soundsDir, std::string& error);
    void Close();
    bool isOpen() const { return open_; }
    // The audio driver in use ("dummy" when there is no device).
    std::string driver() const;

    // Plays the clip once at volume 0..1 on a free channel: the channel, or -1 when the clip
    // cannot be read or every channel is busy (the play is dropped, not queued).
    int Play(const std::string& clipName, float volume);
    void Play(const AudioClip& clip, float volume) override { Play(clip.file(), volume); }
    int playingChannels() const;
    int channelVolume(int channel) const;

    static constexpr int kChannels = 16;

  private:
    Mix_Chunk* Clip(const std::string& name);
    bool TryOpen();

    bool open_ = false;
    bool subsystem_ = false;
    void* alsa_ = nullptr;
    std::string dir_;
    std::map<std::string, Mix_Chunk*> clips_;
};

} // namespace kb
