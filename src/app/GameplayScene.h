#pragma once
#include "board/GridController.h"
#include "engine/Audio.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "game/GameManager.h"
#include "pieces/BlockControl.h"
#include "pieces/BlockData.h"
#include "ui/Hud.h"
#include "ui/SoundManager.h"

#include <map>
#include <string>

namespace kb {

// The parts of the gameplay scene that the app, scripted sessions and tests reach into.
struct GameplayScene : GameplayParts {};

// Builds the gameplay scene "Gameplay" in the world, with its one game. The catalogue must
// outlive the scene; so must the record keeper, which the game saves through (none: the scene
// keeps one of its own on the world's store), and the service units it reports to and asks
// (none without a service host).
GameplayScene BuildGameplayScene(World& world, const BlockData& catalogue,
                                 DataLoader* records = nullptr, const ServiceUnits& services = {});

// The tutorial's hand and skip button.
void BuildTutorialParts(World& world, GameplayScene& scene, const BlockData& catalogue);

// The eleven sound cues, by name.
const std::vector<std::string>& SoundCueNames();

} // namespace kb
