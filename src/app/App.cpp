#include "app/App.h"

#include "board/Cell.h"
#include "game/DataLoader.h"
#include "game/GameManager.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/sdl/DataFolder.h"
#include "ui/GameoverPopup.h"
#include "ui/SoundManager.h"
#include "ui/TopBar.h"
#include "ui/TopBarButtons.h"

#include <cstdlib>

namespace kb {

std::string ContentDir() {
    if (const char* env = std::getenv("KELVBLOCKS_CONTENT"); env && *env) {
        return env;
    }
    return KB_CONTENT_DIR;
}

void ResetGameClassState() {
    GameManager::ResetClassState();
    DataLoader::dataSave.reset();
    SoundManager::clipDict.clear();
    TopBar::ResetClassState();
    GameoverPopup::onShowIad.Clear();
    PauseButton::onPauseButton.Clear();
    HelpButton::onHelpButton.Clear();
    RankButton::onRankButton.Clear();
    ReplayButton::onReplayButton.Clear();
    SoundButton::onSoundButton.Clear();
    GridController::gain = 0;
    GridController::isMatched = false;
}

App::App(const Options& options)
    : options_(options), settings_(Settings::Load(ContentDir() + "/settings.json")),
      device_(options.lang.empty() ? "English" : options.lang) {
    services_.settings = &settings_;
    services_.clock = &clock_;
    services_.http = &http_;
    services_.device = &device_;
    if (options_.seed) {
        Random::Seed(*options_.seed);
    }
}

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
    if (store_) {
        return true;
    }
    std::string folder = options_.dataDir.empty() ? UserDataFolder() : options_.dataDir;
    if (folder.empty()) {
        error = "no folder for the saved game could be found; pass --data-dir DIR";
        return false;
    }
    store_ = KeyValueStore::Open(folder);
    if (!store_) {
        error = "cannot open the saved game in " + folder;
        return false;
    }
    return true;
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
    ResetGameClassState();
    services_.store = store_.get();
    world_ = std::make_unique<World>(services_);
    // The service host will load the record at start-up; until it exists the app does.
    DataLoader::LoadData();
    scene_ = BuildGameplayScene(*world_, *catalogue_);
    return true;
}

void App::Kill() {
    world_.reset();
    scene_ = {};
    ResetGameClassState();
    services_.store = nullptr;
    store_.reset(); // closing rolls back whatever was not flushed
}

void App::Close() {
    if (world_) {
        DataLoader::SaveData();
    }
    if (store_) {
        store_->Flush();
    }
    Kill();
}

} // namespace kb
