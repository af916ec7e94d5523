// CPU time of one frame of the gameplay scene in the middle of a game with its effects running:
// each cycle drops a piece that clears two lines, then steps the half second in which the cells
// spin away, the floating number rises, the drag piece settles and a new piece flies in. Once
// with the game logic alone (headless), once also drawing every frame with the software
// renderer into a 1080 × 1920 surface (what a screenshot costs per frame), once as the window's
// software renderer draws at the window's size.
#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "backends/sdl/Renderer.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"

#include <benchmark/benchmark.h>

namespace kb {
namespace {

constexpr int kFramesPerCycle = 30;

// Scattered cells with rows 0 and 1 full but for column 0, where a vertical two clears both.
constexpr const char* kBoard[10] = {
    ".#########", ".#########", "#.##..#.##", "..#.##.#..", "#...#...#.",
    ".#.#..#.##", "..#.....#.", "#......#..", ".#.#......", "..........",
};

struct MidGame {
    std::unique_ptr<BlockData> catalogue;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<World> world;
    GameplayScene scene;

    bool Start(std::string& error) {
        Log::SetEcho(false);
        catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
        if (!catalogue) {
            return false;
        }
        store = KeyValueStore::OpenInMemory();
        store->SetInt(GameManager::kTutorialKey, 1);
        world = std::make_unique<World>();
        world->store = store.get();
        Random::Seed(7);
        scene = BuildGameplayScene(*world, *catalogue);
        HeadlessBackend::RunFrames(*world, 90); // past the restart wave
        return true;
    }
    ~MidGame() { world.reset(); }

    void Reset() {
        GridController& grid = *scene.grid;
        BlockControl& tray = *scene.tray;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                Cell* c = grid.At(x, y)->cell;
                const bool filled = kBoard[y][x] == '#';
                c->state = filled ? CellState::Show : CellState::Hide;
                c->colorId = (x * 3 + y) % 8;
                c->SetCellSprite(tray.GetCellSprite(c->colorId));
                filled ? c->Activate() : c->Deactivate();
            }
        }
        const BlockType types[3] = {BlockType::ColTwo, BlockType::T4_up, BlockType::L3_rightup};
        for (int i = 0; i < 3; ++i) {
            Block* b = tray.startBlocks[static_cast<std::size_t>(i)];
            b->CreateBlock(tray.GetBlockInfoByType(types[i]), tray.GetCellSprite(i + 2), i + 2);
            b->Id = i;
            b->node()->localPosition = Block::SlotPosition(i);
            b->node()->localScale = Vec3::One();
        }
        scene.game->isHint = false;
        scene.game->SetGameState(GameState::PLAY);
    }

    void Drop() {
        scene.tray->PickupBlock(BlockControl::PickupAreaCentre(0));
        scene.game->isPickingBlock = true;
        benchmark::DoNotOptimize(scene.gameManager->DropOn(scene.grid->At(0, 0)));
    }
};

void Frames(benchmark::State& state, bool draw, int width = 1080, int height = 1920,
            bool keepScaled = false) {
    MidGame game;
    std::string error;
    if (!game.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    SurfacePtr surface;
    SDL_Renderer* soft = nullptr;
    std::unique_ptr<Renderer> renderer;
    if (draw) {
        surface.reset(SDL_CreateRGBSurfaceWithFormat(
            0, width, height, 32, keepScaled ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGBA32));
        soft = surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr;
        if (!soft) {
            state.SkipWithError("no software renderer");
            return;
        }
        renderer = std::make_unique<Renderer>(soft, ContentDir());
        renderer->keepScaled = keepScaled;
        renderer->Draw(*game.world); // loads the textures and the fonts
        SDL_RenderFlush(soft);
    }
    int lines = 0, sprites = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessBackend::RunFrames(*game.world, 40); // the last cycle's effects end
        game.Reset();
        state.ResumeTiming();
        game.Drop();
        lines = game.scene.grid->gain;
        for (int i = 0; i < kFramesPerCycle; ++i) {
            game.world->Step(HeadlessBackend::kFrameTime);
            if (renderer) {
                renderer->Draw(*game.world);
                SDL_RenderFlush(soft);
                sprites = std::max(sprites, renderer->lastFrame().sprites);
            }
        }
    }
    state.counters["frame"] =
        benchmark::Counter(kFramesPerCycle, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    state.counters["lines"] = lines;
    if (draw) {
        state.counters["sprites"] = sprites;
    }
    renderer.reset();
    if (soft) {
        SDL_DestroyRenderer(soft);
    }
}

void BM_MidGameFrame_Logic(benchmark::State& state) {
    Frames(state, false);
}
void BM_MidGameFrame_Software1080x1920(benchmark::State& state) {
    Frames(state, true);
}
// The window's software renderer at the window's size on a 1080 × 1920 screen, on a surface of
// its pixel format: scaled copies kept, one-colour sprites filled.
void BM_MidGameFrame_WindowSoftware540x960(benchmark::State& state) {
    Frames(state, true, 540, 960, true);
}
// The same in a window as large as the screen.
void BM_MidGameFrame_WindowSoftware1080x1920(benchmark::State& state) {
    Frames(state, true, 1080, 1920, true);
}
BENCHMARK(BM_MidGameFrame_Logic)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MidGameFrame_Software1080x1920)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MidGameFrame_WindowSoftware540x960)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MidGameFrame_WindowSoftware1080x1920)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace kb
