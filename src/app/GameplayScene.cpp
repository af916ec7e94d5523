#include "app/GameplayScene.h"

#include "app/App.h"

#include "board/BoardPrefabs.h"
#include "board/TutorialLayouts.h"
#include "game/DataLoader.h"
#include "services/KelvAdsManager.h"
#include "services/KelvAnalytics.h"
#include "services/KelvRemoteConfig.h"
#include "services/RemoteValues.h"
#include "ui/GameoverPopup.h"
#include "ui/Hud.h"
#include "ui/RatePopup.h"
#include "ui/ScreenFitting.h"
#include "ui/TopBar.h"

#include <algorithm>
#include <cmath>

namespace kb {
namespace {

// The ad policy saves on the way to the background (and knows when not to); a scene without it
// saves here.
class SaveOnPause : public Behaviour {
  public:
    DataLoader* records = nullptr;
    const KelvAdsManager* ads = nullptr;
    void OnApplicationPause(bool paused) override {
        if (paused && !ads) {
            records->SaveData();
        }
    }
};

// The scene's one game, owned by its root, with the record keeper of a scene built without one.
class GameHolder : public Behaviour {
  public:
    std::unique_ptr<DataLoader> ownRecords;
    Game game;
    ~GameHolder() override {
        // The record keeper may outlive the scene: it must not save a game that is gone.
        if (game.records && game.records->game == &game) {
            game.records->game = nullptr;
        }
    }
};

// The game does not see the screens and the sound player above it; the scene connects them. The
// connections end with the scene, so a later scene does not find this one's handlers.
class SceneWiring : public Behaviour {
  public:
    std::vector<Subscription> subscriptions;
};

// What the player does, reported through the analytics unit (a scene without a service host
// reports nothing).
void WireAnalytics(GameplayScene& scene, std::vector<Subscription>& subs) {
    KelvAnalytics* analytics = scene.services.analytics;
    auto report = [analytics](auto call) {
        return [analytics, call](auto... args) {
            if (analytics) {
                call(*analytics, args...);
            }
        };
    };
    auto& hooks = scene.game->hooks;
    subs.push_back(
        hooks.reportHighScore.Subscribe(report([](KelvAnalytics& a, int p) { a.HighScore(p); })));
    subs.push_back(
        hooks.reportGameOver.Subscribe(report([](KelvAnalytics& a, int s) { a.GameOver(s); })));
    subs.push_back(hooks.reportGameOverCount.Subscribe(
        report([](KelvAnalytics& a, int n) { a.CountGameOver(n); })));
    subs.push_back(
        hooks.tutorialSkipped.Subscribe(report([](KelvAnalytics& a) { a.SkipTutorial(); })));
    subs.push_back(
        hooks.tutorialCompleted.Subscribe(report([](KelvAnalytics& a) { a.TutorialComplete(); })));
    TopBar& top = *scene.topBar;
    subs.push_back(top.onPauseClick.Subscribe(report([](KelvAnalytics& a) { a.PauseClick(); })));
    subs.push_back(top.onReplayClick.Subscribe(report([](KelvAnalytics& a) { a.ReplayClick(); })));
    subs.push_back(top.onHomeClick.Subscribe(report([](KelvAnalytics& a) { a.HomeClick(); })));
}

void WireGameToScreens(GameplayScene& scene) {
    auto* wiring = scene.root->AddComponent<SceneWiring>();
    auto& subs = wiring->subscriptions;
    subs.push_back(scene.game->hooks.playCue.Subscribe(
        [sound = scene.sound](const std::string& cue) { sound->PlayOneShot(cue); }));
    // The remote value, again whenever fresh values arrive (the default without a service host).
    const ServiceUnits services = scene.services;
    Game* game = scene.game;
    game->replayThreshold = services.remoteValues().replayNumber;
    if (services.remote) {
        subs.push_back(services.remote->onRemoteDataApplied.Subscribe(
            [game, services] { game->replayThreshold = services.remoteValues().replayNumber; }));
    }
    WireAnalytics(scene, subs);
    KelvAdsManager* ads = services.ads;
    subs.push_back(scene.gameoverPopup->onShowIad.Subscribe([ads] {
        if (ads) {
            ads->ShowInterstitial();
        }
    }));
    // The store page sends the player out: the pause and resume around it are no app switch.
    subs.push_back(scene.ratePopup->onLeaveForStore.Subscribe([ads] {
        if (ads) {
            ads->leaveAd = true;
        }
    }));
}

} // namespace

const std::vector<std::string>& SoundCueNames() {
    static const std::vector<std::string> names = {
        GlobalValuables::background, GlobalValuables::selectblock, GlobalValuables::place,
        GlobalValuables::explode,    GlobalValuables::click,       GlobalValuables::gameover,
        GlobalValuables::newrecord,  GlobalValuables::startgame,   GlobalValuables::invalid,
        GlobalValuables::scorecount, GlobalValuables::newblock};
    return names;
}

namespace {

// Where the finger must be for the step's piece to land on its targets.
Vec3 TutorialFingerTarget(const GameplayScene& scene, const BlockData& catalogue,
                          const TutorialStep& step) {
    const BlockInfo& shape = catalogue.blockInfos[static_cast<std::size_t>(step.type)];
    int minCellX = 5, minCellY = 5, minX = 10, minY = 10;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            if (shape.Has(x, y, false)) {
                minCellX = std::min(minCellX, x);
                minCellY = std::min(minCellY, y);
            }
        }
    }
    for (const auto& t : step.targets) {
        minX = std::min(minX, t.x);
        minY = std::min(minY, t.y);
    }
    const int ax = minX - (minCellX - 2), ay = minY - (minCellY - 2);
    // The square's world centre, from the board's own layout.
    const Node* board = scene.grid->node();
    const Vec3 square =
        board->TransformPoint({static_cast<float>(ax) - 4.5f, static_cast<float>(ay) - 4.52f, 0});
    // The drag piece's anchor sits above the finger by the drag geometry.
    const float s = GameplayLayout::kSquare;
    return {square.x, square.y - BlockControl::kDragOffsetY - 2 * s, 0};
}

} // namespace

