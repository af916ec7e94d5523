// One whole drop on a mid-game board: placement, line clearing, tray refill, and the game-over
// test with its hint scan.
#include "app/App.h"
#include "game/DataLoader.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/headless/HeadlessBackend.h"

#include <benchmark/benchmark.h>

namespace kb {
namespace {

// Rows with gaps that leave no 3 × 3 room; row 0 misses only (0, 0) so the drop clears a line.
constexpr const char* kBoard[10] = {
    ".#########", "#.#.#.##.#", "##.#.#.##.", ".#.##.#.#.", "#.#..#.#.#",
    ".#.##.#.##", "##.#.##.#.", "#.#.#..#.#", ".##.#.#.#.", "#.#.##.#.#",
};

void BM_WholeDrop(benchmark::State& state) {
    Log::SetEcho(false);
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    if (!catalogue) {
        state.SkipWithError(error.c_str());
        return;
    }
    ResetGameClassState();
    auto store = KeyValueStore::OpenInMemory();
    store->SetInt(GameManager::kTutorialKey, 1);
    World world;
    world.store = store.get();
    Random::Seed(3);
    DataLoader::LoadData();
    GameplayScene scene = BuildGameplayScene(world, *catalogue);
    HeadlessBackend::RunFrames(world, 70);
    GridController& grid = *scene.grid;
    BlockControl& tray = *scene.tray;

    auto reset = [&] {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                Cell* c = grid.At(x, y)->cell;
                const bool filled = kBoard[y][x] == '#';
                c->state = filled ? CellState::Show : CellState::Hide;
                c->colorId = (x + y) % 8;
                filled ? c->Activate() : c->Deactivate();
            }
        }
        const BlockType types[3] = {BlockType::One, BlockType::NineSquare, BlockType::NineSquare};
        for (int i = 0; i < 3; ++i) {
            Block* b = tray.startBlocks[static_cast<std::size_t>(i)];
            b->CreateBlock(tray.GetBlockInfoByType(types[i]), tray.GetCellSprite(i), i);
            b->Id = i;
        }
        GameManager::isHint = false;
        GameManager::SetGameState(GameState::PLAY);
    };

    for (auto _ : state) {
        state.PauseTiming();
        HeadlessBackend::RunFrames(world, 40); // let the last drop's effects finish
        reset();
        state.ResumeTiming();
        tray.PickupBlock(BlockControl::PickupAreaCentre(0));
        GameManager::isPickingBlock = true;
        benchmark::DoNotOptimize(GameManager::DropOn(grid.At(0, 0)));
    }
    // What the last drop did, so the figure is known to cover a clear and the hint scan.
    state.counters["lines"] = GridController::gain;
    state.counters["hintScanned"] = tray.startBlocks[1]->isDeath && tray.startBlocks[2]->isDeath;
    ResetGameClassState();
}
BENCHMARK(BM_WholeDrop)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace kb
