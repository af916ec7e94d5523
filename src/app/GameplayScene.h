#pragma once
#include "board/GridController.h"
#include "game/GameManager.h"
#include "pieces/BlockControl.h"
#include "pieces/BlockData.h"
#include "platform/Audio.h"
#include "platform/World.h"
#include "services/BaseKelvUnit.h"
#include "ui/SoundManager.h"

#include <map>
#include <string>

namespace kb {

// The parts of the gameplay scene that the app, scripted sessions and tests reach into.
struct GameplayScene {
    Node* root = nullptr;
    GameManager* gameManager = nullptr;
    GridController* grid = nullptr;
    BlockControl* tray = nullptr;
    SoundManager* sound = nullptr;
    AudioSource* source = nullptr;
    Node* skipButton = nullptr;
    class TopBar* topBar = nullptr;
    class GameoverPopup* gameoverPopup = nullptr;
    class RatePopup* ratePopup = nullptr;
    // The praise word over the board and the top bar's new-best flourish.
    class Text* clearWord = nullptr;
    class Text* newBestText = nullptr;
    // The tutorial's hint line and the line over the board when a game ends.
    class Text* tutorialHint = nullptr;
    class Text* endOfGameLine = nullptr;
    // What a script may press, by name: nodes whose collider takes the press.
    std::map<std::string, Node*> pressables;
    // The service units the scene reports to and asks (none without a service host).
    ServiceUnits services;
};

// The layout numbers the scene is built with (world units).
struct GameplayLayout {
    static constexpr float kSquare = 0.436f; // board square spacing = drag piece cell spacing
    static constexpr Vec3 kBoardPosition{0, 0.6f, 0}; // midway between top bar and tray
    static constexpr Vec3 kTrayPosition{-2.17f, -3.31f, 0};
    static constexpr float kTrayScale = 0.23f;
};

// Builds the gameplay scene "Gameplay" in the world. The catalogue and the units must outlive the
// scene.
GameplayScene BuildGameplayScene(World& world, const BlockData& catalogue,
                                 const ServiceUnits& services = {});

// The tutorial's hand and skip button.
void BuildTutorialParts(World& world, GameplayScene& scene, const BlockData& catalogue);

// The eleven sound cues, by name.
const std::vector<std::string>& SoundCueNames();

} // namespace kb
