/*
 * Drives the tray of three pieces through scripted drags, raw touches and direct calls, and checks
 * the slots, the drawn cells, the game state, the sounds and the saved record that result. Most
 * tests start a game, replace the dealt pieces with SetPiece so that nothing hangs on the deal,
 * prepare the board with Fill or FillAllBut, and then act. A piece's place in `startBlocks` is not
 * its slot: the place is fixed, while `Id` holds the slot and changes as pieces are used.
 * `moveBlock` is the separate block that is dragged. Sound tests call TakePlayed before they act,
 * so that earlier sounds stay out of the list they compare.
 */
#include "support/SceneFixture.h"

namespace kb::test {
namespace {

class GameTray : public SceneFixture {};

TEST_F(GameTray, UsingSlotZeroSlidesTheOthersLeftAndFliesANewPieceIntoSlotTwo) {
    StartGame();
    SetPiece(0, BlockType::One, 1, 0);
    SetPiece(1, BlockType::RowTwo, 2, 1);
    SetPiece(2, BlockType::ColTwo, 3, 2);
    Run("drag 0 0 0");
    // The drop happened in the last frame of the drag: the slides and the fly-in are under way.
    EXPECT_EQ(tray().startBlocks[1]->Id, 0);
    EXPECT_EQ(tray().startBlocks[2]->Id, 1);
    EXPECT_EQ(tray().startBlocks[0]->Id, 2);
    const Vec3 sliding = tray().startBlocks[1]->node()->localPosition;
    // Ranges are enough here, because the exact position depends on how far the slide has come in
    // this frame. The exact positions are checked once the movement is over.
    EXPECT_GT(sliding.x, 1.0f);
    EXPECT_LT(sliding.x, 7.5f);
    const Vec3 flying = tray().startBlocks[0]->node()->localPosition;
    EXPECT_GT(flying.x, 14.0f); // on its way from (23, −7)
    EXPECT_LT(flying.y, 0.0f);
    // The new piece grows as it flies in; it has its full size when it arrives.
    EXPECT_LT(tray().startBlocks[0]->node()->localScale.x, 1.0f);
    Run("wait 0.3");
    for (const Block* b : tray().startBlocks) {
        EXPECT_EQ(b->node()->localPosition, Block::SlotPosition(b->Id));
        EXPECT_EQ(b->node()->localScale, Vec3::One());
        EXPECT_TRUE(b->isAvailable);
    }
    EXPECT_EQ(tray().startBlocks[1]->blInfo->type, BlockType::RowTwo); // kept its shape
}

TEST_F(GameTray, EveryShapeShowsExactlyItsCellsInBothReadingsWhateverCameBefore) {
    StartGame();
    // One block is redrawn for all the shapes, as in play, so whatever a redraw fails to reset
    // shows up in the next one.
    Block& drag = *tray().moveBlock;
    const Sprite* sprite = tray().GetCellSprite(4);
    // Each shape after every other, so cells of the one before must be hidden where the new
    // one has none.
    for (int before = 0; before < kBlockTypeCount; ++before) {
        for (int type = 0; type < kBlockTypeCount; ++type) {
            for (bool reverse : {false, true}) {
                const BlockInfo* last = tray().GetBlockInfoByType(static_cast<BlockType>(before));
                const BlockInfo* shape = tray().GetBlockInfoByType(static_cast<BlockType>(type));
                // The earlier shape is drawn in the opposite reading, so that a shape following
                // itself also has cells to change, unless both its readings are alike.
                drag.CreateMoveBlock(last, sprite, 4, !reverse);
                drag.CreateMoveBlock(shape, sprite, 4, reverse);
                SCOPED_TRACE(::testing::Message()
                             << BlockTypeName(shape->type) << " after " << BlockTypeName(last->type)
                             << " reverse " << reverse);
                for (int x = 0; x < 5; ++x) {
                    for (int y = 0; y < 5; ++y) {
                        const Cell* c = drag.cellAt(x, y);
                        const bool shows = shape->Has(x, y, reverse);
                        ASSERT_EQ(c->state == CellState::Show, shows) << "cell " << x << "," << y;
                        // State and colour are checked apart: a cell marked hidden but still white
                        // would be seen on the screen. The sprite matters just for shown cells, so
                        // a hidden one may keep its old sprite.
                        ASSERT_EQ(c->spriteRenderer->color,
                                  shows ? GlobalValuables::whiteColor : GlobalValuables::clearColor)
                            << "cell " << x << "," << y;
                        if (shows) {
                            ASSERT_EQ(c->spriteRenderer->sprite, sprite)
                                << "cell " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(GameTray, UsingSlotTwoSlidesNothing) {
    StartGame();
    SetPiece(0, BlockType::One, 1, 0);
    SetPiece(1, BlockType::RowTwo, 2, 1);
    SetPiece(2, BlockType::ColTwo, 3, 2);
    Run("drag 2 5 5");
    EXPECT_EQ(tray().startBlocks[0]->Id, 0);
    EXPECT_EQ(tray().startBlocks[1]->Id, 1);
    EXPECT_EQ(tray().startBlocks[2]->Id, 2);
    // Looking after every frame catches a slide that starts late or comes back to its place, which
    // a single look at the end would miss.
    for (int i = 0; i < 10; ++i) {
        Run("frames 1");
        EXPECT_EQ(tray().startBlocks[0]->node()->localPosition, Block::SlotPosition(0));
        EXPECT_EQ(tray().startBlocks[1]->node()->localPosition, Block::SlotPosition(1));
    }
    // ColTwo dropped on (5, 5) covers that square and the one with the next higher y.
    EXPECT_EQ(grid().At(5, 5)->cell->state, CellState::Show);
    EXPECT_EQ(grid().At(5, 6)->cell->state, CellState::Show);
}

TEST_F(GameTray, OneUsablePieceThatFitsOnceIsHinted) {
    StartGame();
    FillAllBut({{3, 4}, {4, 4}, {0, 0}});
    // RowTwo fits only on (3,4)+(4,4); One fits in three places; the NineSquares nowhere.
    SetPiece(0, BlockType::NineSquare, 1, 0);
    SetPiece(1, BlockType::RowTwo, 2, 1);
    SetPiece(2, BlockType::NineSquare, 3, 2);
    // IsGameOver is more than a question: it marks the pieces that fit nowhere as dead, sets the
    // hint and lights the hinted squares. The checks below read what this call left behind.
    EXPECT_FALSE(tray().IsGameOver());
    EXPECT_TRUE(game().isHint);
    EXPECT_TRUE(tray().startBlocks[0]->isDeath);
    EXPECT_FALSE(tray().startBlocks[1]->isDeath);
    EXPECT_TRUE(tray().startBlocks[2]->isDeath);
    // The dead pieces show their cells at 60 %.
    EXPECT_EQ(tray().startBlocks[0]->cellAt(2, 2)->spriteRenderer->color,
              GlobalValuables::hintColor);
    std::vector<std::pair<int, int>> lit;
    // Going through x first and y second gives the squares in the order of the expected list.
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if (grid().At(x, y)->isHinting) {
                lit.emplace_back(x, y);
            }
        }
    }
    EXPECT_EQ(lit, (std::vector<std::pair<int, int>>{{3, 4}, {4, 4}}));
    EXPECT_EQ(game().gameState(), GameState::PLAY);

    // A usable piece that fits in more than one place gives no hint.
    SetPiece(1, BlockType::One, 2, 1);
    // The flag is cleared by hand so that the hint of the first half cannot be taken for a new
    // one.
    game().isHint = false;
    EXPECT_FALSE(tray().IsGameOver());
    EXPECT_FALSE(game().isHint);
}

TEST_F(GameTray, AllDeadEntersGameOverWithItsEntryActionsInOrder) {
    StartGame();
    // All three hooks write to one list, so the order between them is checked as well as their
    // values.
    std::vector<std::string> order;
    game().hooks.reportHighScore.Add(
        [&](int best) { order.push_back("highscore " + std::to_string(best)); });
    game().hooks.reportGameOver.Add(
        [&](int score) { order.push_back("gameover " + std::to_string(score)); });
    game().hooks.reportGameOverCount.Add([&](int count) {
        // The count is on disk by the time it is reported (read past the folder's lock, as
        // another program would see the file).
        order.push_back("count " + std::to_string(count) + " stored " +
                        std::to_string(CommittedInt(Game::kGameoverCountKey)));
    });
    scene().source->TakePlayed();
    // One free square is left, and the smallest of the three pieces needs two, so all of them are
    // dead.
    FillAllBut({{0, 0}});
    game().SetScore(42);
    // The best is set below the score, after it, and no frame runs before IsGameOver. The rise
    // from 40 to 42 is therefore made on entering the game over and not by a count-up over frames.
    game().best = 40;
    SetPiece(0, BlockType::RowTwo, 1, 0);
    SetPiece(1, BlockType::ColTwo, 2, 1);
    SetPiece(2, BlockType::NineSquare, 3, 2);
    EXPECT_TRUE(tray().IsGameOver());
    EXPECT_EQ(game().gameState(), GameState::GAMEOVER);
    for (const Block* b : tray().startBlocks) {
        EXPECT_TRUE(b->isDeath);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"highscore 42", "gameover 42", "count 1 stored 1"}));
    EXPECT_EQ(scene().source->TakePlayed(), std::vector<std::string>{"gameover"});
    EXPECT_EQ(game().best, 42);

    // The board's game-over sequence is running: after half a second the cells start to fade.
    Run("wait 0.45");
    EXPECT_EQ(grid().At(5, 5)->cell->state, CellState::Show);
    // The two waits make 0.55 s, just past the half second. A faded square has its main cell
    // hidden and its `subCell` active; how many have got that far depends on the sequence, so one
    // is enough.
    Run("wait 0.1");
    int faded = 0;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            faded += grid().At(x, y)->cell->state == CellState::Hide &&
                     grid().At(x, y)->subCell->activeSelf();
        }
    }
    EXPECT_GE(faded, 1);

    // Touches do nothing while the game is over.
    SetPiece(0, BlockType::One, 1, 0);
    // The piece is made usable by hand, so that the game state is the reason the touch is ignored
    // and not a dead piece.
    tray().startBlocks[0]->isDeath = false;
    Run("touch down -1.515 -2.85");
    EXPECT_FALSE(game().isPickingBlock);
    Run("touch up -1.515 -2.85");
}

TEST_F(GameTray, RefusedDropFliesBackAndPlaysInvalid) {
    StartGame();
    SetPiece(0, BlockType::RowFive, 1, 0);
    scene().source->TakePlayed();
    Run("drag 0 8 5"); // the row would stick out of the board
    // The list covers the whole drag, so picking the piece up and moving it must add no sound of
    // their own.
    EXPECT_EQ(scene().source->TakePlayed(), std::vector<std::string>{"invalid"});
    Run("wait 0.2");
    // The dragged block has to end exactly on slot 0 at full size, and the tray's own piece has to
    // be white again with its shape unchanged; otherwise the next pick-up would start from a wrong
    // picture.
    EXPECT_EQ(tray().moveBlock->node()->localScale, Vec3::One());
    EXPECT_EQ(tray().moveBlock->node()->localPosition, Block::SlotPosition(0));
    EXPECT_EQ(tray().startBlocks[0]->cellAt(2, 2)->spriteRenderer->color,
              GlobalValuables::whiteColor);
    EXPECT_EQ(tray().startBlocks[0]->blInfo->type, BlockType::RowFive);
    // A refused piece must not be placed in part: the cells of the row that are on the board stay
    // empty too.
    for (int x = 0; x < 10; ++x) {
        EXPECT_NE(grid().At(x, 5)->cell->state, CellState::Show);
    }
}

TEST_F(GameTray, TouchesOutsideThePickupAreasStartNothing) {
    StartGame();
    // The areas' borders belong to no area (world points: a touch's pixels would round).
    for (const Vec3 p :
         {Vec3{-0.73f, -2.85f}, Vec3{0.756f, -2.85f}, Vec3{0, -2.132f}, Vec3{0, -3.575f}}) {
        EXPECT_FALSE(tray().PickupBlock(p)) << p.x << "," << p.y;
    }
    for (const char* p : {"2.4 -2.85", "0 0", "-1.5 -2.0"}) {
        Run(std::string("touch down ") + p);
        EXPECT_FALSE(game().isPickingBlock) << p;
        // The finger still moves over the board and lifts there. With no piece picked up, neither
        // step may place anything.
        Run(std::string("touch move 0 0\ntouch up ") + p);
        EXPECT_EQ(grid().At(4, 4)->cell->state, CellState::Hide);
    }
}

TEST_F(GameTray, DropAwayFromTheLastPreviewUndoesItsLineRepaint) {
    StartGame();
    // Row 5 lacks just x = 0, so a single cell previewed there would complete the line, and the
    // preview repaints the other nine squares in the piece's colour, 6 instead of 2.
    for (int x = 1; x < 10; ++x) {
        Fill(x, 5, 2);
    }
    SetPiece(0, BlockType::One, 6, 0);
    // The drag is taken apart into direct calls, because a scripted finger would move the preview
    // along with the piece. Here the last preview has to stay at (0, 5) while the drop goes to (9,
    // 9).
    ASSERT_TRUE(tray().PickupBlock(BlockControl::PickupAreaCentre(0)));
    game().isPickingBlock = true;
    const BlockInfo& one = *tray().moveBlock->blInfo;
    ASSERT_TRUE(grid().CheckPutDownPoint(grid().At(0, 5), one, false, true));
    // `previousGrid` is how the drop knows where the last preview was drawn, and so which line to
    // paint back.
    game().previousGrid = grid().At(0, 5);
    ASSERT_EQ(grid().At(4, 5)->cell->spriteRenderer->sprite, tray().GetCellSprite(6)); // repainted
    // The piece ends up elsewhere before the finger lifts.
    ASSERT_TRUE(manager().DropOn(grid().At(9, 9)));
    // The row was not completed, so its nine squares remain. Without the undo they would go on
    // showing colour 6 while the board holds colour 2.
    for (int x = 1; x < 10; ++x) {
        EXPECT_EQ(grid().At(x, 5)->cell->spriteRenderer->sprite, tray().GetCellSprite(2)) << x;
    }
    EXPECT_EQ(grid().At(9, 9)->cell->colorId, 6);
}

TEST_F(GameTray, CancelledTouchLeavesTheDragToTheNextTouch) {
    StartGame();
    SetPiece(0, BlockType::One, 1, 0);
    Run("touch down -1.515 -2.85\ntouch move -1 -2\ntouch cancel\nframes 1");
    // A cancel does not end the drag: the piece stays picked up and waits for another touch to go
    // on with it.
    EXPECT_TRUE(game().isPickingBlock);
    // The next touch begins on the board: no new pick-up, but its moves and its end are the drag's.
    const Vec3 square = grid().At(6, 6)->node()->position();
    // The dragged piece is held above the finger, so the touch has to be 1.372 lower than the
    // square the piece should land on.
    const std::string at = std::to_string(square.x) + " " + std::to_string(square.y - 1.372f);
    Run("touch down 0 0\ntouch move " + at + "\ntouch up " + at + "\nwait 0.2");
    EXPECT_FALSE(game().isPickingBlock);
    EXPECT_TRUE(grid().At(6, 6)->filled());
}

// Whatever the touches, the tray keeps its shape: slots 0, 1 and 2 held once each, no piece
// left picked up, every piece shown, no stale landing preview on the board, and a saved record
// (and the relaunch that reads it) with the same tray.
TEST_F(GameTray, TouchSequencesKeepTheTrayWhole) {
    struct Case {
        const char* name;
        std::string script; // touches after the first piece was picked up and moved over (5, 5)
        bool placedAt66;
    };
    const std::string slot0 = "-1.515 -2.85", slot2 = "1.5 -2.85", away = "0 -4.5";
    // Gives the finger's position, as script text, that holds the dragged piece over square (x,
    // y).
    auto over = [this](int x, int y) {
        const Vec3 p = grid().At(x, y)->node()->position();
        return std::to_string(p.x) + " " + std::to_string(p.y - 1.372f);
    };
    // This session serves to read the squares' positions, which the scripts below need as text. It
    // is closed again before the cases start games of their own.
    StartGame();
    const std::string at55 = over(5, 5), at66 = over(6, 6);
    session_.reset();
    const std::vector<Case> cases = {
        {"cancel, then another slot",
         "touch cancel\ntouch down " + slot2 + "\nframes 3\ntouch move " + at66 + "\ntouch up " +
             at66,
         true},
        {"cancel, then the same slot",
         "touch cancel\ntouch down " + slot0 + "\nframes 3\ntouch move " + at66 + "\ntouch up " +
             at66,
         true},
        {"cancel, then another slot, dropped off the board",
         "touch cancel\ntouch down " + slot2 + "\ntouch move " + away + "\ntouch up " + away,
         false},
        {"two downs without an up",
         "touch down " + slot2 + "\ntouch move " + at66 + "\ntouch up " + at66, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old session is closed before its folder is emptied, and the folder is made again
        // before the next game, so no case starts from a record that an earlier one saved.
        session_.reset();
        line_ = 0;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        StartGame();
        // Three single cells fit anywhere on an empty board, so whether a piece lands depends on
        // the touches alone.
        SetPiece(0, BlockType::One, 1, 0);
        SetPiece(1, BlockType::One, 2, 1);
        SetPiece(2, BlockType::One, 3, 2);
        Run("touch down " + slot0 + "\nframes 3\ntouch move " + at55);
        // Without a preview at (5, 5) the search for stale ones further down would pass with
        // nothing to find.
        ASSERT_TRUE(grid().At(5, 5)->cell->isHint) << "the preview is drawn";
        Run(c.script + "\nwait 0.5");
        EXPECT_EQ(grid().At(6, 6)->filled(), c.placedAt66);

        // Runs once after the drop and once after the relaunch, so both trays are held to the same
        // rules. A failing ASSERT in here leaves just the lambda; the case itself goes on.
        auto checkTray = [this](const std::string& when) {
            SCOPED_TRACE(when);
            std::vector<int> ids;
            for (const Block* b : tray().startBlocks) {
                ids.push_back(b->Id);
                EXPECT_FALSE(b->isPickup);
                EXPECT_TRUE(b->isAvailable);
                ASSERT_TRUE(b->blInfo);
                int shown = 0;
                for (int x = 0; x < 5; ++x) {
                    for (int y = 0; y < 5; ++y) {
                        const Cell* cell = b->cellAt(x, y);
                        if (cell->state == CellState::Show) {
                            ++shown;
                            EXPECT_EQ(cell->spriteRenderer->color, GlobalValuables::whiteColor)
                                << "slot " << b->Id << " shows its piece";
                        }
                    }
                }
                EXPECT_GT(shown, 0);
            }
            // The order in the array depends on which piece was used: after block 0 the slots read
            // 2, 0, 1. Sorting leaves the one rule that counts, each slot held once.
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<int>{0, 1, 2}));
        };
        checkTray("after the drop");
        EXPECT_FALSE(game().isPickingBlock);
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                const Cell* cell = grid().At(x, y)->cell;
                EXPECT_FALSE(cell->isHint) << x << "," << y;
                // Filled squares are passed over because they show their colour; an empty one must
                // be fully clear.
                if (!grid().At(x, y)->filled()) {
                    EXPECT_EQ(cell->spriteRenderer->color, GlobalValuables::clearColor)
                        << "stale preview at " << x << "," << y;
                }
            }
        }

