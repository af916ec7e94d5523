/*
 * Plays the part of two ad networks inside the running world, drawing labelled test ads and
 * reporting loads, shows and closes after configured delays. Calls arrive through Primary and
 * Second and mostly set a timer with After; Step, driven each frame by a component on the ads'
 * root, runs the due timers, which change state and call the handlers. Both networks share the
 * timers, one banner slot and one full-screen ad, all held by LocalAdNetworks. Attach has to come
 * before a load or a start has any effect, and Detach forgets everything tied to the world.
 */
#include "local/LocalAds.h"

#include "engine/Behaviour.h"
#include "engine/Button.h"
#include "engine/Canvas.h"
#include "engine/Device.h"
#include "engine/SpriteRenderer.h"
#include "engine/World.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// Both banner canvases use this order, which is below the interstitial's, so a full-screen ad
// covers them.
constexpr int kBannerOrder = 900;
// Above every canvas of the game, the service host's lock screen included.
constexpr int kInterstitialOrder = 1100;
// A placement whose fill failed asks again after this long, as the network's SDK does.
constexpr double kRetrySeconds = 5;

const sdk::AdValue kBannerValue{1500, "USD", sdk::AdPrecision::Estimated};
const sdk::AdValue kInterstitialValue{24000, "USD", sdk::AdPrecision::Estimated};

// Ties Step to the frames of the world that holds the ads' root, so timers advance only while that
// world updates.
class AdStepper : public Behaviour {
  public:
    LocalAdNetworks* networks = nullptr;
    void Update() override {
        if (networks) {
            networks->Step();
        }
    }
};

// A handler may destroy the ad that reports to it: it runs from a copy.
template <class F, class... A> void Call(const F& handler, const A&... args) {
    // A handler that was not set, or was cleared by DetachHandlers, is empty and is skipped.
    if (F copy = handler) {
        copy(args...);
    }
}

void Pressable(Node* n, float w, float h, std::function<void()> onClick) {
    n->AddComponent<BoxCollider>()->size = {w, h, 1};
    n->AddComponent<Button>()->onClick = std::move(onClick);
}

} // namespace

// ---- Primary network -------------------------------------------------------------------------

class LocalAdNetworks::PrimaryBanner : public sdk::BannerView {
  public:
    // The banner holds only state; the picture belongs to LocalAdNetworks and is shown while
    // shownBanner_ points to a banner.
    PrimaryBanner(LocalAdNetworks& net, sdk::AdSize size) : net_(net), size_(size) {}
    ~PrimaryBanner() override {
        // Only forgets itself: the world it was drawn in may be going away.
        if (net_.shownBanner_ == this) {
            net_.shownBanner_ = nullptr;
        }
    }
    void AttachHandlers(sdk::AdHandlers handlers) override { handlers_ = std::move(handlers); }
    void DetachHandlers() override { handlers_ = {}; }
    // A banner may be loaded again while it is loaded. Each success allows one more paid report,
    // and a failure leaves an earlier loaded ad in place.
    void LoadAd() override {
        if (destroyed_ || !net_.world_) {
            return;
        }
        ++net_.primaryLoads_;
        // The timer may outlive the banner. The token dies with the banner, so the weak pointer
        // has to be tested before any member is read.
        std::weak_ptr<int> alive = token_;
        net_.After(net_.primaryConfig.loadSeconds, [this, alive] {
            if (alive.expired() || destroyed_) {
                return;
            }
            // The fill setting is read when the timer fires, so a change made during the load
            // still counts.
            if (!net_.primaryConfig.bannerFill) {
                Call(handlers_.failedToLoad, "No fill");
                return;
            }
            loaded_ = true;
            paid_ = false;
            Call(handlers_.loaded);
            // The loaded handler may have destroyed the banner, so the token is tested again
            // before Impression uses it.
            if (!alive.expired()) {
                Impression();
            }
        });
    }
    // Show may come before the load has finished; the wish is remembered, and the finished load
    // calls Impression again.
    void Show() override {
        if (destroyed_) {
            return;
        }
        shown_ = true;
        Impression();
    }
    // Gives up the slot only if this banner holds it, so hiding an older banner does not remove a
    // newer one. The second network's banner may then appear.
    void Hide() override {
        shown_ = false;
        if (net_.shownBanner_ == this) {
            net_.shownBanner_ = nullptr;
            net_.UpdateBannerVisibility();
        }
    }
    // The object stays valid but inert: later loads and shows do nothing, and a load still under
    // way ends without calling a handler.
    void Destroy() override {
        Hide();
        destroyed_ = true;
        loaded_ = false;
    }
    float HeightInPixels() const override { return static_cast<float>(size_.height); }
    sdk::ResponseInfo GetResponseInfo() const override { return {kPrimaryAdapter}; }

