#pragma once
#include "engine/Math.h"
#include "engine/Texts.h"
#include "engine/World.h"
#include "services/BaseKelvUnit.h"

#include <map>
#include <string>

namespace kb {

class AudioSource;
class BlockControl;
class Game;
class GameManager;
class GameoverPopup;
class GridController;
class RatePopup;
class SoundManager;
class Text;
class TopBar;

// The parts of the gameplay scene: those the scene's builder makes (root, game, board, tray,
// sound) and those the HUD adds over them. The app, scripted sessions and tests reach into them.
struct GameplayParts {
    Node* root = nullptr;
    // The scene's one game; it lives as long as the scene's root.
    Game* game = nullptr;
    GameManager* gameManager = nullptr;
    GridController* grid = nullptr;
    BlockControl* tray = nullptr;
    SoundManager* sound = nullptr;
    AudioSource* source = nullptr;
    Node* skipButton = nullptr;
    TopBar* topBar = nullptr;
    GameoverPopup* gameoverPopup = nullptr;
    RatePopup* ratePopup = nullptr;
    // The praise word over the board and the top bar's new-best flourish.
    Text* clearWord = nullptr;
    Text* newBestText = nullptr;
    // The tutorial's hint line and the line over the board when a game ends.
    Text* tutorialHint = nullptr;
    Text* endOfGameLine = nullptr;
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

// The screens over the board: top bar with its menu, the game-over popup, the rating popup, the
// skip button, and the gameplay scene's game-over look, connected to the scene's game. Registers
// what scripts may press. The texts are read from the content folder.
void BuildHud(World& world, GameplayParts& scene, const std::string& contentDir);

// The popups' panel, a sliced sprite: its corners keep their size at any panel size.
const Sprite* PanelSprite(World& world);

// The interface's texts ("skip", "gameOver", …) in the language, from the content folder's texts/.
TextTable LoadUiTexts(const std::string& contentDir, const std::string& language);
// The rating popup's question, instruction and question size in the language.
TextTable LoadRateTexts(const std::string& contentDir, const std::string& language);

} // namespace kb
