#include "ui/Hud.h"

#include "board/GridController.h"
#include "board/ScoreEffect.h"
#include "engine/Button.h"
#include "engine/Canvas.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "game/DataLoader.h"
#include "game/Game.h"
#include "game/GameManager.h"
#include "services/KelvAdmob.h"
#include "services/KelvAdsManager.h"
#include "ui/GameoverPopup.h"
#include "ui/PlayTexts.h"
#include "ui/RatePopup.h"
#include "ui/ScreenFitting.h"
#include "ui/SoundManager.h"
#include "ui/TopBar.h"
#include "ui/TopBarButtons.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace kb {
namespace {

constexpr float kPxPerUnit = Canvas::kReferenceHeight / 10; // canvas pixels per world unit
constexpr float kTopBarY = 4.53f;

float EaseOut(float t) {
    t = Clamp01(t);
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// A round world-space button: sprite, collider and the press behaviour T.
template <class T>
T* WorldButton(World& world, Node* parent, const char* name, const char* sprite, Vec3 at) {
    Node* n = parent->AddChild(name);
    n->localPosition = at;
    auto* r = n->AddComponent<SpriteRenderer>();
    r->sprite = world.sprites.Get(sprite);
    r->sortingOrder = 70;
    n->AddComponent<BoxCollider>()->size = {0.7f, 0.7f, 1};
    T* b = n->AddComponent<T>();
    b->sprite = r;
    return b;
}

Text* AddText(Node* parent, const char* name, Vec3 at, const std::string& text, float size,
              Color color, TextAlignment align = TextAlignment::Center) {
    Text* t = AddCanvasText(parent, name, at, text, size, color, align);
    // The language's own faces first: the same character is drawn differently in Japanese and
    // in Chinese, and Thai needs its face ahead of the Latin one.
    t->language = parent->world().services().device->language();
    return t;
}

// A canvas button: an image that takes presses, dimming while held.
Button* CanvasButton(Node* parent, const char* name, Vec3 at, const Sprite* sprite, float w,
                     float h) {
    CanvasImage* img = AddCanvasImage(parent, name, at, sprite, w, h);
    Node* n = img->node();
    n->AddComponent<BoxCollider>()->size = {w, h, 1};
    auto* b = n->AddComponent<Button>();
    b->onDown = [img] { img->color = GlobalValuables::hintColor; };
    // A press that comes up elsewhere is no click, and the image is lit again all the same.
    b->onUp = [img] { img->color = GlobalValuables::whiteColor; };
    return b;
}

// The skip button sits at the bottom edge, where the banner goes: it keeps above the object the
// banner puts just above itself, and while ads may show, above the banner's slot from the start,
// so a banner that arrives later does not move it from under a finger.
class KeepAboveBanner : public Behaviour {
  public:
    const KelvAdsManager* ads = nullptr;
    float baseY = 0;
    float halfHeight = 0;
    void Update() override { Place(); }
    // Also when the button is made: it is first shown before its first Update, and a press
    // aimed at it then must find it where it stays.
    void Place() {
        const Node* top = ads && ads->admob ? ads->admob->tr : nullptr;
        float y = baseY;
        if (top) {
            float edge = top->position().y;
            if (!ads->adsSwitchedOff()) {
                edge = std::max(edge, ads->admob->BannerEdgeY());
            }
            const float camY = node()->world().camera.position.y;
            y = std::max(baseY, (edge - camY) * kPxPerUnit + halfHeight);
        }
        node()->localPosition.y = y;
    }
};

// One line over the board for the tutorial's step the player is on, and a short word when the
// last step is done (not when the tutorial is skipped).
class TutorialHint : public Behaviour {
  public:
    Text* line = nullptr;
    Text* shadow = nullptr;
    CanvasGroup* group = nullptr;
    Game* game = nullptr;
    std::array<std::string, 5> hints;
    std::string wellDone;
    float hintSize = 58, doneSize = 96;

    void Update() override {
        const float dt = Time::deltaTime();
        const int step = game->tutNumb;
        const bool onStep = game->isTutorial && step >= 0 && step < 5;
        if (wasTutorial_ && !game->isTutorial && step == 5) {
            doneLeft_ = 1.8f; // the loop ran through its last step: completed
            Show(wellDone, doneSize, {1, 0.88f, 0.3f, 1});
        }
        wasTutorial_ = game->isTutorial;
        if (doneLeft_ > 0) {
            doneLeft_ -= dt;
            group->alpha = Clamp01(std::min((1.8f - doneLeft_) / 0.2f, doneLeft_ / 0.4f));
            const float pop = 0.8f + 0.2f * EaseOut((1.8f - doneLeft_) / 0.25f);
            line->node()->parent()->localScale = {pop, pop, 1};
            if (doneLeft_ <= 0) {
                Hide();
            }
            return;
        }
        if (!onStep) {
            Hide();
            return;
        }
        if (step != shownStep_) {
            shownStep_ = step;
            Show(hints[static_cast<std::size_t>(step)], hintSize, {1, 1, 1, 1});
            group->alpha = 0;
        }
        group->alpha = std::min(1.0f, group->alpha + dt / 0.25f);
    }

  private:
    void Show(const std::string& text, float size, Color color) {
        line->text = shadow->text = text;
        line->fontSize = shadow->fontSize = size;
        line->color = color;
        line->node()->parent()->localScale = Vec3::One();
        line->node()->parent()->SetActive(true);
    }
    void Hide() {
        shownStep_ = -1;
        line->node()->parent()->SetActive(false);
    }
    bool wasTutorial_ = false;
    int shownStep_ = -1;
    float doneLeft_ = 0;
};

// When no piece fits any more, a line over the board says so while the cells fade, until a panel
// (the game-over one or the rating popup) takes over.
class EndOfGameLine : public Behaviour {
  public:
    Node* content = nullptr;
    CanvasGroup* group = nullptr;
    float baseY = 0;
    Game* game = nullptr;
    GameoverPopup* gameoverPopup = nullptr;
    RatePopup* ratePopup = nullptr;

    void Update() override {
        const bool panel =
            (gameoverPopup && gameoverPopup->shown()) || (ratePopup && ratePopup->shown());
        const bool show = game->gameState() == GameState::GAMEOVER && !panel;
        if (!show) {
            content->SetActive(false);
            t_ = 0;
            return;
        }
        content->SetActive(true);
        t_ += Time::deltaTime();
        const float in = EaseOut(t_ / 0.35f);
        group->alpha = in;
        content->localPosition.y = baseY + 40 * (1 - in);
    }

  private:
    float t_ = 0;
};

// The play button breathes once the popup accepts it, so the player sees it is live.
class ReadyPulse : public Behaviour {
  public:
    GameoverPopup* popup = nullptr;
    float t = 0;
    void Update() override {
        t += Time::deltaTime();
        const float s = popup->canOpen ? 1 + 0.05f * std::sin(t * 5.5f) : 1;
        node()->localScale = {s, s, 1};
    }
};

} // namespace

namespace {
// The connections of the game to the screens; they end with the scene.
class HudWiring : public Behaviour {
  public:
    std::vector<Subscription> subscriptions;
};
} // namespace

const Sprite* PanelSprite(World& world) {
    // The borders are tools/gen_sprites.py's slices of the picture.
    return world.sprites.SetBorders("popup_panel", {112, 112, 112, 112});
}

TextTable LoadUiTexts(const std::string& contentDir, const std::string& language) {
    return TextTable::Load(contentDir + "/texts/ui_texts.json", language);
}

TextTable LoadRateTexts(const std::string& contentDir, const std::string& language) {
    return TextTable::Load(contentDir + "/texts/rate_texts.json", language);
}

void BuildHud(World& world, GameplayParts& scene, const std::string& contentDir) {
    const TextTable texts = LoadUiTexts(contentDir, world.services().device->language());
    auto UiText = [&texts](const std::string& key) { return texts.Get(key); };
    for (const char* name :
         {"btn_pause", "btn_sound_on", "btn_sound_off", "btn_replay", "btn_rank", "btn_home"}) {
        world.sprites.Add(name, 0.7f, 0.7f);
    }
    world.sprites.Add("white", 1, 1);
    const std::string lang = world.services().device->language();
    Node* canvasNode = scene.root->AddChild("HudCanvas");
    canvasNode->AddComponent<Canvas>()->sortingOrder = 1;
    AddScaleCanvas(canvasNode);

    // ---- top bar ----
    Node* bar = scene.root->AddChild("TopBar");
    TopBar* top = bar->AddComponent<TopBar>();
    Animator* barAnim = bar->AddComponent<Animator>();
    // The strip is a world sprite so the bar's buttons (world sprites with colliders) sit on it.
    Node* strip = bar->AddChild("Strip");
    strip->localPosition = {0, kTopBarY, 0};
    auto* stripSprite = strip->AddComponent<SpriteRenderer>();
    stripSprite->sprite = world.sprites.Add("topbar", 5.625f, 0.9375f);
    stripSprite->sortingOrder = 60;
    top->ScoreText =
        AddText(canvasNode, "ScoreText", {0, kTopBarY * kPxPerUnit + 8, 0}, "0", 96, {1, 1, 1, 1});
    CanvasImage* crown = AddCanvasImage(canvasNode, "Crown", {-440, kTopBarY * kPxPerUnit + 6, 0},
                                        world.sprites.Add("crown"), 76, 76);
    top->BestText = AddText(canvasNode, "BestText", {-390, kTopBarY * kPxPerUnit + 4, 0}, "0", 56,
                            {1, 0.84f, 0.35f, 1}, TextAlignment::Left);

    // A new best during play: the crown and the best figure light up, and a short word drops in
    // under them and fades.
    Node* flourish = canvasNode->AddChild("NewBest");
    flourish->localPosition = {-330, kTopBarY * kPxPerUnit - 120, 0};
    auto* flourishGroup = flourish->AddComponent<CanvasGroup>();
    AddText(flourish, "Shadow", {3, -5, 0}, UiText("newBest"), 60, {0.05f, 0.04f, 0.2f, 0.8f})
        ->language = lang;
    Text* flourishText =
        AddText(flourish, "Word", {0, 0, 0}, UiText("newBest"), 60, {1, 0.88f, 0.3f, 1});
    flourishText->language = lang;
    flourish->SetActive(false);
    scene.newBestText = flourishText;
    auto* flourishAnim = flourish->AddComponent<AnimationPlayer>();
    flourishAnim->clip.length = 1.8f;
    Text* bestText = top->BestText;
    flourishAnim->clip.apply = [crown, bestText, flourishGroup](Node& n, float t) {
        const float in = EaseOut(t / 0.25f);
        const float out = t < 1.4f ? 1 : Clamp01(1 - (t - 1.4f) / 0.4f);
        flourishGroup->alpha = in * out;
        n.localPosition.y = kTopBarY * kPxPerUnit - 120 + 30 * (1 - in);
        const float s = 0.6f + 0.4f * in + 0.08f * std::sin(Clamp01(t / 1.4f) * 3.14159f);
        n.localScale = {s, s, 1};
        // The crown swells once and the figure turns bright while the word is up.
        const float glow = std::sin(Clamp01(t / 1.8f) * 3.14159f);
        const float c = 1 + 0.35f * std::sin(Clamp01(t / 0.6f) * 3.14159f);
        crown->node()->localScale = {c, c, 1};
        bestText->color = Lerp(Color{1, 0.84f, 0.35f, 1}, Color{1, 1, 0.85f, 1}, glow);
        if (t >= 1.8f) {
            n.SetActive(false);
            crown->node()->localScale = Vec3::One();
            bestText->color = {1, 0.84f, 0.35f, 1};
        }
    };
    top->newBest = [flourish, flourishAnim] {
        flourish->SetActive(true);
        flourishAnim->Play();
    };
    auto* pause = WorldButton<PauseButton>(world, bar, "Pause", "btn_pause", {2.32f, kTopBarY, 0});
    scene.pressables["pause"] = pause->node();

    // The menu hangs below the pause button and slides in from the right edge.
    Node* menu = bar->AddChild("Menu");
    const float inX = 3.4f, outX = 0;
    menu->localPosition = {inX, 0, 0};
    // The card the buttons sit on, so the menu reads as one thing over the board's right column.
    Node* card = menu->AddChild("Backdrop");
    card->localPosition = {2.32f, 2.325f, 0};
    auto* cardSprite = card->AddComponent<SpriteRenderer>();
    world.sprites.Add("menu_panel", 1.02f, 3.4f);
    // Sliced like the popups' panel; drawn at 192 pixels to 1.02 units, as it was laid out.
    cardSprite->sprite = world.sprites.SetBorders("menu_panel", {70, 70, 70, 70}, 192 / 1.02f);
    cardSprite->sortingOrder = 69;
    auto* sound = WorldButton<SoundButton>(world, menu, "Sound", "btn_sound_on", {2.32f, 3.6f, 0});
    auto* replay =
        WorldButton<ReplayButton>(world, menu, "Replay", "btn_replay", {2.32f, 2.75f, 0});
    auto* rank = WorldButton<RankButton>(world, menu, "Rank", "btn_rank", {2.32f, 1.9f, 0});
    auto* home = WorldButton<HelpButton>(world, menu, "Home", "btn_home", {2.32f, 1.05f, 0});
    scene.pressables["sound"] = sound->node();
    scene.pressables["replay"] = replay->node();
    scene.pressables["rank"] = rank->node();
    scene.pressables["home"] = home->node();
    top->soundRender = sound->sprite;
    top->soundSprites = {world.sprites.Get("btn_sound_on"), world.sprites.Get("btn_sound_off")};
    menu->SetActive(false);
    barAnim->onParameter = [](Animator& a, const std::string& param, int value) {
        if (param == "state") {
            a.Play(value == 1 ? "MenuOut" : "MenuIn");
        }
    };
    barAnim->controller = [menu, inX, outX](Animator& a, float t) {
        const float k = EaseOut(t / 0.22f);
        if (a.state() == "MenuOut") {
            menu->SetActive(true);
            menu->localPosition.x = inX + (outX - inX) * k;
        } else if (a.state() == "MenuIn") {
            menu->localPosition.x = outX + (inX - outX) * k;
            if (k >= 1) {
                menu->SetActive(false); // off screen: nothing there to press
            }
        }
    };

    // ---- the game-over look: everything dims behind the popup ----
    // The popups' canvas draws above the world (the tutorial's raised board and hand included)
    // and above the play canvas (the top bar's figures, the tutorial's Skip and hints); the
    // shade is its first child, so only the popups are drawn over it.
    Node* popupCanvas = scene.root->AddChild("PopupCanvas");
    popupCanvas->AddComponent<Canvas>()->sortingOrder = 10;
    AddScaleCanvas(popupCanvas);
    CanvasImage* dimSprite =
        AddCanvasImage(popupCanvas, "GameoverShade", {0, 0, 0}, world.sprites.Get("white"),
                       Canvas::kReferenceWidth, Canvas::kReferenceHeight, {0.02f, 0.02f, 0.08f, 0});
    dimSprite->coversScreen = true;
    Animator* look = scene.gameManager->node()->GetComponent<Animator>();
    look->onParameter = [](Animator& a, const std::string& param, int value) {
        if (param == "state") {
            a.Play(value == 1 ? "Gameover" : "Play");
        }
    };
    look->controller = [dimSprite](Animator& a, float t) {
        const float k = Clamp01(t / 0.4f);
        if (a.state() == "Gameover") {
            dimSprite->color.a = std::max(dimSprite->color.a, 0.6f * k);
        } else if (a.state() == "Play") {
            dimSprite->color.a = std::min(dimSprite->color.a, 0.6f * (1 - k));
        }
    };

    // ---- the game-over popup ----
    Node* popupNode = popupCanvas->AddChild("GameoverPopup");
    popupNode->localPosition = {0, 60, 0};
    auto* group = popupNode->AddComponent<CanvasGroup>();
    group->alpha = 0;
    GameoverPopup* popup = popupNode->AddComponent<GameoverPopup>();
    // While it takes presses, every press is its own: nothing under it (the tray below the
    // panel, the tutorial's Skip) sees any part of a touch (its own buttons, made later, win).
    popupNode->AddChild("Blocker")->AddComponent<BoxCollider>()->size = {
        Canvas::kReferenceWidth * 3, Canvas::kReferenceHeight * 3, 1};
    popup->canvasGr = group;
    popup->termsOfUseUrl = world.services().settings->termsOfUseUrl;
    AddCanvasImage(popupNode, "Panel", {0, 0, 0}, PanelSprite(world), 900, 1120);
    popup->titleText =
        AddText(popupNode, "Title", {0, 440, 0}, UiText("gameOver"), 100, {1, 1, 1, 1});
    popup->titleText->maxWidth = 780;
    popup->gameOverTitle = UiText("gameOver");
    popup->pausedTitle = UiText("paused");
    popup->bestLabel =
        AddText(popupNode, "BestLabel", {0, 290, 0}, UiText("best"), 52, {0.75f, 0.78f, 0.95f, 1});
    popup->bestLabel->maxWidth = 780;
    popup->bestCaption = UiText("best");
    popup->newBestCaption = UiText("newRecord");
    // The panel says what the top bar celebrated during the game.
    popup->endedWithNewBest = [top] { return top->beatBestThisGame(); };
    AddCanvasImage(popupNode, "Crown", {-150, 210, 0}, world.sprites.Get("crown"), 70, 70);
    popup->bestText = AddText(popupNode, "BestText", {0, 210, 0}, "0", 78, {1, 0.84f, 0.35f, 1});
    AddText(popupNode, "ScoreLabel", {0, 90, 0}, UiText("score"), 52, {0.75f, 0.78f, 0.95f, 1})
        ->maxWidth = 780;
    popup->scoreText = AddText(popupNode, "ScoreText", {0, -30, 0}, "0", 150, {1, 1, 1, 1});
    Button* play =
        CanvasButton(popupNode, "Play", {0, -290, 0}, world.sprites.Add("btn_play"), 280, 280);
    play->node()->AddComponent<ReadyPulse>()->popup = popup;
    auto* playImage = play->node()->GetComponent<CanvasImage>();
    play->onClick = [popup, playImage] {
        playImage->color = GlobalValuables::whiteColor;
        popup->PlayButton();
    };
    Text* termsText = AddText(popupNode, "Terms", {0, -490, 0}, UiText("termsOfUse"), 40,
                              {0.7f, 0.75f, 0.95f, 1});
    termsText->maxWidth = 640;
    Node* terms = termsText->node();
    // As wide as the longest translation may be drawn.
    terms->AddComponent<BoxCollider>()->size = {640, 80, 1};
    terms->AddComponent<Button>()->onClick = [popup] { popup->TermOfUse(); };
    // Pressing play closes the panel at once; the animation that marks the new start lives
    // beside it: a soft flash over the whole picture that fades as the board pops back in.
    Node* flash = popupCanvas->AddChild("PlayFlash");
    auto* flashImage = flash->AddComponent<CanvasImage>();
    flashImage->sprite = world.sprites.Get("white");
    flashImage->width = Canvas::kReferenceWidth;
    flashImage->height = Canvas::kReferenceHeight;
    flashImage->color = {1, 1, 1, 0};
    flashImage->coversScreen = true;
    popup->anim = flash->AddComponent<AnimationPlayer>();
    popup->anim->clip.length = 0.45f;
    popup->anim->clip.apply = [flashImage](Node&, float t) {
        const float k = Clamp01(t / 0.45f);
        flashImage->color.a = 0.35f * (1 - k) * (1 - k);
    };
    scene.pressables["play"] = play->node();
    scene.pressables["terms"] = terms;
    scene.gameoverPopup = popup;
    scene.topBar = top;

    // ---- the rating popup, over the game-over look in place of the game-over popup ----
    Node* rateNode = popupCanvas->AddChild("RatePopup");
    rateNode->localPosition = {0, 60, 0};
    auto* rateGroup = rateNode->AddComponent<CanvasGroup>();
    rateGroup->alpha = 0;
    RatePopup* rate = rateNode->AddComponent<RatePopup>();
    // While it is up, nothing under it takes a press (its own buttons, made later, win).
    rateNode->AddChild("Blocker")->AddComponent<BoxCollider>()->size = {
        Canvas::kReferenceWidth * 3, Canvas::kReferenceHeight * 3, 1};
    rate->canvasGr = rateGroup;
    rate->storePageUrl = world.services().settings->storePageUrl;
    rate->texts = LoadRateTexts(contentDir, lang);
    // A shade of its own over the whole window: the panel is shorter than the game-over one, and
    // the board's top row would otherwise show above its edge.
    CanvasImage* rateShade =
        AddCanvasImage(rateNode, "Shade", {0, -60, 0}, world.sprites.Get("white"),
                       Canvas::kReferenceWidth, Canvas::kReferenceHeight);
    rateShade->color = {0.02f, 0.02f, 0.08f, 0.6f};
    rateShade->coversScreen = true;
    AddCanvasImage(rateNode, "Panel", {0, 0, 0}, PanelSprite(world), 900, 960);
    AddText(rateNode, "Title", {0, 380, 0}, UiText("rateUs"), 90, {1, 1, 1, 1})->maxWidth = 640;
    // The question is long in some languages: it breaks into lines inside the panel.
    rate->Description = AddText(rateNode, "Description", {0, 205, 0}, "", 61, {1, 1, 1, 1});
    rate->Description->maxWidth = 780;
    rate->Description->wrap = true;
    const Sprite* starEmpty = world.sprites.Add("star_empty");
    const Sprite* starFull = world.sprites.Add("star_full");
    for (int i = 0; i < 5; ++i) {
        const std::string name = "star" + std::to_string(i + 1);
        Button* star = CanvasButton(rateNode, name.c_str(), {-320.0f + 160.0f * i, -30, 0},
                                    starEmpty, 140, 140);
        auto* starImage = star->node()->GetComponent<CanvasImage>();
        Node* mark = AddCanvasImage(star->node(), "Mark", {0, 0, 0}, starFull, 140, 140)->node();
        mark->SetActive(false);
        rate->stars.push_back(mark);
        star->onClick = [rate, starImage, i] {
            starImage->color = GlobalValuables::whiteColor;
            rate->OnClick(i + 1);
        };
        scene.pressables[name] = star->node();
    }
    rate->explain = AddText(rateNode, "Explain", {0, -185, 0}, "", 48, {0.75f, 0.78f, 0.95f, 1});
    rate->explain->maxWidth = 780;
    Button* ok = CanvasButton(rateNode, "Ok", {0, -345, 0}, world.sprites.Add("btn_ok"), 320, 128);
    auto* okImage = ok->node()->GetComponent<CanvasImage>();
    AddText(ok->node(), "Label", {0, 4, 0}, UiText("ok"), 56, {1, 1, 1, 1})->maxWidth = 280;
    ok->onClick = [rate, okImage] {
        okImage->color = GlobalValuables::whiteColor;
        rate->OkButton();
    };
    ok->node()->SetActive(false);
    rate->okButton = ok->node();
    Button* close =
        CanvasButton(rateNode, "Close", {380, 410, 0}, world.sprites.Add("btn_close"), 110, 110);
    auto* closeImage = close->node()->GetComponent<CanvasImage>();
    close->onClick = [rate, closeImage] {
        closeImage->color = GlobalValuables::whiteColor;
        rate->Close();
    };
    scene.pressables["ok"] = ok->node();
    scene.pressables["close"] = close->node();
    scene.ratePopup = rate;

    // ---- praise for a drop that clears two lines or more, above the drop's floating number ----
    Node* word = canvasNode->AddChild("ClearWord");
    // Where the word starts its rise; set at each clear from where the number is.
    auto wordBase = std::make_shared<float>(GameplayLayout::kBoardPosition.y * kPxPerUnit + 40);
    word->localPosition = {0, *wordBase, 0};
    auto* wordGroup = word->AddComponent<CanvasGroup>();
    Text* wordShadow = AddText(word, "Shadow", {5, -8, 0}, "", 132, {0.05f, 0.04f, 0.2f, 0.85f});
    Text* wordText = AddText(word, "Word", {0, 0, 0}, "", 132, {1, 0.9f, 0.35f, 1});
    wordShadow->language = wordText->language = lang;
    word->SetActive(false);
    auto* wordAnim = word->AddComponent<AnimationPlayer>();
    wordAnim->clip.length = 1.1f;
    wordAnim->clip.apply = [wordGroup, wordBase](Node& n, float t) {
        const float pop =
            t < 0.14f ? 0.5f + 0.7f * (t / 0.14f) : (t < 0.26f ? 1.2f - 1.67f * (t - 0.14f) : 1.0f);
        n.localScale = {pop, pop, 1};
        n.localPosition.y = *wordBase + 60 * Clamp01((t - 0.3f) / 0.8f);
        wordGroup->alpha = t < 0.75f ? 1 : Clamp01(1 - (t - 0.75f) / 0.35f);
        if (t >= 1.1f) {
            n.SetActive(false);
        }
    };
    scene.clearWord = wordText;
    // The board and these texts belong to one scene and end together.
    GridController* grid = scene.grid;
    scene.grid->hooks.linesCleared.Add(
        [word, wordText, wordShadow, wordAnim, texts, grid, wordBase](int lines) {
            const std::string id = ClearWordId(lines);
            if (id.empty()) {
                return;
            }
            // The number rises 0.9 of a unit from where it appears; the word keeps a line's height
            // above the whole of that rise, or below the number where the top bar leaves no room.
            if (grid->scoreEffect && grid->scoreEffect->node()->activeSelf()) {
                const float camY = word->world().camera.position.y;
                const float numberY = (grid->scoreEffect->node()->position().y - camY) * kPxPerUnit;
                const float above = numberY + 1.35f * kPxPerUnit;
                const float barBottom = (kTopBarY - 0.55f - camY) * kPxPerUnit;
                *wordBase = above + 60 + 80 < barBottom ? above : numberY - 0.75f * kPxPerUnit;
            }
            wordText->text = wordShadow->text = texts.Get(id);
            word->SetActive(true);
            wordAnim->Play();
        });

    // ---- the tutorial's hints, in the band between the top bar and the board ----
    {
        Node* hintRoot = canvasNode->AddChild("TutorialHint");
        auto* hint = hintRoot->AddComponent<TutorialHint>();
        hint->game = scene.game;
        Node* band = hintRoot->AddChild("Line");
        band->localPosition = {0, 660, 0};
        hint->group = band->AddComponent<CanvasGroup>();
        hint->shadow = AddText(band, "Shadow", {4, -6, 0}, "", 58, {0.05f, 0.04f, 0.2f, 0.85f});
        hint->line = AddText(band, "Text", {0, 0, 0}, "", 58, {1, 1, 1, 1});
        for (Text* t : {hint->shadow, hint->line}) {
            t->language = lang;
            t->maxWidth = 1000; // one line: a long translation is drawn smaller
        }
        for (int i = 0; i < 5; ++i) {
            hint->hints[static_cast<std::size_t>(i)] = UiText("tutorial" + std::to_string(i + 1));
        }
        hint->wellDone = UiText("wellDone");
        band->SetActive(false);
        scene.tutorialHint = hint->line;
    }

    // ---- the end of a game: a line over the fading board ----
    {
        Node* endRoot = canvasNode->AddChild("EndOfGame");
        auto* end = endRoot->AddComponent<EndOfGameLine>();
        end->game = scene.game;
        end->gameoverPopup = scene.gameoverPopup;
        end->ratePopup = scene.ratePopup;
        Node* content = endRoot->AddChild("Line");
        end->baseY = GameplayLayout::kBoardPosition.y * kPxPerUnit;
        content->localPosition = {0, end->baseY, 0};
        end->content = content;
        end->group = content->AddComponent<CanvasGroup>();
        AddCanvasImage(content, "Band", {0, 0, 0}, world.sprites.Get("white"), 1080, 170,
                       {0.03f, 0.03f, 0.1f, 0.7f});
        Text* shadow = AddText(content, "Shadow", {4, -7, 0}, UiText("noMoreSpace"), 92,
                               {0.05f, 0.04f, 0.2f, 0.85f});
        Text* text = AddText(content, "Text", {0, 0, 0}, UiText("noMoreSpace"), 92, {1, 1, 1, 1});
        for (Text* t : {shadow, text}) {
            t->language = lang;
            t->maxWidth = 980;
        }
        content->SetActive(false);
        scene.endOfGameLine = text;
    }

    // ---- the tutorial's skip button ----
    Node* skipCanvasParent = canvasNode;
    Button* skip = CanvasButton(skipCanvasParent, "SkipTutorial", {0, -4.4f * kPxPerUnit, 0},
                                world.sprites.Add("btn_skip"), 300, 120);
    auto* keep = skip->node()->AddComponent<KeepAboveBanner>();
    keep->ads = scene.services.ads;
    keep->baseY = -4.4f * kPxPerUnit;
    keep->halfHeight = 60;
    keep->Place();
    auto* skipImage = skip->node()->GetComponent<CanvasImage>();
    AddText(skip->node(), "Label", {0, 4, 0}, UiText("skip"), 52, {1, 1, 1, 1})->maxWidth = 260;
    GameManager* manager = scene.gameManager;
    skip->onClick = [manager, skipImage] {
        skipImage->color = GlobalValuables::whiteColor;
        manager->SkipTutorial();
    };
    skip->node()->SetActive(false);
    manager->skipTut = skip->node();
    scene.skipButton = skip->node();
    scene.pressables["skip"] = skip->node();

    // The bar, the popups and the game they show, connected.
    Game& game = *scene.game;
    top->game = &game;
    top->sound = scene.sound;
    top->gameoverPopup = popup;
    top->ratePopup = rate;
    top->pauseButton = pause;
    top->soundButton = sound;
    top->replayButton = replay;
    top->rankButton = rank;
    top->helpButton = home;
    popup->game = &game;
    rate->records = game.records;
    rate->gameoverPopup = popup;
    auto& subs = scene.root->AddComponent<HudWiring>()->subscriptions;
    subs.push_back(
        top->onRestartGame.Subscribe([&game](bool isLoad) { game.OnRestartGame(isLoad); }));
    subs.push_back(game.hooks.openGameoverPopup.Subscribe(
        [popup](bool showInterstitial) { popup->OpenPopup(showInterstitial); }));
    subs.push_back(game.hooks.openRatePopup.Subscribe([rate] { rate->OpenPopup(); }));
    game.gameoverPopupShown = [popup] { return popup->shown(); };
}

} // namespace kb
