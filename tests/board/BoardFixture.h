#pragma once
// Shared scaffolding for the board's tests: a world with the board's sprites, a built 10 × 10
// board whose hooks record what the board reports, and helpers to fill squares, describe shapes
// and let game time pass.
#include "backends/headless/HeadlessBackend.h"
#include "board/BoardPrefabs.h"
#include "board/Cell.h"
#include "board/GridController.h"
#include "board/ScoreEffect.h"
#include "engine/Notification.h"
#include "engine/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kb::boardtest {

using XY = std::pair<int, int>;

// A shape from its frame cells (x, y), each stored at entry x + 5·y.
inline BlockInfo Shape(std::initializer_list<XY> frameCells) {
    BlockInfo info;
    info.grid.assign(25, false);
    for (auto [x, y] : frameCells) {
        info.grid[static_cast<std::size_t>(x + 5 * y)] = true;
    }
    return info;
}

// Everything a player could see or the board could later read on one square.
struct SquareLook {
    CellState state;
    Color tint;
    const Sprite* sprite;
    int colorId;
    bool isHint, isCheck, isPaint, isHinting, highlightOn;
    bool operator==(const SquareLook&) const = default;
};

class BoardFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterBoardSprites(world);
        root = world.CreateRoot("Board");
        board = root->AddComponent<GridController>();
        board->cellSprite = [this](int color) { return CellSprite(color); };
        board->gridPrefab = BuildGridUnit;
        board->scoreEffect = BuildScoreEffect(root);
        board->dragLook = [this] { return look; };
        board->hooks.piecePlaced.Add([this](int n, GridUnit* g) {
            placed.emplace_back(n, g);
            board->OnPiecePlaced(n, g);
        });
        scoreSink = board->hooks.addScore.Subscribe([this](int points) {
            scores.push_back(points);
            score += points;
        });
        board->hooks.playCue.Add([this](const std::string& cue) { cues.push_back(cue); });
        board->CreateGrid();
        look = {CellSprite(5), 5};
    }

    const Sprite* CellSprite(int color) const {
        return world.sprites.Get("cell" + std::to_string(color));
    }
    const Sprite* Digit(int d) const { return world.sprites.Get("digit" + std::to_string(d)); }

    GridUnit* Sq(int x, int y) const { return board->At(x, y); }

    // A square filled before the drop under test: present, fully visible, in its own colour.
    void Fill(int x, int y, int color = 1) {
        Cell* c = Sq(x, y)->cell;
        c->state = CellState::Show;
        c->colorId = color;
        c->SetCellSprite(CellSprite(color));
        c->Activate();
    }
    void FillRow(int y, std::initializer_list<int> skipX = {}, int color = 1) {
        for (int x = 0; x < 10; ++x) {
            if (std::find(skipX.begin(), skipX.end(), x) == skipX.end()) {
                Fill(x, y, color);
            }
        }
    }
    void FillColumn(int x, std::initializer_list<int> skipY = {}, int color = 1) {
        for (int y = 0; y < 10; ++y) {
            if (std::find(skipY.begin(), skipY.end(), y) == skipY.end()) {
                Fill(x, y, color);
            }
        }
    }
    void FillAllBut(std::initializer_list<XY> empty) {
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                if (std::find(empty.begin(), empty.end(), XY{x, y}) == empty.end()) {
                    Fill(x, y);
                }
            }
        }
    }

    SquareLook Look(int x, int y) const {
        const GridUnit* g = Sq(x, y);
        const Cell* c = g->cell;
        return {c->state,
                c->spriteRenderer->color,
                c->spriteRenderer->sprite,
                c->colorId,
                c->isHint,
                c->isCheck,
                g->isPaint,
                g->isHinting,
                g->sprtRender->enabled};
    }
    std::vector<SquareLook> Snapshot() const {
        std::vector<SquareLook> all;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                all.push_back(Look(x, y));
            }
        }
        return all;
    }

    bool Drop(const BlockInfo& shape, int x, int y, bool isReverse = false) {
        return board->CheckPutDownPoint(Sq(x, y), shape, isReverse, false);
    }

    void Frames(int n) { HeadlessBackend::RunFrames(world, n); }
    // Lets `seconds` of game time pass in frames of `dt`.
    void Advance(float seconds, float dt) {
        const double end = world.time() + static_cast<double>(seconds) - 1e-7;
        while (world.time() < end) {
            world.Step(dt);
        }
    }

    World world;
    Node* root = nullptr;
    GridController* board = nullptr;
    GridController::DragLook look;
    std::vector<std::pair<int, GridUnit*>> placed;
    std::vector<int> scores;
    int score = 0;
    // The fixture's score handler; a test that wants its own assigns over it.
    Subscription scoreSink;
    std::vector<std::string> cues;
};

} // namespace kb::boardtest
