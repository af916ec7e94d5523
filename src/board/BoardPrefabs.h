#pragma once
#include "board/Cell.h"
#include "board/GridUnit.h"
#include "board/ScoreEffect.h"

namespace kb {

// The templates the board and the pieces copy: what a cell tile and a board square are made of.
Cell* BuildCell(Node* parent, const std::string& name);
GridUnit* BuildGridUnit(Node* parent);
ScoreEffect* BuildScoreEffect(Node* parent);
// Registers the board's sprites (cells, highlight, digits…) in the world's table by name.
void RegisterBoardSprites(World& world);

} // namespace kb
