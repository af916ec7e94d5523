#pragma once
#include "app/FirstScene.h"
#include "app/GameplayScene.h"
#include "app/Options.h"
#include "backends/sdl/SdlPictureDecoder.h"
#include "engine/Clock.h"
#include "engine/Device.h"
#include "engine/EngineServices.h"
#include "engine/Http.h"
#include "engine/KeyValueStore.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "local/LocalAds.h"
#include "local/LocalBackend.h"
#include "local/WorkerQueue.h"
#include "pieces/BlockData.h"

#include <memory>
#include <string>

namespace kb {

// Folder of the game's content (catalogue, sprites, sounds, fonts).
std::string ContentDir();

// The analytics' own SQLite file in the data folder, beside the store: the store keeps a write
// transaction open between its flushes, which would hold every analytics write back.
std::string AnalyticsDatabasePath(const std::string& dataFolder);

// One run of the game on one data folder: the store, the engine's services, the world and the
// gameplay scene. Ending a run without saving and starting another is what a relaunch after a
// kill looks like.
class App {
  public:
    explicit App(const Options& options);
    ~App();

    // The services the world is given at Start. The app fills in the store, the build settings
    // (read once, here), the clock, the picture decoder (SDL_image), a device that only records
    // the addresses it is asked to open, in the language of --lang (English without it), and for
    // each run the backend's bounded libcurl client for the game's own requests (a client with
    // no network where the backend has none). A window puts its own device and audio here before
    // Start; a test its doubles.
    EngineServices& services() { return services_; }

    // Opens the store; false (and a message in error) when it cannot be had.
    bool OpenStore(std::string& error);
    // Starts the game on the open store where a phone starts it: the first scene (service host
    // and loading screen) is built, and the gameplay scene is registered for it to load. Its
    // first frame runs with the next Step.
    bool Start(std::string& error);
    // Ends the run as if the process were killed: nothing more is written.
    void Kill();
    // Ends the run the way closing the app does: the record is saved and the store flushed.
    void Close();

    bool started() const { return world_ != nullptr; }
    World& world() { return *world_; }
    // The gameplay scene's parts; all empty until the loading screen has had it built.
    GameplayScene& scene() { return scene_; }
    FirstScene& firstScene() { return first_; }
    // The backend services on this machine; none before Start.
    LocalBackend* backend() { return backend_.get(); }
    // Answers held back in game time from the next start on (scripted sessions); none: as they
    // come.
    void SetAnswerDelay(AnswerDelay* delay) { answerDelay_ = delay; }
    // The two local test ad networks; their settings live as long as the app, across runs.
    LocalAdNetworks& ads() { return ads_; }
    // What the backend is built from: the build settings with the command line over them.
    LocalBackendConfig BackendConfig() const;
    KeyValueStore* store() { return store_.get(); }
    // Told of each sound cue the gameplay scene's sound player plays (none: nobody).
    void SetCueListener(std::function<void(int)> listener) { cueListener_ = std::move(listener); }
    // The run's saved record keeper; none before Start.
    DataLoader* records() { return records_.get(); }
    // Blocks until the pictures being decoded have been handed to the world's queue (a scripted
    // session's frames wait for them as for the backend's answers).
    void WaitForPictures();
    const BlockData& catalogue() const { return *catalogue_; }

    // Loads the catalogue once (also used by simulate).
    static std::unique_ptr<BlockData> LoadCatalogue(const std::string& path, std::string& error);
    // The catalogue loaded elsewhere (the window loads it on a thread while its renderer is
    // made); Start loads it itself when none was given.
    void SetCatalogue(std::unique_ptr<BlockData> catalogue) { catalogue_ = std::move(catalogue); }

  private:
    Options options_;
    AnswerDelay* answerDelay_ = nullptr;
    Settings settings_;
    SystemClock clock_;
    NullHttpClient http_;
    NullDevice device_;
    SdlPictureDecoder pictures_;
    LocalAdNetworks ads_;
    EngineServices services_;
    std::unique_ptr<KeyValueStore> store_;
    std::unique_ptr<BlockData> catalogue_;
    // A page's long polls to the push server: a client of their own, whose total time-out
    // outlasts the server's wait (none on this machine, where a worker thread asks).
    std::unique_ptr<HttpClient> pushHttp_;
    std::unique_ptr<LocalBackend> backend_;
    std::unique_ptr<World> world_;
    // The run's saved record: loaded by the service host, saved by the gameplay scene's game.
    std::unique_ptr<DataLoader> records_;
    std::function<void(int)> cueListener_;
#ifndef __EMSCRIPTEN__
    // Decodes downloaded pictures; stopped before the world it answers goes.
    std::unique_ptr<WorkerQueue> pictureWorker_;
#endif
    GameplayScene scene_;
    FirstScene first_;
};

// The local test ad networks' defaults from the build settings.
void ConfigureAds(const Settings& settings, LocalAdNetworks& ads);

} // namespace kb