        Run("app pause");
        auto saved = DataSaveModule::FromJson(session_->app().store()->GetString("data"));
        ASSERT_TRUE(saved);
        std::vector<int> savedIds;
        for (const auto& e : saved->blockInfo) {
            savedIds.push_back(e.Id);
        }
        std::sort(savedIds.begin(), savedIds.end());
        EXPECT_EQ(savedIds, (std::vector<int>{0, 1, 2}));
        // The tray is now rebuilt from the record just read, so a slot saved wrongly would show in
        // the second check.
        Run("relaunch\nwait 1");
        checkTray("after a relaunch");
        auto filled = [this] {
            int n = 0;
            for (int x = 0; x < 10; ++x) {
                for (int y = 0; y < 10; ++y) {
                    n += grid().At(x, y)->filled();
                }
            }
            return n;
        };
        const int before = filled();
        Run("drag 0 2 2\nwait 0.5");
        // At most one piece has landed before this drag, so the drop cannot complete a line and
        // the number of filled squares has to grow.
        EXPECT_GT(filled(), before) << "slot 0 can be used again";
    }
}

TEST_F(GameTray, SavedTrayWithTwoPiecesInOneSlotGivesEachItsOwn) {
    DataSaveModule d;
    d.blockInfo[0] = {1, 0, 1, 0, 2}; // colour, type, active, dead, slot
    d.blockInfo[1] = {2, 0, 1, 0, 1};
    d.blockInfo[2] = {3, 0, 1, 0, 2};
    Session();
    Run("kv set tutorial int 1\nkv set data string " + d.ToJson() + "\nwait 1");
    for (int i = 0; i < 3; ++i) {
        // Blocks 0 and 2 both claim slot 2 and nobody holds slot 0. Block 2 keeps its slot and
        // block 0 is given the free one, which makes 0, 1, 2.
        EXPECT_EQ(tray().startBlocks[static_cast<std::size_t>(i)]->Id, i);
        EXPECT_EQ(tray().startBlocks[static_cast<std::size_t>(i)]->node()->localPosition,
                  Block::SlotPosition(i));
    }
    bool logged = false;
    for (const auto& l : Log::Lines()) {
        logged = logged || l.find("two pieces in one slot") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    // A drag from slot 0 shows that the piece moved there can be picked up and used, and does not
    // merely stand in the right place.
    Run("drag 0 0 9\nwait 0.5");
    EXPECT_TRUE(grid().At(0, 9)->filled());
}

TEST_F(GameTray, DropClearingALinePlaysExplodeTwice) {
    StartGame();
    // Nine of the row's ten squares are filled, so the single cell dropped on (0, 0) completes it.
    for (int x = 1; x < 10; ++x) {
        Fill(x, 0, 4);
    }
    SetPiece(0, BlockType::One, 1, 0);
    scene().source->TakePlayed();
    const int before = game().Score();
    Run("drag 0 0 0\nwait 0.8");
    // The placed cell gives 1 point and the cleared line of ten squares 10, so the score rises by
    // 11.
    EXPECT_EQ(game().Score(), before + 1 + 10);
    EXPECT_EQ(scene().source->TakePlayed(), (std::vector<std::string>{"explode", "explode"}));
    for (int x = 0; x < 10; ++x) {
        // The wait of 0.8 s lets the clearing finish; by then each square must be empty in its
        // state and clear in its colour, the dropped cell's square included.
        EXPECT_EQ(grid().At(x, 0)->cell->state, CellState::Hide);
        EXPECT_EQ(grid().At(x, 0)->cell->spriteRenderer->color, GlobalValuables::clearColor);
    }
}

} // namespace
} // namespace kb::test
