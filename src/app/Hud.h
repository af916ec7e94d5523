#pragma once
#include "app/GameplayScene.h"
#include "platform/Texts.h"

namespace kb {

// The screens over the board: top bar with its menu, the game-over popup, the skip button, and
// the gameplay scene's game-over look. Registers what scripts may press.
void BuildHud(World& world, GameplayScene& scene);

// The popups' panel, a sliced sprite: its corners keep their size at any panel size.
const Sprite* PanelSprite(World& world);

// The interface's texts ("skip", "gameOver", …) in the language, from content/texts/.
TextTable LoadUiTexts(const std::string& language);
// The rating popup's question, instruction and question size in the language.
TextTable LoadRateTexts(const std::string& language);

} // namespace kb
