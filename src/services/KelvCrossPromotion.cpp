#include "services/KelvCrossPromotion.h"

#include "engine/Device.h"
#include "engine/Http.h"
#include "engine/KeyValueStore.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "services/KelvAdsManager.h"
#include "services/KelvGame.h"
#include "services/KelvRemoteConfig.h"
#include "services/RemoteValues.h"

#include <memory>

namespace kb {

void KelvCrossPromotion::Awake() {
    if (KelvRemoteConfig* remote = peers().remote) {
        applied_ = remote->onRemoteDataApplied.Subscribe([this] { isLoaded = true; });
    }
}

void KelvCrossPromotion::Init() {
    if (!haveDependency()) {
        isPromotionLoaded = true; // no promotion this start
        return;
    }
    InitializeVarlo();
    StartRoutine(CheckWindow());
    StartRoutine(WaitAndLoad());
}

void KelvCrossPromotion::InitializeVarlo() {
    // The SDK's default app instance: this machine's backend has nothing to set up, and the
    // storage bucket it names is the backend's own base address.
}

Routine KelvCrossPromotion::CheckWindow() {
    float elapsed = 0;
    while (!isLoaded) {
        elapsed += Time::deltaTime();
        if (elapsed > kRemoteWaitSeconds) {
            // Too late for this start; the defaults decide below.
            isPromotionLoaded = true;
            break;
        }
        co_await NextFrame{};
    }
    const RemoteValues& remote = peers().remoteValues();
    const int start = remote.crossPromotionStart;
    const int end = remote.crossPromotionEnd;
    const int n = records && records->dataSave ? records->dataSave->openGameCount : 0;
    if (KeyValueStore* store = node()->world().store) {
        store->SetInt(kStartCountKey, n); // goes with the next commit
    }
    if (n < start || n > end) {
        isPromotionLoaded = true;
    } else {
        CreateCrossPromotion();
    }
}

void KelvCrossPromotion::CreateCrossPromotion() {
    count = 0;
    taskCount = 0;
    const RemoteValues& remote = peers().remoteValues();
    imageOne = remote.imageOne;
    imageTwo = remote.imageTwo;
    imageThree = remote.imageThree;
    urlGameOne = remote.urlGameOne;
    urlGameTwo = remote.urlGameTwo;
    urlGameThree = remote.urlGameThree;
    if (imageOne.empty() || imageTwo.empty() || imageThree.empty()) {
        return; // the picture wait ends the step at six seconds
    }
    World& world = node()->world();
    sdk::CloudStorage& storage = *world.services().backend.storage;
    std::string* addresses[] = {&oneUrl, &twoUrl, &threeUrl};
    const std::string* locations[] = {&imageOne, &imageTwo, &imageThree};
    for (int i = 0; i < 3; ++i) {
        std::string* address = addresses[i];
        // Runs on the storage's worker: only the address and the counter are touched there; the
        // log line goes to the main thread's queue.
        storage.GetDownloadUrlAsync(
            *locations[i], [this, &world, address, first = i == 0](const std::string& url,
                                                                   const std::string& error) {
                if (url.empty()) {
                    if (first) {
                        world.Post([&world, error] {
                            world.WriteLog("Could not get the download address of the first "
                                           "picture: " +
                                           error);
                        });
                    }
                } else {
                    *address = url;
                    world.Post([&world, url] { world.WriteLog("Download URL: " + url); });
                }
                taskCount.fetch_add(1);
            });
    }
    StartRoutine(WaitForTaskComplete());
}

Routine KelvCrossPromotion::WaitForTaskComplete() {
    float elapsed = 0;
    bool firstFrame = true;
    while (taskCount.load() < 3) {
        if (!firstFrame) {
            elapsed += Time::deltaTime();
        }
        firstFrame = false;
        if (elapsed > kBudgetSeconds) {
            co_return; // without pictures
        }
        co_await NextFrame{};
    }
    if (!oneUrl.empty() && !twoUrl.empty() && !threeUrl.empty()) {
        StartRoutine(LoadSprites());
    }
}

Routine KelvCrossPromotion::LoadSprites() {
    co_await LoadSprite(1, oneUrl);
    co_await LoadSprite(2, twoUrl);
    co_await LoadSprite(3, threeUrl);
}

Routine KelvCrossPromotion::LoadSprite(int number, std::string imageUrl) {
    if (imageUrl.empty()) {
        co_await NextFrame{};
        co_return;
    }
    World& world = node()->world();
    // Shared with the request's completion, which may come after this routine has ended.
    struct Answer {
        bool done = false;
        HttpResponse response;
    };
    auto answer = std::make_shared<Answer>();
    world.HttpGet(imageUrl, [answer](const HttpResponse& r) {
        answer->response = r;
        answer->done = true;
    });
    while (!answer->done) {
        co_await NextFrame{};
    }
    const HttpResponse& r = answer->response;
    const std::string which = "picture " + std::to_string(number) + ": ";
    if (!r.ok()) {
        world.WriteLog(which + (!r.error.empty() ? r.error : "HTTP " + std::to_string(r.status)));
    } else {
        // Decoded off the main thread where there is one, so a costly file costs no frames;
        // the answer comes back in a frame.
        struct Decoded {
            bool done = false;
            std::shared_ptr<const Picture> picture;
            std::string why;
        };
        auto decoded = std::make_shared<Decoded>();
        world.DecodePicture(std::move(answer->response.body), kPictureLimits,
                            [decoded](std::shared_ptr<const Picture> p, const std::string& why) {
                                decoded->picture = std::move(p);
                                decoded->why = why;
                                decoded->done = true;
                            });
        while (!decoded->done) {
            co_await NextFrame{};
        }
        // The texture starts at its placeholder size; the file's own size replaces it (its
        // pixels are kept only at the size they are drawn), and a picture that is not one, or is
        // too large, is not placed at all.
        std::shared_ptr<const Picture> picture = std::move(decoded->picture);
        if (!picture) {
            world.WriteLog(which + decoded->why);
        } else {
            const float w = static_cast<float>(picture->sourceWidth);
            const float h = static_cast<float>(picture->sourceHeight);
            const Sprite* sprite = world.sprites.AddPicture("promotion-" + std::to_string(number),
                                                            std::move(picture), w, h);
            ++count;
            CanvasImage* widgets[] = {firstImg, secondImg, thirdImg};
            if (CanvasImage* img = widgets[number - 1]) {
                img->sprite = sprite;
            }
        }
    }
    co_await NextFrame{};
}

Routine KelvCrossPromotion::WaitAndLoad() {
    float elapsed = 0;
    // The popup needs all three; this loop does not care why one is absent and simply runs out of
    // time.
    while (count < 3) {
        elapsed += Time::deltaTime();
        if (elapsed > kBudgetSeconds) {
            isPromotionLoaded = true;
            co_return; // pictures that come later are placed, but not shown this start
        }
        co_await NextFrame{};
    }
    isPromotionLoaded = true;
    ShowCrossPromotionPopup();
}

void KelvCrossPromotion::ShowCrossPromotionPopup() {
    if (KelvGame* host = peers().host) {
        host->LockScreen();
    }
    if (popup) {
        popup->SetActive(true);
    }
}

void KelvCrossPromotion::CloseCrossPromotionPopup() {
    if (KelvGame* host = peers().host) {
        host->UnlockScreen();
    }
    if (popup) {
        popup->SetActive(false);
    }
}

bool KelvCrossPromotion::shown() const {
    return popup && popup->activeSelf();
}

void KelvCrossPromotion::OpenGame(const std::string& url) {
    CloseCrossPromotionPopup();
    node()->world().services().device->OpenURL(url);
    if (KelvAdsManager* ads = peers().ads) {
        ads->leaveAd = true;
    }
}

void KelvCrossPromotion::ClickOne() {
    OpenGame(urlGameOne);
}

void KelvCrossPromotion::ClickTwo() {
    OpenGame(urlGameTwo);
}

void KelvCrossPromotion::ClickThree() {
    OpenGame(urlGameThree);
}

} // namespace kb
