#pragma once
#include "app/GameplayScene.h"

namespace kb {

// The screens over the board: top bar with its menu, the game-over popup, the skip button, and
// the gameplay scene's game-over look. Registers what scripts may press.
void BuildHud(World& world, GameplayScene& scene);

// The shown texts of the interface by key ("skip", "gameOver", …), from content.
std::string UiText(const std::string& key);

} // namespace kb
