#pragma once
#include "engine/Audio.h"

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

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

    // Clips are read on first play from soundsDir/NAME.wav (or NAME.ogg). False only when not even
    // the dummy driver can be opened.
    bool Open(const std::string& soundsDir, std::string& error);
    // Opens on a thread of its own, so finding out that there is no sound device does not hold
    // up the first frame. Plays asked for meanwhile are kept (a few) and start once Poll, called
    // every frame, finds the device open; if it cannot be opened they are dropped with a log
    // line.
    void OpenInBackground(const std::string& soundsDir);
    // The opening starts later (with OpenInBackground); plays asked for until then are kept as
    // they are while opening. The window waits until its first frame is shown: opening loads
    // the sound library, which would hold up the rest of the start.
    void OpenLater() { later_ = true; }
    void Poll();
    bool opening() const { return opener_.joinable(); }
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
    // SDL's dummy driver, when there is no device; false with the reason in error.
    bool OpenDummy(std::string& error);
    void Adopt();
    void FinishOpening();

    bool open_ = false;
    bool later_ = false;
    bool subsystem_ = false;
    std::thread opener_;
    std::atomic<bool> opened_{false};
    bool openOk_ = false;
    struct Pending {
        std::string clip;
        float volume;
    };
    std::vector<Pending> pending_;
    static constexpr std::size_t kPendingPlays = 8;
    void* alsa_ = nullptr;
    std::string dir_;
    std::map<std::string, Mix_Chunk*> clips_;
};

} // namespace kb