    void Click() { Call(handlers_.leavingApp); }

  private:
    // A loaded banner that is to be shown appears, and is paid for once per load.
    void Impression() {
        if (!shown_ || !loaded_) {
            return;
        }
        net_.shownBanner_ = this;
        net_.UpdateBannerVisibility();
        // The flag is set before the call, so a handler that calls Show again is not paid twice.
        // Load, Show, Hide, Show pays once; another successful LoadAd makes it pay again. The call
        // comes last because the handler may destroy the banner.
        if (!paid_) {
            paid_ = true;
            Call(handlers_.paid, kBannerValue);
        }
    }

    LocalAdNetworks& net_;
    sdk::AdSize size_;
    sdk::AdHandlers handlers_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    bool loaded_ = false, shown_ = false, destroyed_ = false, paid_ = false;
};

class LocalAdNetworks::PrimaryInterstitial : public sdk::InterstitialAd {
  public:
    // An ad goes from loading to loaded to shown, and after the show it can be loaded again.
    explicit PrimaryInterstitial(LocalAdNetworks& net) : net_(net) {}
    ~PrimaryInterstitial() override {
        // The screen stays up when its ad is destroyed; closing it then resumes the app but calls
        // no closed handler.
        if (net_.showingPrimary_ == this) {
            net_.showingPrimary_ = nullptr;
        }
    }
    void AttachHandlers(sdk::AdHandlers handlers) override { handlers_ = std::move(handlers); }
    void DetachHandlers() override { handlers_ = {}; }
    void LoadAd() override {
        // Unlike the banner, a load is refused while one is running or an ad is waiting to be
        // shown.
        if (destroyed_ || loading_ || loaded_ || !net_.world_) {
            return;
        }
        loading_ = true;
        ++net_.primaryLoads_;
        std::weak_ptr<int> alive = token_;
        net_.After(net_.primaryConfig.loadSeconds, [this, alive] {
            if (alive.expired() || destroyed_) {
                return;
            }
            // The flags change before the handlers run, so a failure handler can ask for another
            // load at once and a loaded handler can show the ad.
            loading_ = false;
            if (net_.primaryConfig.interstitialFill) {
                loaded_ = true;
                Call(handlers_.loaded);
            } else {
                Call(handlers_.failedToLoad, "No fill");
            }
        });
    }
    bool IsLoaded() const override { return loaded_ && !destroyed_; }
    void Show() override {
        // The two networks share one screen. A refused show calls no handler, and a loaded ad
        // stays loaded for a later try.
        if (!IsLoaded() || net_.interstitialShown()) {
            return;
        }
        loaded_ = false; // an interstitial is shown once
        // Set before the screen opens, so that a close or a click finds the ad to report to.
        net_.showingPrimary_ = this;
        net_.ShowInterstitial(AdNetworkId::Primary);
        std::weak_ptr<int> alive = token_;
        Call(handlers_.opening);
        // The opening handler may have destroyed this ad, so handlers_ may be read only if the
        // token is still alive.
        if (!alive.expired()) {
            Call(handlers_.paid, kInterstitialValue);
        }
    }
    // An ad already on the screen stays there, and its close is still reported if its handlers are
    // attached.
    void Destroy() override {
        destroyed_ = true;
        loaded_ = false;
    }
    sdk::ResponseInfo GetResponseInfo() const override { return {kPrimaryAdapter}; }

    void Closed() { Call(handlers_.closed); }
    void Click() { Call(handlers_.leavingApp); }

  private:
    LocalAdNetworks& net_;
    sdk::AdHandlers handlers_;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
    bool loading_ = false, loaded_ = false, destroyed_ = false;
};

