#include "app/GameplayScene.h"

#include "board/BoardPrefabs.h"
#include "game/DataLoader.h"

namespace kb {
namespace {

// Until the ad policy owns saving on the way to the background, the scene does it.
class SaveOnPause : public Behaviour {
  public:
    void OnApplicationPause(bool paused) override {
        if (paused) {
            DataLoader::SaveData();
        }
    }
};

} // namespace

const std::vector<std::string>& SoundCueNames() {
    static const std::vector<std::string> names = {
        GlobalValuables::background, GlobalValuables::selectblock, GlobalValuables::place,
        GlobalValuables::explode,    GlobalValuables::click,       GlobalValuables::gameover,
        GlobalValuables::newrecord,  GlobalValuables::startgame,   GlobalValuables::invalid,
        GlobalValuables::scorecount, GlobalValuables::newblock};
    return names;
}

GameplayScene BuildGameplayScene(World& world, const BlockData& catalogue) {
    world.sceneName = "Gameplay";
    RegisterBoardSprites(world);
    GameplayScene scene;
    scene.root = world.CreateRoot("Gameplay");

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
    managerNode->AddComponent<Animator>();
    auto* instances = managerNode->AddComponent<GameplayInstances>();
    instances->soundManager = scene.sound;
    instances->blockControl = scene.tray;
    instances->gridController = scene.grid;
    scene.gameManager = managerNode->AddComponent<GameManager>();
    scene.gameManager->instances = instances;
    scene.gameManager->cam = &world.camera;
    scene.gameManager->board = backgroundSprite;
    managerNode->AddComponent<SaveOnPause>();
    return scene;
}

} // namespace kb
