/*
 * Brings the service units up once and lets them reach each other. Adopt records the units by role
 * and in start order; Awake decides whether this host serves, then asks the backend, whose answer
 * reaches Init through OnDependencies. Init loads the record, then runs the units one after
 * another, so a unit's Init can rely on the record and on the dependency flag. Units reach their
 * host and peers through the pointer that Claim sets.
 */
#include "services/KelvGame.h"

#include "engine/Time.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "services/KelvAdsManager.h"
#include "services/KelvAnalytics.h"
#include "services/KelvCrossPromotion.h"
#include "services/KelvMessage.h"
#include "services/KelvRemoteConfig.h"
#include "services/RemoteValues.h"

namespace kb {
namespace {
// A host other than `self` that has taken the role.
const KelvGame* FindServingHost(Node* n, const KelvGame* self) {
    // A host that is not serving does not end the search: its children are still looked through.
    if (const auto* h = n->GetComponent<KelvGame>(); h && h != self && h->serving()) {
        return h;
    }
    for (const auto& c : n->children()) {
        if (const KelvGame* h = FindServingHost(c.get(), self)) {
            return h;
        }
    }
    return nullptr;
}
} // namespace

const RemoteValues& ServiceUnits::remoteValues() const {
    return remote ? remote->values() : RemoteValues::Defaults();
}

const ServiceUnits& BaseKelvUnit::peers() const {
    static constexpr ServiceUnits kNone{};
    return host_ ? host_->services() : kNone;
}

bool BaseKelvUnit::haveDependency() const {
    return host_ && host_->haveDependency();
}

void KelvGame::Adopt(const ServiceUnits& given) {
    services_ = given;
    services_.host = this;
    units.clear();
    BaseKelvUnit* const order[] = {given.remote, given.analytics, given.ads, given.promotion,
                                   given.message};
    for (BaseKelvUnit* u : order) {
        if (u) {
            units.push_back(u);
        }
    }
    Claim();
}

void KelvGame::Claim() {
    for (BaseKelvUnit* u : units) {
        if (u) {
            u->host_ = this;
        }
    }
}

void KelvGame::LockScreen() {
    if (lockScreen) {
        lockScreen->SetActive(true);
    }
}

void KelvGame::UnlockScreen() {
    if (lockScreen) {
        lockScreen->SetActive(false);
    }
}

void KelvGame::Awake() {
    Node* root = node();
    while (root->parent()) {
        root = root->parent();
    }
    World& w = node()->world();
    const KelvGame* serving = nullptr;
    for (const auto& r : w.roots()) {
        if ((serving = FindServingHost(r.get(), this))) {
            break;
        }
    }
    // A host whose Init already ran keeps the role even when another one serves, since its units
    // are already started.
    if (serving && !initRan_) {
        // A second host: it takes no part (the node stays, inactive, with its scene).
        node()->SetActive(false);
    } else {
        serving_ = true;
        services_.host = this;
        // `units` is public, so units may have been added since Adopt; Init claims again for the
        // same reason.
        Claim();
        if (!initRan_) {
            CheckDependencies();
        }
        // Started before its creation step, it stays, without a check.
        w.DontDestroyOnLoad(root);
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
    dependencyAnswered_ = true;
    if (status == sdk::DependencyStatus::Available) {
        // Set before Init, because KelvRemoteConfig::Init reads it through haveDependency() and
        // fetches only when it is true.
        haveDependency_ = true;
        Init();
        return;
    }
    haveDependency_ = false;
    // A refusal still starts the units; KelvRemoteConfig then stays on its defaults.
    Init();
    node()->world().WriteLog(std::string("Could not resolve all Varlo dependencies: ") +
                             sdk::DependencyStatusName(status));
}

void KelvGame::Init() {
    if (initRan_) {
        return; // the units start once
    }
    // Set before the loop, so a call to Init from within a unit's start returns at once.
    initRan_ = true;
    services_.host = this;
    Claim();
    if (records) {
        records->LoadData();
    }
    for (BaseKelvUnit* u : units) {
        if (u) {
            u->Init();
            started_.emplace_back(u->UnitName());
        }
    }
}

} // namespace kb
