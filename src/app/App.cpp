#include "app/App.h"

#include "backends/sdl/DataFolder.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"
#ifdef __EMSCRIPTEN__
#include "backends/web/BrowserStorage.h"
#include "backends/web/FetchHttpClient.h"
#endif
#include "services/KelvCrossPromotion.h"
#include "services/KelvGame.h"
#include "ui/SoundManager.h"

#include <cstdlib>
#include <filesystem>

namespace kb {

std::string AnalyticsDatabasePath(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / "analytics.sqlite3").string();
}

std::string ContentDir() {
    // A variable that is set but empty counts as not set, so the folder compiled in is used.
    if (const char* env = std::getenv("KELVBLOCKS_CONTENT"); env && *env) {
        return env;
    }
    return KB_CONTENT_DIR;
}

void ConfigureAds(const Settings& settings, LocalAdNetworks& ads) {
    LocalAdNetworkConfig& primary = ads.Config(AdNetworkId::Primary);
    primary.startSeconds = settings.primaryAdsStartSeconds;
    primary.loadSeconds = settings.primaryAdsLoadSeconds;
    primary.bannerFill = settings.primaryAdsBannerFill;
    primary.interstitialFill = settings.primaryAdsInterstitialFill;
    LocalAdNetworkConfig& second = ads.Config(AdNetworkId::Second);
    second.startSeconds = settings.secondAdsStartSeconds;
    second.loadSeconds = settings.secondAdsLoadSeconds;
    second.bannerFill = settings.secondAdsBannerFill;
    second.interstitialFill = settings.secondAdsInterstitialFill;
    ads.clickUrl = settings.adClickUrl;
    ads.secondBannerPlacement = settings.secondAdsBannerPlacement;
    ads.secondInterstitialPlacement = settings.secondAdsInterstitialPlacement;
}

App::App(const Options& options)
    : options_(options),
      settings_(Settings::Load(ContentDir() + "/settings.json", options.settings)),
      device_(options.lang.empty() ? "English" : options.lang) {
    services_.settings = &settings_;
    services_.clock = &clock_;
    services_.http = &http_;
    services_.device = &device_;
    services_.pictures = &pictures_;
    ConfigureAds(settings_, ads_);
    services_.ads = ads_.networks();
    if (options_.seed) {
        Random::Seed(*options_.seed);
    }
}

// Saves nothing: a run whose progress should be kept needs Close first. After Close the second
// Kill finds the pointers already null.
App::~App() {
    Kill();
}

std::unique_ptr<BlockData> App::LoadCatalogue(const std::string& path, std::string& error) {
    auto data = BlockData::Load(path, error);
    if (!data) {
        return nullptr;
    }
    return std::make_unique<BlockData>(std::move(*data));
}

bool App::OpenStore(std::string& error) {
    // A second call keeps the open store, so a caller can open it early, hook into it and then
    // call Start.
    if (store_) {
        return true;
    }
    std::string folder = options_.dataDir.empty() ? UserDataFolder() : options_.dataDir;
    if (folder.empty()) {
        Log::Write("no folder for the saved game could be found (pass --data-dir DIR); playing on "
                   "without saving");
        store_ = KeyValueStore::OpenInMemory();
        return true;
    }
    // A damaged or unwritable store is set aside inside Open; only another running game on the
    // same folder keeps this one from starting.
    store_ = KeyValueStore::Open(folder, &error);
    return store_ != nullptr;
}

bool App::Start(std::string& error) {
    if (!OpenStore(error)) {
        return false;
    }
    if (!catalogue_) {
        catalogue_ = LoadCatalogue(ContentDir() + "/catalogue.json", error);
        if (!catalogue_) {
            return false;
        }
    }
    services_.store = store_.get();
#ifdef __EMSCRIPTEN__
    if (!pushHttp_) {
        pushHttp_ = std::make_unique<FetchHttpClient>(HttpLimits{5000, 40000, 1 << 20});
    }
#endif
    backend_ = std::make_unique<LocalBackend>(BackendConfig(), *services_.clock);
    services_.backend = backend_->services();
    if (services_.http == &http_ && backend_->downloads()) {
        services_.http = backend_->downloads();
    }
#ifndef __EMSCRIPTEN__
    pictureWorker_ = std::make_unique<WorkerQueue>();
    services_.background = [worker = pictureWorker_.get()](std::function<void()> job) {
        worker->Push(std::move(job));
    };
#endif
    world_ = std::make_unique<World>(services_);
    records_ = std::make_unique<DataLoader>(store_.get(), world_.get());
    ads_.Attach(*world_);
    // The service host loads the saved record once the backend has answered.
    world_->RegisterScene("Gameplay", [this](World& w) {
        scene_ = BuildGameplayScene(w, *catalogue_, records_.get(),
                                    first_.host ? first_.host->services() : ServiceUnits{});
        scene_.sound->onCueHeard = cueListener_;
        return scene_.root;
    });
    first_ = BuildFirstScene(*world_, records_.get());
    return true;
}

