/*
 * Runs the loading screen as one coroutine: the gameplay scene loads with its activation held
 * while a single clock, time_, drives the bar through two wait loops. The first loop ends once
 * isLoad is set, by the remote-data subscription or by the clock itself; the second uses up the
 * rest of the minimum time. Activation is released last, after any promotion wait and the banner
 * call.
 */
#include "ui/LoadingScene.h"

#include <algorithm>

#include "engine/KeyValueStore.h"
#include "engine/Time.h"
#include "services/KelvAdsManager.h"
#include "services/KelvCrossPromotion.h"
#include "services/KelvRemoteConfig.h"
#include "services/RemoteValues.h"

namespace kb {

void LoadingScene::Awake() {
    if (services.remote) {
        // The handler captures the progress pointer, not this screen, so progress must be set
        // before Awake.
        applied_ =
            services.remote->onRemoteDataApplied.Subscribe([p = progress] { p->isLoad = true; });
    }
}

void LoadingScene::Start() {
    StartRoutine(LoadingGame());
}

void LoadingScene::SetFill(float f) {
    // The last step of the count may pass two seconds by a rounding's worth.
    f = std::min(f, 1.0f);
    progress->fill = f;
    if (loadingbar) {
        loadingbar->fillAmount = f;
    }
}

Routine LoadingScene::LoadingGame() {
    progress->isSceneLoaded = false;
    async_ = node()->world().LoadSceneAsync("Gameplay");
    if (async_) {
        async_->allowSceneActivation = false;
    }
    time_ = 0;
    while (!progress->isLoad) {
        time_ += Time::deltaTime();
        if (time_ < kMinSeconds) {
            // Half the elapsed seconds: 0.5 s fills a quarter, 2 s the whole bar.
            SetFill(time_ * 0.5f);
        } else {
            progress->isLoad = true;
        }
        co_await NextFrame{};
    }
    KeyValueStore* store = node()->world().store;
    counter_ = store ? store->GetInt(kCrossPromotionKey, 0) : 0;
    max_ = services.remoteValues().crossPromotionEnd;
    // Continues the same clock: remote data at 0.7 s leaves 1.3 s here, a timeout leaves nothing.
    while (time_ < kMinSeconds) {
        time_ += Time::deltaTime();
        SetFill(time_ * 0.5f);
        co_await NextFrame{};
    }
    progress->isSceneLoaded = true;
    // The promotion bounds this wait itself (six seconds from its start at most).
    if (counter_ < max_) {
        while (services.promotion && !services.promotion->isPromotionLoaded) {
            co_await NextFrame{};
        }
    }
    if (services.ads) {
        services.ads->ShowBanner();
    }
    if (async_) {
        async_->allowSceneActivation = true;
    }
}

} // namespace kb