void BuildTutorialParts(World& world, GameplayScene& scene, const BlockData& catalogue) {
    // The pointing hand: its fingertip travels from the step's tray slot to where the finger
    // must be, presses, lifts and starts over.
    world.sprites.Add("hand", 0.8f, 1.0f);
    Node* hand = scene.root->AddChild("Hand");
    auto* handSprite = hand->AddComponent<SpriteRenderer>();
    handSprite->sprite = world.sprites.Get("hand");
    handSprite->sortingOrder = 1100;
    Animator* handAnim = hand->AddComponent<Animator>();
    std::vector<std::pair<Vec3, Vec3>> paths;
    for (const TutorialStep& step : TutorialSteps()) {
        paths.emplace_back(BlockControl::PickupAreaCentre(step.slot),
                           TutorialFingerTarget(scene, catalogue, step));
    }
    handAnim->controller = [paths](Animator& a, float t) {
        const std::string& state = a.state();
        if (state.size() != 6 || state.rfind("Tut_0", 0) != 0) {
            return;
        }
        const int n = state[5] - '1';
        if (n < 0 || n >= static_cast<int>(paths.size())) {
            return;
        }
        const float loop = 2.2f;
        const float u = std::fmod(t, loop);
        const auto [from, to] = paths[static_cast<std::size_t>(n)];
        // Fingertip at the top left of the sprite: the hand hangs below and right of it.
        const Vec3 tip{0.09f, -0.42f, 0};
        float alpha = 1, press = 1;
        Vec3 at = from;
        if (u < 0.25f) {
            alpha = u / 0.25f;
        } else if (u < 0.45f) {
            press = 1 - 0.12f * std::sin((u - 0.25f) / 0.2f * 3.14159f);
        } else if (u < 1.45f) {
            const float k = (u - 0.45f) / 1.0f;
            at = Lerp(from, to, k * k * (3 - 2 * k));
        } else if (u < 1.85f) {
            at = to;
        } else {
            at = to;
            alpha = 1 - (u - 1.85f) / 0.35f;
        }
        a.node()->localPosition = at + tip;
        a.node()->localScale = {press, press, 1};
        if (auto* r = a.node()->GetComponent<SpriteRenderer>()) {
            r->color.a = std::clamp(alpha, 0.0f, 1.0f);
        }
    };
    hand->SetActive(false);
    scene.grid->handAnim = handAnim;
}