// It lives as long as LocalAdNetworks, which also holds the timers, so its timers capture this
// without a token.
class LocalAdNetworks::Primary : public sdk::PrimaryAds {
  public:
    explicit Primary(LocalAdNetworks& net) : net_(net) {}
    void Reset() { started_ = false; }
    void Initialize(std::function<void()> done) override {
        if (!net_.world_) {
            return;
        }
        // A repeated start after the first has finished uses a delay of 0, but it still goes
        // through a timer, so done does not run inside Initialize.
        net_.After(started_ ? 0 : net_.primaryConfig.startSeconds, [this, done] {
            started_ = true;
            if (done) {
                done();
            }
        });
    }
    void RunOnMainThread(std::function<void()> action) override {
        // Without a world there is no main thread queue to post to, and the action is dropped.
        if (net_.world_ && action) {
            net_.world_->Post(std::move(action));
        }
    }
    sdk::AdSize AnchoredAdaptiveBannerSizeFullWidth() const override {
        // The adaptive banner is a sixth of a dp-wide screen's width high, 50 to 90 dp.
        const float widthDp = Canvas::kReferenceWidth / kDensity;
        // A width of 320 dp gives 50, 411 dp gives 64.2 and so 64, and 600 dp gives 93.75, rounded
        // to 94 and cut to 90. The product is taken first, as 50 / 320 alone would be 0 in
        // integers.
        const float heightDp = std::clamp(std::round(widthDp * 50 / 320), 50.0f, 90.0f);
        return {static_cast<int>(Canvas::kReferenceWidth),
                static_cast<int>(std::round(heightDp * kDensity))};
    }
    // The ad's id and position are not used; the banner is drawn at the bottom edge whatever is
    // asked.
    std::unique_ptr<sdk::BannerView> CreateBanner(const std::string&, sdk::AdSize size,
                                                  sdk::AdPosition) override {
        return std::make_unique<PrimaryBanner>(net_, size);
    }
    std::unique_ptr<sdk::InterstitialAd> CreateInterstitial(const std::string&) override {
        return std::make_unique<PrimaryInterstitial>(net_);
    }

  private:
    LocalAdNetworks& net_;
    bool started_ = false;
};

// ---- Second network --------------------------------------------------------------------------

class LocalAdNetworks::Second : public sdk::SecondAds {
  public:
    explicit Second(LocalAdNetworks& net) : net_(net) {}
    // Detach drops the timers that would finish a start or a banner load, so these flags have to
    // be cleared with them. A starting_ left true would make Initialize return at once in the next
    // world.
    void Reset() { started_ = starting_ = ready_ = bannerLoaded_ = bannerLoading_ = false; }
    // Both arguments are ignored and no callback reports the end of the start; callers learn of it
    // through IsReady.
    void Initialize(const std::string&, bool) override {
        if (started_ || starting_ || !net_.world_) {
            return;
        }
        starting_ = true;
        net_.After(net_.secondConfig.startSeconds, [this] {
            started_ = true;
            LoadPlacement();
        });
    }
    // The banner placement counts as ready once the network has started, loaded or not;
    // BannerIsLoaded tells about the load. The interstitial placement needs a filled ad, and other
    // ids are not ready.
    bool IsReady(const std::string& placementId) const override {
        if (placementId == net_.secondBannerPlacement) {
            return started_;
        }
        return placementId == net_.secondInterstitialPlacement && ready_;
    }
    void Show() override {
        if (!ready_ || net_.interstitialShown()) {
            return;
        }
        // The ad is used up here, and CloseInterstitial starts the load of the next one.
        ready_ = false;
        net_.showingSecond_ = true;
        net_.ShowInterstitial(AdNetworkId::Second);
    }
    // A loaded banner stays loaded until Reset. After a failed load both flags are false, so the
    // caller may ask again.
    void LoadBanner() override {
        if (!started_ || bannerLoading_ || bannerLoaded_) {
            return;
        }
        bannerLoading_ = true;
        ++net_.secondLoads_;
        net_.After(net_.secondConfig.loadSeconds, [this] {
            bannerLoading_ = false;
            bannerLoaded_ = net_.secondConfig.bannerFill;
        });
    }
    bool BannerIsLoaded() const override { return bannerLoaded_; }
    void ShowBanner(const std::string& placementId) override {
        if (bannerLoaded_ && placementId == net_.secondBannerPlacement) {
            // This records only the wish to be shown; UpdateBannerVisibility keeps the banner
            // hidden while the primary's has the slot.
            net_.secondBannerShown_ = true;
            net_.UpdateBannerVisibility();
        }
    }
    // Both test banners are the full-width adaptive size.
    float BannerHeightInPixels() const override {
        return static_cast<float>(net_.primary_->AnchoredAdaptiveBannerSizeFullWidth().height);
    }

