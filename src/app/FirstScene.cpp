/*
 * Builds the two node trees the app starts with: a "KelvGame" root carrying the service
 * components, the lock screen and the promotion popup, and a "Loading" root with the backdrop, the
 * turning piece and the progress bar. BuildFirstScene creates the components, copies the settings
 * into them and joins them by plain pointers, and the FirstScene it returns is a set of pointers
 * into those trees. The order matters, since later steps read pointers and sprites that earlier
 * ones set. One LoadingProgress links the two trees.
 */
#include "app/FirstScene.h"

#include "app/App.h"

#include "engine/Button.h"
#include "engine/Canvas.h"
#include "engine/Device.h"
#include "engine/Settings.h"
#include "engine/SpriteRenderer.h"
#include "services/KelvAdmob.h"
#include "services/KelvAdsManager.h"
#include "services/KelvAnalytics.h"
#include "services/KelvCrossPromotion.h"
#include "services/KelvGame.h"
#include "services/KelvMessage.h"
#include "services/KelvNimbusAds.h"
#include "services/KelvRemoteConfig.h"
#include "ui/Hud.h"
#include "ui/LoadingScene.h"
#include "ui/ScreenFitting.h"

namespace kb {
namespace {

// A full-screen blocker above every canvas: while it is up no press reaches anything under it.
Node* BuildLockScreen(World& world, Node* parent) {
    Node* lock = parent->AddChild("LockScreen");
    lock->AddComponent<Canvas>()->sortingOrder = 1000;
    AddScaleCanvas(lock);
    CanvasImage* shade = AddCanvasImage(lock, "Shade", {0, 0, 0}, world.sprites.Get("white"),
                                        Canvas::kReferenceWidth, Canvas::kReferenceHeight);
    shade->color = {0, 0, 0, 0.45f};
    // The collider is what stops presses; the shade alone would only darken the screen.
    shade->node()->AddComponent<BoxCollider>()->size = {Canvas::kReferenceWidth,
                                                        Canvas::kReferenceHeight, 1};
    // Built hidden. Switching this node on or off is the whole lock, and AppState reports its
    // active flag as `lockScreen`.
    lock->SetActive(false);
    return lock;
}

// The promotion popup, above the lock screen: the first game's picture on top, the second's
// (large) in the middle, the third's below, each a button; a close button on the corner.
void BuildPromotionPopup(World& world, Node* parent, FirstScene& s) {
    using P = KelvCrossPromotion;
    // s.promotion must already be set: the click handlers below keep this pointer. It sits on the
    // node the popup hangs from.
    KelvCrossPromotion* promo = s.promotion;
    Node* popup = parent->AddChild("CrossPromotion");
    popup->AddComponent<Canvas>()->sortingOrder = 1010;
    AddCanvasImage(popup, "Panel", {0, 20, 0}, PanelSprite(world), 940, 1400);
    const float w = 800;
    // Heights follow the pictures' own proportions at a common width: a 400 by 200 picture would
    // get 800 * 200 / 400 = 400. Multiplying by the float first avoids an integer division.
    const float smallH = w * P::kSmallHeight / P::kSmallWidth;
    const float bigH = w * P::kBigHeight / P::kBigWidth;
    // One row per picture, with the address of the promo field to fill and the method to call, so
    // a single loop builds all three.
    struct Slot {
        const char* name;
        const char* press;
        float y, h;
        CanvasImage** widget;
        void (KelvCrossPromotion::*click)();
    };
    const Slot slots[] = {
        {"FirstImg", "promo1", 480, smallH, &promo->firstImg, &KelvCrossPromotion::ClickOne},
        {"SecondImg", "promo2", 20, bigH, &promo->secondImg, &KelvCrossPromotion::ClickTwo},
        {"ThirdImg", "promo3", -440, smallH, &promo->thirdImg, &KelvCrossPromotion::ClickThree},
    };
    for (const Slot& slot : slots) {
        // A dark frame, so a picture's own edge never runs into the panel.
        CanvasImage* frame = AddCanvasImage(popup, "Frame", {0, slot.y, 0},
                                            world.sprites.Get("white"), w + 12, slot.h + 12);
        frame->color = {0.08f, 0.09f, 0.2f, 1};
        // Starts without a sprite, which AppState reports as a null picture.
        CanvasImage* img = AddCanvasImage(popup, slot.name, {0, slot.y, 0}, nullptr, w, slot.h);
        img->node()->AddComponent<BoxCollider>()->size = {w, slot.h, 1};
        auto* button = img->node()->AddComponent<Button>();
        // Copied out of the slot, because the table is gone by the time the button is pressed.
        const auto click = slot.click;
        button->onClick = [promo, click] { (promo->*click)(); };
        *slot.widget = img;
        // The press name, such as "promo1", leads to the node that holds the collider and the
        // button.
        s.promoPressables[slot.press] = img->node();
    }
    CanvasImage* close =
        AddCanvasImage(popup, "Close", {440, 690, 0}, world.sprites.Add("btn_close"), 130, 130);
    close->node()->AddComponent<BoxCollider>()->size = {130, 130, 1};
    close->node()->AddComponent<Button>()->onClick = [promo] { promo->CloseCrossPromotionPopup(); };
    s.promoPressables["promo-close"] = close->node();
    promo->popup = popup;
    popup->SetActive(false);
}

} // namespace

// The world's settings and device must be set before this call, as both are used without a null
// check.
FirstScene BuildFirstScene(World& world, DataLoader* records) {
    FirstScene s;
    world.sceneName = "Loading";
    // Comes before the lock screen and the popup, which fetch "white" by name.
    world.sprites.Add("white", 1, 1);

    Node* hostNode = world.CreateRoot("KelvGame");
    s.host = hostNode->AddComponent<KelvGame>();
    s.remoteConfig = hostNode->AddComponent<KelvRemoteConfig>();
    const Settings& settings = *world.services().settings;
    s.remoteConfig->androidUrl = settings.storePageUrl;
    s.analytics = hostNode->AddComponent<KelvAnalytics>();
    s.ads = hostNode->AddComponent<KelvAdsManager>();
    s.admob = hostNode->AddComponent<KelvAdmob>();
    s.admob->bannerId = settings.primaryAdsBannerId;
    s.admob->interstitialId = settings.primaryAdsInterstitialId;
    s.progress = hostNode->AddComponent<LoadingProgress>();
    // Captures the progress pointer by value; a reference to `s` would dangle, since `s` is a
    // local.
    s.admob->sceneReady = [p = s.progress] { return p->isSceneLoaded; };
    s.admob->records = records;
    s.bannerTop = hostNode->AddChild("BannerTop");
    s.bannerTop->localPosition = {0, -10, 0};
    s.admob->tr = s.bannerTop;
    s.nimbus = hostNode->AddComponent<KelvNimbusAds>();
    s.nimbus->gameId = settings.secondAdsGameId;
    s.nimbus->bannerPlacement = settings.secondAdsBannerPlacement;
    s.nimbus->interstitialPlacement = settings.secondAdsInterstitialPlacement;
    s.nimbus->testMode = true;
    // Both ad components share the bannerTop node, whose height AppState prints as `trY`.
    s.nimbus->tr = s.bannerTop;
    s.ads->admob = s.admob;
    s.ads->nimbusAd = s.nimbus;
    s.promotion = hostNode->AddComponent<KelvCrossPromotion>();
    s.message = hostNode->AddComponent<KelvMessage>();
    s.host->Adopt({.remote = s.remoteConfig,
                   .analytics = s.analytics,
                   .ads = s.ads,
                   .promotion = s.promotion,
                   .message = s.message});
    s.host->records = records;
    // The host, the admob component and each unit listed by the host share the one records
    // pointer.
    for (BaseKelvUnit* u : s.host->units) {
        u->records = records;
    }
    s.host->lockScreen = BuildLockScreen(world, hostNode);
    BuildPromotionPopup(world, hostNode, s);

    Node* root = world.CreateRoot("Loading");
    s.loadingRoot = root;
    Node* backdrop = root->AddChild("Backdrop");
    auto* backdropSprite = backdrop->AddComponent<SpriteRenderer>();
    // 5.625 by 10 is 9:16, as 10 * 9 / 16 = 5.625.
    backdropSprite->sprite = world.sprites.Add("background", 5.625f, 10);
    backdropSprite->sortingOrder = -100;
    // A phone taller than 9:16 shows no bars above and below the picture.
    backdropSprite->coversScreen = true;

    Node* canvas = root->AddChild("LoadingCanvas");
    canvas->AddComponent<Canvas>();
    AddScaleCanvas(canvas);
    AddCanvasImage(canvas, "Logo", {0, 260, 0}, world.sprites.Add("logo"), 960, 360);
    // One of the game's pieces under the name, as the tray shows it.
    Node* piece = canvas->AddChild("Piece");
    piece->localPosition = {0, -150, 0};
    // It turns about its upright axis while the game loads.
    piece->AddComponent<Rotate>();
    // Column and row of each cell: three in a row and one above the middle.
    const int cells[][2] = {{-1, 0}, {0, 0}, {1, 0}, {0, 1}};
    const Sprite* cell = world.sprites.Add("cell4");
    for (const auto& c : cells) {
        const float step = 100;
        // Taking off half a step centres the two rows on the piece's origin: {0, 1} lands at (0,
        // 50) and {-1, 0} at (-100, -50). Cells of 98 on a step of 100 leave a gap of 2.
        AddCanvasImage(piece, "Cell", {c[0] * step, c[1] * step - step / 2, 0}, cell, 98, 98);
    }
    AddCanvasImage(canvas, "BarBack", {0, -420, 0}, world.sprites.Add("loading_bar_bg"), 720, 63);
    CanvasImage* bar =
        AddCanvasImage(canvas, "Bar", {0, -420, 0}, world.sprites.Add("loading_bar_fill"), 720, 63);
    // The bar lies exactly over its background and starts empty.
    bar->fillAmount = 0;
    Node* label = canvas->AddChild("Label");
    label->localPosition = {0, -510, 0};
    Text* t = label->AddComponent<Text>();
    t->text = LoadUiTexts(ContentDir(), world.services().device->language()).Get("loading");
    t->language = world.services().device->language();
    t->fontSize = 46;
    t->color = {1, 1, 1, 0.9f};

    s.loading = root->AddComponent<LoadingScene>();
    s.loading->loadingbar = bar;
    // Asked for only after Adopt has given the host its units.
    s.loading->services = s.host->services();
    // The same object answers the admob component's sceneReady and feeds AppState's `loading`
    // field.
    s.loading->progress = s.progress;
    return s;
}

} // namespace kb