GameplayScene BuildGameplayScene(World& world, const BlockData& catalogue, DataLoader* records,
                                 const ServiceUnits& services) {
    RegisterBoardSprites(world);
    GameplayScene scene;
    scene.services = services;
    scene.root = world.CreateRoot("Gameplay");
    auto* holder = scene.root->AddComponent<GameHolder>();
    if (!records) {
        holder->ownRecords = std::make_unique<DataLoader>(world.store, &world);
        records = holder->ownRecords.get();
    }
    Game& game = holder->game;
    scene.game = &game;
    game.records = records;
    game.store = world.store;
    game.world = &world;
    // How the camera frames the board on other screens is the scene's own layout (the 9:16 view,
    // letterboxed); the component takes no part at run time.
    scene.root->AddComponent<ScaleGameplay>()->mainCam = &world.camera;

    // Behind everything, exactly the 9:16 view (5.625 × 10 units).
    Node* backdrop = scene.root->AddChild("Backdrop");
    auto* backdropSprite = backdrop->AddComponent<SpriteRenderer>();
    backdropSprite->sprite = world.sprites.Add("background", 5.625f, 10);
    backdropSprite->sortingOrder = -100;
    backdropSprite->coversScreen = true;

    Node* soundNode = scene.root->AddChild("SoundManager");
    scene.source = soundNode->AddComponent<AudioSource>();
    scene.sound = soundNode->AddComponent<SoundManager>();
    scene.sound->source = scene.source;
    for (const auto& cue : SoundCueNames()) {
        scene.sound->audioClips.push_back(AudioClip{cue});
    }

    // Board: squares one unit apart in its own space, scaled to the drag piece's cell spacing.
    Node* boardNode = scene.root->AddChild("Board");
    boardNode->localPosition = GameplayLayout::kBoardPosition;
    const float s = GameplayLayout::kSquare;
    boardNode->localScale = {s, s, 1};
    Node* background = boardNode->AddChild("Background");
    background->localPosition = {0, -0.02f, 0};
    auto* backgroundSprite = background->AddComponent<SpriteRenderer>();
    backgroundSprite->sprite = world.sprites.Get("board");
    backgroundSprite->sortingOrder = -1;
    scene.grid = boardNode->AddComponent<GridController>();
    scene.grid->gridPrefab = [](Node* parent) { return BuildGridUnit(parent); };
    scene.grid->scoreEffect = BuildScoreEffect(boardNode);

    // Tray: three pieces and the drag piece under one parent.
    Node* trayNode = scene.root->AddChild("Tray");
    trayNode->localPosition = GameplayLayout::kTrayPosition;
    const float t = GameplayLayout::kTrayScale;
    trayNode->localScale = {t, t, 1};
    scene.tray = trayNode->AddComponent<BlockControl>();
    scene.tray->blockData = &catalogue;
    scene.tray->board = scene.grid;
    scene.tray->cellPrefab = [](Node* parent) { return BuildCell(parent, "Cell"); };
    for (int i = 0; i < 8; ++i) {
        scene.tray->cellSprites.push_back(world.sprites.Get("cell" + std::to_string(i)));
    }
    for (int i = 0; i < 3; ++i) {
        Node* piece = trayNode->AddChild("Block" + std::to_string(i));
        piece->localPosition = Block::SlotPosition(i);
        scene.tray->startBlocks[static_cast<std::size_t>(i)] = piece->AddComponent<Block>();
    }
    Node* drag = trayNode->AddChild("MoveBlock");
    scene.tray->moveBlock = drag->AddComponent<Block>();

    Node* managerNode = scene.root->AddChild("GameManager");
    game.anim = managerNode->AddComponent<Animator>();
    game.blockControl = scene.tray;
    game.gridController = scene.grid;
    scene.gameManager = managerNode->AddComponent<GameManager>();
    scene.gameManager->game = &game;
    scene.gameManager->cam = &world.camera;
    scene.gameManager->board = backgroundSprite;
    auto* saveOnPause = managerNode->AddComponent<SaveOnPause>();
    saveOnPause->records = records;
    saveOnPause->ads = services.ads;

    BuildTutorialParts(world, scene, catalogue);
    BuildHud(world, scene, ContentDir());
    WireGameToScreens(scene);
    return scene;
}

} // namespace kb