    // The interstitial placement loads itself once the SDK has started and after each show.
    void LoadPlacement() {
        ++net_.secondLoads_;
        net_.After(net_.secondConfig.loadSeconds, [this] {
            if (net_.secondConfig.interstitialFill) {
                ready_ = true;
            } else {
                // With a load time of 1 second the next result comes about 6 seconds after a
                // failure: 5 of waiting and 1 of loading. This repeats for as long as the fill is
                // off.
                net_.After(kRetrySeconds, [this] { LoadPlacement(); });
            }
        });
    }

  private:
    LocalAdNetworks& net_;
    bool started_ = false, starting_ = false, ready_ = false;
    bool bannerLoaded_ = false, bannerLoading_ = false;
};

// ---- The networks' pictures and timers -------------------------------------------------------

LocalAdNetworks::LocalAdNetworks()
    : primary_(std::make_unique<Primary>(*this)), second_(std::make_unique<Second>(*this)) {}

// Defined after Primary and Second because a unique_ptr needs the complete type to delete its
// object.
LocalAdNetworks::~LocalAdNetworks() = default;

// The pointers stay owned by this object and are valid only while it lives.
sdk::AdNetworks LocalAdNetworks::networks() {
    return {primary_.get(), second_.get()};
}

double LocalAdNetworks::Now() const {
    return world_ ? world_->time() : 0;
}

// Times are in the world's seconds, and a negative delay counts as 0. The generation marks which
// attachment the timer belongs to.
void LocalAdNetworks::After(double seconds, std::function<void()> fn) {
    timers_.push_back({Now() + std::max(0.0, seconds), generation_, std::move(fn)});
}

