// One whole drop on a mid-game board (placement, line clearing, tray refill, the game-over test
// with its hint scan), beside the same drop on a minimal bitboard.
#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"
#include "services/KelvGame.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace kb {
namespace {

// Rows with gaps that leave no 3 × 3 room; row 0 misses only (0, 0) so the drop clears a line.
constexpr const char* kBoard[10] = {
    ".#########", "#.#.#.##.#", "##.#.#.##.", ".#.##.#.#.", "#.#..#.#.#",
    ".#.##.#.##", "##.#.##.#.", "#.#.#..#.#", ".##.#.#.#.", "#.#.##.#.#",
};

// The same drop on a minimal bitboard: 100 bits, the piece placed, full lines through it
// cleared, and the tray's three pieces each searched for a fit. The yardstick for the drop's
// own cost, built in the same binary.
struct MiniShape {
    Mask100 atOrigin = 0; // the piece with its bounding box at square (0, 0)
    int width = 0, height = 0;
};
MiniShape MiniFromFrame(const BlockInfo& info) {
    int minU = 5, minV = 5, maxU = -1, maxV = -1;
    for (int u = 0; u < 5; ++u) {
        for (int v = 0; v < 5; ++v) {
            if (info.Has(u, v, false)) {
                minU = std::min(minU, u), maxU = std::max(maxU, u);
                minV = std::min(minV, v), maxV = std::max(maxV, v);
            }
        }
    }
    MiniShape s;
    s.width = maxU - minU + 1;
    s.height = maxV - minV + 1;
    for (int u = minU; u <= maxU; ++u) {
        for (int v = minV; v <= maxV; ++v) {
            if (info.Has(u, v, false)) {
                s.atOrigin |= Mask100{1} << ((u - minU) + 10 * (v - minV));
            }
        }
    }
    return s;
}
// Anchors where every cell of the piece lands on an empty square: the empty squares shifted
// back by each cell's offset, intersected, over the anchors where the box stays on the board.
bool MiniFitsAnywhere(Mask100 board, const MiniShape& s) {
    Mask100 anchors = 0;
    for (int y = 0; y + s.height <= 10; ++y) {
        anchors |= (Mask100{0x3FF} >> (s.width - 1)) << (10 * y);
    }
    const Mask100 empty = ~board & ((Mask100{1} << 100) - 1);
    for (Mask100 cells = s.atOrigin; cells && anchors; cells &= cells - 1) {
        anchors &= empty >> boardmask::Lowest(cells);
    }
    return anchors != 0;
}
// Returns how many pieces of the tray still fit, so nothing is optimised away.
int MiniDrop(Mask100& board, const MiniShape& piece, int x, int y, const MiniShape* tray) {
    const Mask100 placed = piece.atOrigin << (x + 10 * y);
    board |= placed;
    Mask100 clear = 0;
    for (int i = 0; i < 10; ++i) {
        const Mask100 row = Mask100{0x3FF} << (10 * i);
        if ((board & row) == row) {
            clear |= row;
        }
        const Mask100 column = boardmask::Column(i);
        if ((board & column) == column) {
            clear |= column;
        }
    }
    board &= ~clear;
    int fits = 0;
    for (int i = 0; i < 3; ++i) {
        fits += MiniFitsAnywhere(board, tray[i]);
    }
    return fits;
}

Mask100 MiniBoard() {
    Mask100 b = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (kBoard[y][x] == '#') {
                b |= Mask100{1} << (x + 10 * y);
            }
        }
    }
    return b;
}

// Nanoseconds per minimal drop, timed over a batch.
double MiniDropNanoseconds(const BlockData& catalogue) {
    const MiniShape one = MiniFromFrame(catalogue.GetBlockInfoByType(BlockType::One));
    const MiniShape nine = MiniFromFrame(catalogue.GetBlockInfoByType(BlockType::NineSquare));
    const MiniShape tray[3] = {nine, nine, nine};
    const Mask100 start = MiniBoard();
    constexpr int kBatch = 200000;
    int sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
        Mask100 b = start;
        benchmark::DoNotOptimize(b);
        sink += MiniDrop(b, one, 0, 0, tray);
        benchmark::DoNotOptimize(b);
    }
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kBatch;
}

