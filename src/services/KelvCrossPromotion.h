#pragma once
#include "engine/Canvas.h"
#include "engine/Notification.h"
#include "engine/Picture.h"
#include "engine/Routine.h"
#include "services/BaseKelvUnit.h"

#include <atomic>
#include <string>

namespace kb {

// On a few early starts of the app, a popup advertising three other games: their pictures come
// from the cloud storage (locations and store pages are remote values) and must all be in place
// within six seconds of the unit's start, or the start goes on without the popup.
class KelvCrossPromotion : public BaseKelvUnit {
  public:
    static constexpr const char* kStartCountKey = "crosspromotion";
    static constexpr float kRemoteWaitSeconds = 5;
    static constexpr float kBudgetSeconds = 6;
    // The size a picture's texture starts at before its own replaces it.
    static constexpr int kSmallWidth = 450, kSmallHeight = 188;
    static constexpr int kBigWidth = 450, kBigHeight = 289;
    // The canvas size the large picture is drawn at (the popup's pictures are 800 wide): a
    // picture is decoded down to fit it.
    static constexpr int kDrawnWidth = 800, kDrawnHeight = 800 * kBigHeight / kBigWidth;
    // A downloaded picture is anything at all: these bound what is decoded and what is kept.
    static inline const PictureLimits kPictureLimits = [] {
        PictureLimits limits;
        limits.fitWidth = kDrawnWidth;
        limits.fitHeight = kDrawnHeight;
        return limits;
    }();

    // Scene references.
    Node* popup = nullptr;
    CanvasImage* firstImg = nullptr;
    CanvasImage* secondImg = nullptr; // the large one
    CanvasImage* thirdImg = nullptr;

    // Storage locations and store pages of the three promoted games (remote values).
    std::string imageOne, imageTwo, imageThree;
    std::string urlGameOne, urlGameTwo, urlGameThree;
    // Download addresses, written by the lookups' completions (on a worker thread) before they
    // count themselves in taskCount; read on the main thread only after taskCount.
    std::string oneUrl, twoUrl, threeUrl;
    // Pictures placed in the popup (0 to 3).
    int count = 0;

    // Address lookups that have finished (0 to 3).
    std::atomic<int> taskCount{0};
    // The remote configuration's fetched values are active.
    bool isLoaded = false;
    // This start's promotion step is over: shown, skipped or timed out.
    bool isPromotionLoaded = false;

    void Awake() override;
    void Init() override;
    const char* UnitName() const override { return "KelvCrossPromotion"; }

    void CreateCrossPromotion();
    void ShowCrossPromotionPopup();
    void CloseCrossPromotionPopup();
    void ClickOne();
    void ClickTwo();
    void ClickThree();
    // The popup is up.
    bool shown() const;

  private:
    void InitializeVarlo();
    Routine CheckWindow();
    Routine WaitForTaskComplete();
    Routine LoadSprites();
    Routine LoadSprite(int number, std::string imageUrl);
    Routine WaitAndLoad();
    void OpenGame(const std::string& url);
    Subscription applied_;
};

} // namespace kb
