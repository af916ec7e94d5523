#pragma once
// A world with the local backend on a temporary data folder and a service host holding the
// remote configuration (and whatever units a test adds), stepped frame by frame.
#include "backends/headless/HeadlessBackend.h"
#include "engine/Clock.h"
#include "engine/EngineServices.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "local/LocalBackend.h"
#include "services/KelvGame.h"
#include "services/KelvRemoteConfig.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace kb::test {

class ServicesFixture : public ::testing::Test {
  public:
    void SetUp() override {
        temp_.emplace("kbsvc");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        Log::SetEcho(false);
        Log::Clear();
        store_ = KeyValueStore::Open(dir_);
    }
    void TearDown() override {
        backend_.reset();
        world_.reset();
        records_.reset();
        store_.reset();
        temp_.reset();
    }

    // The world, with the backend built from `config` (its analytics file in the data folder).
    World& Make(LocalBackendConfig config) {
        config.analyticsDatabase = dir_ + "/analytics.sqlite3";
        backend_ = std::make_unique<LocalBackend>(config, clock_);
        EngineServices s;
        s.store = store_.get();
        s.clock = &clock_;
        s.backend = backend_->services();
        world_ = std::make_unique<World>(s);
        records_ = std::make_unique<DataLoader>(store_.get(), world_.get());
        return *world_;
    }
    // A host with the remote configuration as its one unit (more may be added before a frame).
    KelvGame* Host() {
        Node* n = world_->CreateRoot("KelvGame");
        host_ = n->AddComponent<KelvGame>();
        remote_ = n->AddComponent<KelvRemoteConfig>();
        host_->Adopt({.remote = remote_});
        host_->records = remote_->records = records_.get();
        return host_;
    }
    // Frames until the condition holds, letting real time pass for answers from other threads.
    bool FramesUntil(const std::function<bool()>& done, double realSeconds = 5) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int>(realSeconds * 1000));
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            HeadlessBackend::RunFrames(*world_, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static int CountLines(const std::string& prefix) {
        int n = 0;
        for (const auto& l : Log::Lines()) {
            n += l.rfind(prefix, 0) == 0;
        }
        return n;
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    FixedClock clock_{1'780'000'000};
    std::unique_ptr<KeyValueStore> store_;
    std::unique_ptr<LocalBackend> backend_;
    std::unique_ptr<World> world_;
    std::unique_ptr<DataLoader> records_; // the run's saved record
    KelvGame* host_ = nullptr;
    KelvRemoteConfig* remote_ = nullptr;
};

} // namespace kb::test
