#pragma once
#include "engine/sdk/AdNetworks.h"
#include "engine/sdk/BackendServices.h"

#include <functional>
#include <string>

namespace kb {

class AudioOutput;
class Clock;
class Device;
class HttpClient;
class KeyValueStore;
class PictureDecoder;
struct Settings;

// Everything the game reaches outside itself, handed to the world by the app in one table.
// The table does not own what it points to. An entry left empty when the world is made is
// filled with the world's own null form (no network, no browser, no sound, a clock at 0, no
// settings), so a test or a bot builds a world with only the services it looks at. The store
// alone may stay empty: then nothing persists.
struct EngineServices {
    KeyValueStore* store = nullptr;
    HttpClient* http = nullptr;
    Device* device = nullptr;
    Clock* clock = nullptr;
    const Settings* settings = nullptr;
    AudioOutput* audio = nullptr;
    // Decodes pictures that come from outside (downloaded); empty: every picture is refused.
    PictureDecoder* pictures = nullptr;
    // Runs a job off the main thread (pictures are decoded there); empty: a program without
    // threads, which runs it in the frame.
    std::function<void(std::function<void()>)> background;
    // The backend-services SDK (dependency check, remote configuration, analytics, …); each
    // entry left empty is the null backend's.
    sdk::BackendServices backend;
    // The two advertising networks; each left empty never starts and never fills.
    sdk::AdNetworks ads;
    // The engine's log; empty: Log::Write, the process's log.
    std::function<void(const std::string&)> log;
};

} // namespace kb