void LocalAdNetworks::Step() {
    // The back key closes a full-screen ad, as the networks' own do; the game under it never
    // sees that press (this runs before the game's frame: the ads' root is made first).
    if (world_ && interstitial_ && interstitial_->activeSelf() && world_->input.TakeBackKey()) {
        CloseInterstitial();
    }
    // The small allowance keeps rounding from costing a frame: a timer set at 0.1 for 0.2 seconds
    // is due at 0.30000000000000004 and still runs at 0.3.
    const double now = Now() + 1e-9;
    // Due timers run in the order they were set; those they set run in a later frame.
    std::vector<Timer> due;
    // Timers not yet due move to the front and keep points at the first due one. The due ones are
    // taken out before any runs, because a timer may call After and so change timers_.
    auto keep = std::stable_partition(timers_.begin(), timers_.end(),
                                      [now](const Timer& t) { return t.due > now; });
    due.assign(std::make_move_iterator(keep), std::make_move_iterator(timers_.end()));
    timers_.erase(keep, timers_.end());
    // Earlier due times go first, and equal ones stay in the order they were set: timers set for
    // 2.0, 1.5 and 1.5 run as second, third, first.
    std::stable_sort(due.begin(), due.end(),
                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
    // A timer may lead to Detach or Attach. Both change generation_, which skips the rest of this
    // list, since clearing timers_ no longer reaches it.
    const std::uint64_t generation = generation_;
    for (Timer& t : due) {
        if (t.generation == generation && world_) {
            t.fn();
        }
    }
    UpdateBannerVisibility();
    PlaceBanners();
}

void LocalAdNetworks::PlaceBanners() {
    // The banner sits on the screen's bottom edge: on a screen taller than the 9:16 picture
    // (a phone at 9:19.5) that is below the picture, in the band the backdrop fills.
    if (!world_) {
        return;
    }
    const Camera& cam = world_->camera;
    // Without a picture height the scale below would be 0 and the division by it meaningless.
    if (cam.viewport.h <= 0) {
        return;
    }
    const float k = cam.viewport.h / Canvas::kReferenceHeight; // screen pixels per canvas unit
    // Distance in pixels from the picture's centre to the screen's bottom. A picture 1920 high
    // that starts 210 down a screen of 2340 gives 2340 - (210 + 960) = 1170; with k at 1 and a
    // banner 160 high, its centre lies at -1170 + 80 = -1090.
    const float below = cam.screenHeight - (cam.viewport.y + cam.viewport.h / 2);
    // Hidden banners are moved too, so they are already in place when they appear.
    for (Node* canvas : {primaryBanner_, secondBanner_}) {
        if (Node* ad = canvas ? canvas->FindChild("Ad") : nullptr) {
            ad->localPosition.y = -below / k + bannerHeight_ / 2;
        }
    }
}

// The canvas must keep "Ad" as its first child: PlaceBanners finds it by that name and bannerNode
// by its position.
Node* LocalAdNetworks::BuildBanner(const char* name, AdNetworkId id, const char* network,
                                   float height) {
    Node* canvas = root_->AddChild(name);
    canvas->AddComponent<Canvas>()->sortingOrder = kBannerOrder;
    Node* ad = canvas->AddChild("Ad");
    ad->localPosition = {0, -Canvas::kReferenceHeight / 2 + height / 2, 0};
    const Sprite* white = world_->sprites.Get("white");
    AddCanvasImage(ad, "Back", {0, 0, 0}, white, Canvas::kReferenceWidth, height,
                   {0.96f, 0.96f, 0.9f, 1});
    AddCanvasImage(ad, "Edge", {0, height / 2 - 2, 0}, white, Canvas::kReferenceWidth, 4,
                   {0.55f, 0.55f, 0.5f, 1});
    AddCanvasImage(ad, "Badge", {-420, 0, 0}, white, 170, height * 0.6f, {0.95f, 0.74f, 0.18f, 1});
    AddCanvasText(ad, "Badge", {-420, 0, 0}, "Test ad", 40, {0.15f, 0.12f, 0.05f, 1});
    Text* n = AddCanvasText(ad, "Network", {90, 0, 0}, network, 46, {0.2f, 0.2f, 0.25f, 1});
    n->maxWidth = 760;
    Pressable(ad, Canvas::kReferenceWidth, height, [this, id] { ClickBanner(id); });
    canvas->SetActive(false);
    return canvas;
}

// One screen serves both networks; only the label's text changes, and ShowInterstitial sets it
// before each show.
void LocalAdNetworks::BuildInterstitial() {
    interstitial_ = root_->AddChild("Interstitial");
    interstitial_->AddComponent<Canvas>()->sortingOrder = kInterstitialOrder;
    const Sprite* white = world_->sprites.Get("white");
    CanvasImage* shade =
        AddCanvasImage(interstitial_, "Shade", {0, 0, 0}, white, Canvas::kReferenceWidth,
                       Canvas::kReferenceHeight, {0.08f, 0.09f, 0.14f, 0.97f});
    shade->coversScreen = true;
    body_ = interstitial_->AddChild("Body");
    Pressable(body_, Canvas::kReferenceWidth, Canvas::kReferenceHeight,
              [this] { ClickInterstitial(); });
    AddCanvasImage(body_, "Card", {0, 0, 0}, white, 860, 1100, {0.95f, 0.95f, 0.92f, 1});
    AddCanvasImage(body_, "Badge", {0, 380, 0}, white, 380, 130, {0.95f, 0.74f, 0.18f, 1});
    AddCanvasText(body_, "Badge", {0, 380, 0}, "Test ad", 76, {0.15f, 0.12f, 0.05f, 1});
    interstitialLabel_ =
        AddCanvasText(body_, "Network", {0, 120, 0}, "", 58, {0.2f, 0.2f, 0.25f, 1});
    interstitialLabel_->maxWidth = 780;
    AddCanvasText(body_, "Hint", {0, -120, 0}, "Tap to visit the advertiser", 44,
                  {0.35f, 0.35f, 0.4f, 1});
    close_ = interstitial_->AddChild("Close");
    close_->localPosition = {430, 850, 0};
    AddCanvasImage(close_, "Back", {0, 0, 0}, white, 150, 110, {0.25f, 0.25f, 0.3f, 1});
    AddCanvasText(close_, "Label", {0, 0, 0}, "Close", 40, {1, 1, 1, 1});
    Pressable(close_, 150, 110, [this] { CloseInterstitial(); });
    interstitial_->SetActive(false);
}

void LocalAdNetworks::Attach(World& world) {
    // Attaching again starts from a clean state, with old timers and node pointers gone.
    Detach();
    world_ = &world;
    // The pictures below are all drawn from this sprite, so it is added when the world does not
    // have one yet.
    if (!world.sprites.Get("white")) {
        world.sprites.Add("white", 1, 1);
    }
    root_ = world.CreateRoot("TestAds");
    world.DontDestroyOnLoad(root_);
    root_->AddComponent<AdStepper>()->networks = this;
    const float height = static_cast<float>(primary_->AnchoredAdaptiveBannerSizeFullWidth().height);
    bannerHeight_ = height;
    primaryBanner_ = BuildBanner("PrimaryBanner", AdNetworkId::Primary, kPrimaryName, height);
    secondBanner_ = BuildBanner("SecondBanner", AdNetworkId::Second, kSecondName, height);
    BuildInterstitial();
}

// The nodes belong to the world and are only forgotten here, not destroyed. An ad still open gets
// no closed report.
void LocalAdNetworks::Detach() {
    ++generation_;
    timers_.clear();
    world_ = nullptr;
    root_ = primaryBanner_ = secondBanner_ = interstitial_ = close_ = body_ = nullptr;
    interstitialLabel_ = nullptr;
    shownBanner_ = nullptr;
    showingPrimary_ = nullptr;
    showingSecond_ = secondBannerShown_ = false;
    primaryLoads_ = secondLoads_ = 0;
    primary_->Reset();
    second_->Reset();
}

void LocalAdNetworks::UpdateBannerVisibility() {
    if (!world_) {
        return;
    }
    // One banner slot at the bottom edge: the second network's banner only where the primary's
    // is not shown.
    const bool primary = shownBanner_ != nullptr;
    const bool second = !primary && secondBannerShown_;
    // This runs every frame, so a canvas is switched only when its state really changes.
    if (primaryBanner_ && primaryBanner_->activeSelf() != primary) {
        primaryBanner_->SetActive(primary);
    }
    if (secondBanner_ && secondBanner_->activeSelf() != second) {
        secondBanner_->SetActive(second);
    }
}

// Uses the same precedence as UpdateBannerVisibility: the primary's banner hides a second one that
// is also wanted.
const char* LocalAdNetworks::bannerShown() const {
    if (shownBanner_) {
        return "primary";
    }
    return secondBannerShown_ ? "second" : nullptr;
}

// The screen's own active state decides, so this is null before ShowInterstitial and again as soon
// as CloseInterstitial has hidden it. Both Show methods use it to refuse a second ad.
const char* LocalAdNetworks::interstitialShown() const {
    if (interstitial_ && interstitial_->activeSelf()) {
        return showingSecond_ ? "second" : "primary";
    }
    return nullptr;
}

Node* LocalAdNetworks::bannerNode() const {
    Node* canvas = shownBanner_ ? primaryBanner_ : secondBannerShown_ ? secondBanner_ : nullptr;
    return canvas && !canvas->children().empty() ? canvas->children().front().get() : nullptr;
}

void LocalAdNetworks::ShowInterstitial(AdNetworkId owner) {
    if (!interstitial_) {
        return;
    }
    showingSecond_ = owner == AdNetworkId::Second;
    interstitialLabel_->text = showingSecond_ ? kSecondName : kPrimaryName;
    interstitial_->SetActive(true);
    // On a phone the ad's own screen takes the app to the background, just after the show.
    After(0, [this] {
        if (interstitialShown()) {
            world_->SetAppPaused(true);
        }
    });
}

void LocalAdNetworks::CloseInterstitial() {
    if (!interstitial_ || !interstitial_->activeSelf()) {
        return;
    }
    interstitial_->SetActive(false);
    // The owner is noted and the shared state cleared before the closed handler runs, so that
    // handler can already show another ad.
    PrimaryInterstitial* primary = showingPrimary_;
    const bool second = showingSecond_;
    showingPrimary_ = nullptr;
    showingSecond_ = false;
    // Back in the app first, then the ad reports its close, as on a phone.
    world_->SetAppPaused(false);
    if (primary) {
        primary->Closed();
    }
    // The second network gets no closed report here; its placement just starts loading the next
    // ad.
    if (second) {
        second_->LoadPlacement();
    }
}

// The primary's ad reports that the app is being left before the address opens. While the second
// network's ad is up showingPrimary_ is null and only the address opens; the ad stays on the
// screen in both cases.
void LocalAdNetworks::ClickInterstitial() {
    if (showingPrimary_) {
        showingPrimary_->Click();
    }
    OpenClickAddress();
}

void LocalAdNetworks::ClickBanner(AdNetworkId id) {
    // The test for a shown banner guards against a press that arrives after the banner has given
    // up the slot.
    if (id == AdNetworkId::Primary && shownBanner_) {
        shownBanner_->Click();
    }
    OpenClickAddress();
}

void LocalAdNetworks::OpenClickAddress() {
    // An empty clickUrl makes clicks open nothing, while the handlers above are still called.
    if (world_ && !clickUrl.empty()) {
        world_->services().device->OpenURL(clickUrl);
    }
}

} // namespace kb