void App::WaitForPictures() {
#ifndef __EMSCRIPTEN__
    if (pictureWorker_) {
        // Past its time budget a decode has ended one way or the other.
        pictureWorker_->WaitIdle(
            std::chrono::milliseconds(KelvCrossPromotion::kPictureLimits.budgetMs + 1000));
    }
#endif
}

LocalBackendConfig App::BackendConfig() const {
    LocalBackendConfig c;
    const Settings& settings = services_.settings ? *services_.settings : settings_;
    auto expand = [](std::string url) {
        // The build's settings name files in the content folder wherever it lies.
        const std::string mark = "{content}";
        if (auto at = url.find(mark); at != std::string::npos) {
            url.replace(at, mark.size(), ContentDir());
        }
        return url;
    };
    c.switchedOff = !options_.backendAvailable;
    const std::string& server = options_.server;
    c.remoteConfigUrl = !options_.remoteConfig.empty() ? options_.remoteConfig
                        : !server.empty()              ? server + "/remote-config.json"
                                                       : expand(settings.remoteConfigUrl);
    c.storageBaseUrl = !options_.storageBase.empty() ? options_.storageBase
                       : !server.empty()             ? server + "/storage/"
                                                     : expand(settings.storageBaseUrl);
    c.collectorUrl = !server.empty() ? server + "/collect" : settings.analyticsCollectorUrl;
    c.pushUrl = !server.empty() ? server + "/push" : settings.pushUrl;
    c.collectorRetrySeconds = settings.analyticsRetrySeconds;
    c.answerDelay = answerDelay_;
    c.limits.connectTimeoutMs = static_cast<long>(1000 * settings.httpConnectTimeoutSeconds);
    c.limits.totalTimeoutMs = static_cast<long>(1000 * settings.httpTotalTimeoutSeconds);
    if (store_ && store_->path() != ":memory:") {
        const std::string folder = std::filesystem::path(store_->path()).parent_path().string();
        c.analyticsDatabase = AnalyticsDatabasePath(folder);
        c.messagingFolder = folder;
        if (std::string error; !LoadOrMakeInstallId(folder, c.installId, error)) {
            // The server then counts this run's events under an id of their own.
            Log::Write("analytics: " + error);
        }
    }
#ifdef __EMSCRIPTEN__
    // A page asks through the browser's fetch (the services' HTTP client). It has no threads,
    // so its analytics are written and posted on the main thread, and their file on the
    // page's IndexedDB folder is copied back after each change, like the store.
    c.http = services_.http;
    c.analyticsOnMainThread = true;
    c.analyticsCommitted = [] { SyncBrowserStorage(); };
    // No push messages through the folder: they are looked for by a worker thread. The push
    // server's long poll goes through the page's fetch instead, stepped with the frames.
    c.messaging = false;
    c.pushHttp = pushHttp_.get();
#endif
    return c;
}

void App::Kill() {
    // The backend's workers stop first, so nothing they answer reaches a world that is gone.
    if (backend_ && services_.http == backend_->downloads()) {
        services_.http = &http_;
    }
    backend_.reset();
#ifndef __EMSCRIPTEN__
    // A picture being decoded is finished and posted to the world still here, or dropped.
    pictureWorker_.reset();
    services_.background = {};
#endif
    world_.reset();
    records_.reset();
    ads_.Detach();
    first_ = {};
    scene_ = {};
    services_.store = nullptr;
    services_.backend = {};
    store_.reset(); // writes that were not flushed are dropped, and the folder is free again
}

void App::Close() {
    if (world_) {
        records_->SaveData();
    }
    if (store_) {
        store_->Flush();
    }
    Kill();
}

} // namespace kb