void BM_BitboardDrop(benchmark::State& state) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    if (!catalogue) {
        state.SkipWithError(error.c_str());
        return;
    }
    const MiniShape one = MiniFromFrame(catalogue->GetBlockInfoByType(BlockType::One));
    const MiniShape nine = MiniFromFrame(catalogue->GetBlockInfoByType(BlockType::NineSquare));
    const MiniShape tray[3] = {nine, nine, nine};
    const Mask100 start = MiniBoard();
    for (auto _ : state) {
        Mask100 b = start;
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(MiniDrop(b, one, 0, 0, tray));
    }
}
BENCHMARK(BM_BitboardDrop)
    ->Unit(benchmark::kNanosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A mid-game board and tray ready for one drop: the One piece onto (0, 0) clears row 0, the tray
// refills and the game-over test searches the board for every piece. `ends`: the refill leaves
// nothing that fits and the drop ends the game. The store lives in memory, or on a file in
// TMPDIR.
class DropRig {
  public:
    DropRig(benchmark::State& state, bool ends, bool onFile) : ends_(ends), onFile_(onFile) {
        Log::SetEcho(false);
        std::string error;
        catalogue_ = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
        if (!catalogue_) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (onFile) {
            const char* tmp = std::getenv("TMPDIR");
            folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kb-bench-XXXXXX";
            if (!mkdtemp(folder_.data())) {
                state.SkipWithError("no temporary folder");
                return;
            }
        }
        store_ = onFile ? KeyValueStore::Open(folder_) : KeyValueStore::OpenInMemory();
        if (!store_) {
            state.SkipWithError("no store");
            return;
        }
        store_->SetInt(GameManager::kTutorialKey, 1);
        services_.store = store_.get();
        world_ = std::make_unique<World>(services_);
        // A service host, as the app has, so the game's lookups of it find one instead of
        // searching the scene every time; it has no units here.
        world_->CreateRoot("KelvGame")->AddComponent<KelvGame>();
        Random::Seed(3);
        scene_ = BuildGameplayScene(*world_, *catalogue_);
        HeadlessBackend::RunFrames(*world_, 70);
        // A seed whose refill decides the game the way this case wants, found once.
        for (; seed_ < 1000; ++seed_) {
            Ready();
            {
                const World::FrameScope frame(*world_);
                scene_.gameManager->DropOn(scene_.grid->At(0, 0));
            }
            if ((scene_.game->gameState() == GameState::GAMEOVER) == ends) {
                break;
            }
        }
        ok_ = true;
    }
    ~DropRig() {
        world_.reset();
        if (onFile_) {
            store_.reset();
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
    }
    DropRig(const DropRig&) = delete;
    DropRig& operator=(const DropRig&) = delete;

    bool ok() const { return ok_; }
    World& world() { return *world_; }
    KeyValueStore& store() { return *store_; }
    Game& game() { return *scene_.game; }
    const GridController& grid() const { return *scene_.grid; }
    const BlockData& catalogue() const { return *catalogue_; }

    // The board and tray as before the drop, the piece picked up.
    void Ready() {
        world_->EndRoutines();
        GridController& grid = *scene_.grid;
        BlockControl& tray = *scene_.tray;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                Cell* c = grid.At(x, y)->cell;
                const bool filled = kBoard[y][x] == '#';
                c->state = filled ? CellState::Show : CellState::Hide;
                c->colorId = (x + y) % 8;
                filled ? c->Activate() : c->Deactivate();
            }
        }
        const BlockType other = ends_ ? BlockType::NineSquare : BlockType::One;
        const BlockType types[3] = {BlockType::One, other, other};
        for (int i = 0; i < 3; ++i) {
            Block* b = tray.startBlocks[static_cast<std::size_t>(i)];
            b->CreateBlock(tray.GetBlockInfoByType(types[i]), tray.GetCellSprite(i), i);
            b->Id = i;
            b->isDeath = false;
            b->isAvailable = true;
        }
        scene_.game->isHint = false;
        scene_.game->SetScore(100);
        scene_.game->SetGameState(GameState::PLAY);
        Random::Seed(seed_);
        tray.PickupBlock(BlockControl::PickupAreaCentre(0));
        scene_.game->isPickingBlock = true;
    }
    bool Drop() { return scene_.gameManager->DropOn(scene_.grid->At(0, 0)); }

  private:
    const bool ends_, onFile_;
    bool ok_ = false;
    std::unique_ptr<BlockData> catalogue_;
    std::string folder_;
    std::unique_ptr<KeyValueStore> store_;
    EngineServices services_;
    std::unique_ptr<World> world_;
    GameplayScene scene_;
    std::uint64_t seed_ = 0;
};

