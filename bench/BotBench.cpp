// The bot of `simulate` on the mask game: its choice of placement on positions of its own
// games, and whole games (choice and drop, the refill and the tray's test), a drop at a time.
#include "app/App.h"
#include "app/harness/Bot.h"
#include "pieces/MaskGame.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kb {
namespace {

std::unique_ptr<BlockData> Catalogue(benchmark::State& state) {
    std::string error;
    auto catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
    if (!catalogue) {
        state.SkipWithError(error.c_str());
    }
    return catalogue;
}

BotTray TrayOf(const MaskGame& game) {
    BotTray view;
    for (std::size_t i = 0; i < view.readings.size(); ++i) {
        view.readings[i] = &game.tray()[i].reading();
        view.fits[i] = game.tray()[i].fits;
    }
    return view;
}

// The boards and trays the bot met in its first games from seed 1, early and late ones alike.
void BM_BotChoice(benchmark::State& state) {
    const auto catalogue = Catalogue(state);
    if (!catalogue) {
        return;
    }
    struct Position {
        Mask100 filled;
        BotTray tray;
    };
    std::vector<Position> positions;
    MaskGame game(*catalogue);
    for (std::uint64_t seed = 1; positions.size() < 4096; ++seed) {
        game.NewGame(seed);
        while (!game.over() && positions.size() < 4096) {
            positions.push_back({game.board().filled, TrayOf(game)});
            const BotMove move = ChooseMove(game.board().filled, positions.back().tray);
            game.Drop(move.piece, move.anchor);
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Position& p = positions[i++ & (positions.size() - 1)];
        benchmark::DoNotOptimize(ChooseMove(p.filled, p.tray));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BotChoice)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What `simulate` does for each drop: the bot's choice and the drop on the mask game; a new game
// from the next seed when one ends. Items are drops.
void BM_BotGame(benchmark::State& state) {
    const auto catalogue = Catalogue(state);
    if (!catalogue) {
        return;
    }
    MaskGame game(*catalogue);
    std::uint64_t seed = 1;
    game.NewGame(seed);
    for (auto _ : state) {
        if (game.over()) {
            game.NewGame(++seed);
        }
        const BotMove move = ChooseMove(game.board().filled, TrayOf(game));
        benchmark::DoNotOptimize(game.Drop(move.piece, move.anchor));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BotGame)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace kb
