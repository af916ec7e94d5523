#include "services/KelvGame.h"

#include "game/DataLoader.h"
#include "platform/Time.h"
#include "platform/World.h"

namespace kb {
namespace {
KelvGame* FindHost(Node* n) {
    if (auto* h = n->GetComponent<KelvGame>()) {
        return h;
    }
    for (const auto& c : n->children()) {
        if (KelvGame* h = FindHost(c.get())) {
            return h;
        }
    }
    return nullptr;
}
} // namespace

void KelvGame::ResetClassState() {
    instance = nullptr;
    haveDependency = false;
    dependencyAnswered = false;
    started.clear();
}

KelvGame* KelvGame::Instance() {
    if (!instance && hostsAlive_ > 0 && World::HasCurrent()) {
        for (const auto& r : World::Current().roots()) {
            if (KelvGame* h = FindHost(r.get())) {
                instance = h;
                h->Init();
                break;
            }
        }
    }
    return instance;
}

void KelvGame::LockScreen() {
    if (KelvGame* h = Instance(); h && h->lockScreen) {
        h->lockScreen->SetActive(true);
    }
}

void KelvGame::UnlockScreen() {
    if (KelvGame* h = Instance(); h && h->lockScreen) {
        h->lockScreen->SetActive(false);
    }
}

void KelvGame::Awake() {
    Node* root = node();
    while (root->parent()) {
        root = root->parent();
    }
    if (!instance) {
        instance = this;
        CheckDependencies();
        node()->world().DontDestroyOnLoad(root);
    } else if (instance == this) {
        // Found by a lookup before its creation and started then: it stays, without a check.
        node()->world().DontDestroyOnLoad(root);
    } else {
        // A second host: it takes no part (the node stays, inactive, with its scene).
        node()->SetActive(false);
    }
    Time::SetTargetFrameRate(kFrameRate);
}

void KelvGame::CheckDependencies() {
    World& w = node()->world();
    w.services().backend.dependencies->CheckAndFixAsync(
        [&w](std::function<void()> fn) { w.Post(std::move(fn)); },
        [this](sdk::DependencyStatus status) { OnDependencies(status); });
}

void KelvGame::OnDependencies(sdk::DependencyStatus status) {
    dependencyAnswered = true;
    if (status == sdk::DependencyStatus::Available) {
        haveDependency = true;
        Init();
        return;
    }
    haveDependency = false;
    Init();
    node()->world().WriteLog(std::string("Could not resolve all Varlo dependencies: ") +
                             sdk::DependencyStatusName(status));
}

void KelvGame::Init() {
    if (initRan_) {
        return; // the units start once
    }
    initRan_ = true;
    if (records) {
        records->LoadData();
    }
    for (BaseKelvUnit* u : units) {
        if (u) {
            u->Init();
            started.emplace_back(u->UnitName());
        }
    }
}

} // namespace kb