// One whole drop through the game. Argument 0: the refill fits, the game goes on; 1: nothing
// fits any more and the drop ends the game (its reports and effects); both with the store in
// memory; 2: the game-ending drop with the store on a file in TMPDIR. Each drop takes its save's
// plain values; the rest of the save (the record filled, handed to the store, committed at once
// by a store in memory, or by the store's thread on a file) is made at the end of the frame,
// `frameEndCommit_us`. Each drop is timed on its own clock and the board is reset outside it,
// since pausing the benchmark's timer costs about as much as a drop.
void BM_WholeDrop(benchmark::State& state) {
    const bool ends = state.range(0) >= 1;
    const bool onFile = state.range(0) == 2;
    DropRig rig(state, ends, onFile);
    if (!rig.ok()) {
        return;
    }
    double total = 0, commits = 0;
    for (auto _ : state) {
        rig.Ready();
        std::chrono::steady_clock::time_point t0, t1;
        {
            // The drop runs inside a frame, as it does in the game: the commit it asks for is
            // made when the frame ends, timed on its own below.
            const World::FrameScope frame(rig.world());
            t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(rig.Drop());
            t1 = std::chrono::steady_clock::now();
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        total += seconds;
        commits += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(seconds);
        rig.store().WaitForCommits(); // one drop a frame: the thread is idle at the next
    }
    // What the last drop did, so the figure is known to cover a clear and the ending asked for.
    state.counters["lines"] = rig.grid().gain;
    state.counters["gameEnded"] = rig.game().gameState() == GameState::GAMEOVER;
    state.counters["frameEndCommit_us"] =
        state.iterations() > 0 ? commits * 1e6 / static_cast<double>(state.iterations()) : 0;
    const double mini = MiniDropNanoseconds(rig.catalogue());
    state.counters["bitboard_ns"] = mini;
    state.counters["ratio"] =
        state.iterations() > 0 ? total * 1e9 / static_cast<double>(state.iterations()) / mini : 0;
}
BENCHMARK(BM_WholeDrop)
    ->ArgName("ends")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->MinTime(0.1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Everything the main thread does in the frame of a drop for the drop and its save, store on a
// file: the drop, then the frame's end (the record filled from the drop's plain values and
// handed to the store's thread with the frame's other writes). The thread's commit is not the
// frame's: the thread is woken once the frame is shown, as the frame loop does (timed on its own:
// `wakeAfterPresent_us`), and the commit is waited for outside the timing, so each frame finds
// the thread idle, as one drop a frame does. BM_GameOverFrame: a game-ending drop (with the
// game-over count); BM_DropFrame: a drop after which the game goes on.
void FrameOfADrop(benchmark::State& state, bool ends) {
    DropRig rig(state, ends, true);
    if (!rig.ok()) {
        return;
    }
    double commitWait = 0, wake = 0;
    for (auto _ : state) {
        rig.Ready();
        const auto t0 = std::chrono::steady_clock::now();
        {
            const World::FrameScope frame(rig.world());
            benchmark::DoNotOptimize(rig.Drop());
        }
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // What the frame loop does once the frame is on the screen.
        rig.store().WakeCommitter();
        wake += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        if (!rig.store().WaitForCommits()) {
            state.SkipWithError("the store's thread did not commit");
            break;
        }
        commitWait += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    state.counters["gameEnded"] = rig.game().gameState() == GameState::GAMEOVER;
    // Per drop: the store's thread woken after the frame was shown (the main thread's, outside
    // the frame), and the time from the frame's end to the commit made by that thread.
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
    state.counters["wakeAfterPresent_us"] = wake * 1e6 / n;
    state.counters["committedAfter_us"] = commitWait * 1e6 / n;
}
void BM_GameOverFrame(benchmark::State& state) {
    FrameOfADrop(state, true);
}
void BM_DropFrame(benchmark::State& state) {
    FrameOfADrop(state, false);
}
// Each frame waits for its commit outside the timing, so a short timed total is many frames.
BENCHMARK(BM_GameOverFrame)
    ->MinTime(0.05)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DropFrame)
    ->MinTime(0.05)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
} // namespace kb
