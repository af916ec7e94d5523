/*
 * Plays whole games without a window, with a greedy bot, and prints their statistics as one line
 * of JSON. For each drop the board is copied into a bitset, Apply tries the fitting placements on
 * copies of it, and Openness rates what is left. The winner is then played through the real tray
 * and GameManager, so the game's own rules decide the score and the end. That game state is
 * class-level and outlives a World, so it is reset before a game gets its fresh store, World and
 * scene. Progress and errors go to err, which leaves out to the JSON alone.
 */
#include "app/Simulate.h"

#include "app/App.h"
#include "game/DataLoader.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/headless/HeadlessBackend.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

namespace kb {
namespace {

using Board = std::bitset<100>;
// Squares are numbered row after row, so (3, 2) is bit 23. Nothing is checked here: x and y must
// both be 0 to 9.
inline int Idx(int x, int y) {
    return x + 10 * y;
}

Board ReadBoard(const GridController& grid) {
    Board b;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            b[static_cast<std::size_t>(Idx(x, y))] = grid.At(x, y)->filled();
        }
    }
    return b;
}

// The board after a drop with its completed lines removed, and how many lines that was.
int Apply(Board& b, const BlockInfo& info, bool rev, int tx, int ty) {
    // The shape is a 5 × 5 pattern whose middle cell (2, 2) lands on (tx, ty): cell u = 0 dropped
    // at tx = 4 fills column 2. The caller must know that the piece fits, because a cell off the
    // board would wrap into another row or index outside the bitset.
    for (int u = 0; u < 5; ++u) {
        for (int v = 0; v < 5; ++v) {
            if (info.Has(u, v, rev)) {
                b[static_cast<std::size_t>(Idx(tx + u - 2, ty + v - 2))] = true;
            }
        }
    }
    // Full rows and columns are all found before a square is emptied. Clearing a row at once would
    // take a square out of a full column crossing it, and that column would no longer count.
    std::bitset<10> rows, cols;
    for (int i = 0; i < 10; ++i) {
        bool row = true, col = true;
        for (int j = 0; j < 10; ++j) {
            row = row && b[static_cast<std::size_t>(Idx(j, i))];
            col = col && b[static_cast<std::size_t>(Idx(i, j))];
        }
        rows[static_cast<std::size_t>(i)] = row;
        cols[static_cast<std::size_t>(i)] = col;
    }
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            if (rows[static_cast<std::size_t>(y)] || cols[static_cast<std::size_t>(x)]) {
                b[static_cast<std::size_t>(Idx(x, y))] = false;
            }
        }
    }
    // A row and a column completed by one drop count as 2, although they share a square.
    return static_cast<int>(rows.count() + cols.count());
}

// How open a board is: room for a 3 × 3 piece, few enclosed holes, smooth edges.
double Openness(const Board& b) {
    // Squares off the board count as filled, so an empty corner square needs only two filled
    // neighbours to be a hole.
    auto filled = [&](int x, int y) {
        return x < 0 || x > 9 || y < 0 || y > 9 || b[static_cast<std::size_t>(Idx(x, y))];
    };
    int holes = 0, transitions = 0, squares3 = 0;
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            const bool f = filled(x, y);
            if (!f && filled(x - 1, y) && filled(x + 1, y) && filled(x, y - 1) &&
                filled(x, y + 1)) {
                ++holes;
            }
            // Looking only right and up counts a pair of neighbours once. It also takes in the
            // walls beyond x = 9 and y = 9, but not those at the left and bottom.
            transitions += f != filled(x + 1, y);
            transitions += f != filled(x, y + 1);
        }
    }
    for (int x = 0; x + 2 < 10; ++x) {
        for (int y = 0; y + 2 < 10; ++y) {
            bool empty = true;
            for (int i = 0; i < 3 && empty; ++i) {
                for (int j = 0; j < 3 && empty; ++j) {
                    empty = !filled(x + i, y + j);
                }
            }
            squares3 += empty;
        }
    }
    // An empty board has 64 places for a 3 × 3 piece, capped at 20, and 20 transitions along two
    // walls, which gives 30 + 10 - 20 = 20.
    return (squares3 > 0 ? 30.0 : 0.0) + 0.5 * std::min(squares3, 20) - 8.0 * holes -
           1.0 * transitions - 0.3 * static_cast<double>(b.count());
}

double Percentile(std::vector<int> v, double p) {
    if (v.empty()) {
        return 0;
    }
    // The vector was passed by value, so sorting it leaves the caller's scores in the order
    // played.
    std::sort(v.begin(), v.end());
    // Interpolates between the two nearest ranks: for 10, 20, 30, 40 and p = 0.9 the rank is 2.7,
    // so the result is 30 + 10 × 0.7 = 37. The empty case had to leave earlier, since size() - 1
    // would wrap around.
    const double rank = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    const double value = v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
    return std::round(value * 10) / 10;
}

} // namespace

int RunSimulate(const Options& options, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::string path =
        options.catalogue.empty() ? ContentDir() + "/catalogue.json" : options.catalogue;
    auto catalogue = App::LoadCatalogue(path, error);
    if (!catalogue) {
        err << "kelvblocks: " << error << "\n";
        return 1;
    }
    // Seeded once for the whole run, not per game: later games carry on the same random sequence
    // and so differ from the first.
    Random::Seed(options.seed.value_or(1));
    Log::SetEcho(false);
    const Settings settings = Settings::Load(ContentDir() + "/settings.json");

    std::vector<int> scores;
    long long drops = 0, hints = 0;
    std::map<int, long long> linesHistogram;
    std::vector<long long> bandEnds(catalogue->levels.size(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    // At least 1, because it is a divisor below and fewer than 10 games would make it 0.
    const int reportEvery = std::max(1, options.games / 10);

    for (int game = 0; game < options.games; ++game) {
        ResetGameClassState();
        // Declared before the World, which reaches it through a plain pointer in services, so that
        // it is destroyed after the World.
        auto store = KeyValueStore::OpenInMemory();
        store->SetInt(GameManager::kTutorialKey, 1);
        EngineServices services;
        services.store = store.get();
        services.settings = &settings;
        World world(services);
        DataLoader::LoadData();
        GameplayScene scene = BuildGameplayScene(world, *catalogue);
        HeadlessBackend::RunFrames(world, 1); // the scene's first frame starts a new game
        GridController& grid = *scene.grid;
        BlockControl& tray = *scene.tray;
        // Bounds a game that never ends; one that gets this far is scored as it stands.
        const int maxDrops = 100000;
        for (int d = 0; d < maxDrops && GameManager::gameState() == GameState::PLAY; ++d) {
            const Board before = ReadBoard(grid);
            double best = -1e18;
            Block* bestPiece = nullptr;
            GridUnit* bestSquare = nullptr;
            for (Block* b : tray.startBlocks) {
                if (!b->isAvailable || b->isDeath || !b->blInfo) {
                    continue;
                }
                for (int x = 0; x < 10; ++x) {
                    for (int y = 0; y < 10; ++y) {
                        GridUnit* g = grid.At(x, y);
                        if (!grid.IsCanPutDownGrid(g, *b->blInfo, b->isReverse) || g->isLocked) {
                            continue;
                        }
                        Board after = before;
                        const int lines = Apply(after, *b->blInfo, b->isReverse, x, y);
                        // A drop that clears a line and leaves an openness of -12 is worth 88, and
                        // so beats one that clears nothing and leaves 20.
                        const double value = 100.0 * lines + Openness(after);
                        // Strictly greater, so ties stay with the first found: tray order, then
                        // lowest x, then lowest y.
                        if (value > best) {
                            best = value;
                            bestPiece = b;
                            bestSquare = g;
                        }
                    }
                }
            }
            if (!bestPiece) {
                break; // cannot happen in PLAY: the tray's test would have ended the game
            }
            // The same path as a finger: pick up at the slot's area, drop onto the square.
            if (!tray.PickupBlock(BlockControl::PickupAreaCentre(bestPiece->Id))) {
                err << "kelvblocks: simulate could not pick up slot " << bestPiece->Id << "\n";
                return 1;
            }
            GameManager::isPickingBlock = true;
            if (!GameManager::DropOn(bestSquare)) {
                err << "kelvblocks: simulate's drop was refused\n";
                return 1;
            }
            ++drops;
            // Takes the count the game itself left in gain, not the bot's forecast from Apply.
            ++linesHistogram[GridController::gain];
            hints += GameManager::isHint ? 1 : 0;
        }
        scores.push_back(GameManager::Score());
        // Without levels there is no band to count in, and the index would have nothing to point
        // at.
        if (!bandEnds.empty()) {
            ++bandEnds[catalogue->LevelIndex(GameManager::Score())];
        }
        if ((game + 1) % reportEvery == 0 && options.games >= 100) {
            err << "simulate: " << (game + 1) << " of " << options.games << " games\n";
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    nlohmann::ordered_json j;
    const int n = static_cast<int>(scores.size());
    double sum = 0;
    for (int s : scores) {
        sum += s;
    }
    j["games"] = n;
    // Scaling by 10 around the round keeps one decimal: 33.333 becomes 333 and then 33.3.
    j["gamesPerSecond"] = seconds > 0 ? std::round(n / seconds * 10) / 10 : 0;
    j["score"] = {{"mean", std::round(sum / std::max(1, n) * 10) / 10},
                  {"median", Percentile(scores, 0.5)},
                  {"p10", Percentile(scores, 0.1)},
                  {"p90", Percentile(scores, 0.9)},
                  {"max", scores.empty() ? 0 : *std::max_element(scores.begin(), scores.end())}};
    j["dropsPerGame"] = std::round(static_cast<double>(drops) / std::max(1, n) * 10) / 10;
    nlohmann::ordered_json hist = nlohmann::ordered_json::object();
    // The map is sorted, so the line counts come out ascending, and only those that occurred
    // appear.
    for (const auto& [lines, count] : linesHistogram) {
        hist[std::to_string(lines)] = count;
    }
    j["linesPerDrop"] = hist;
    j["hintShare"] =
        drops > 0 ? std::round(static_cast<double>(hints) / static_cast<double>(drops) * 1e4) / 1e4
                  : 0;
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    // Band i of the output is level i of the catalogue, since bandEnds was sized from the same
    // list.
    for (std::size_t i = 0; i < bandEnds.size(); ++i) {
        bands.push_back(
            {{"maxScore", catalogue->levels[i].maxScore},
             {"share", n > 0 ? std::round(static_cast<double>(bandEnds[i]) / n * 1e4) / 1e4 : 0}});
    }
    j["endedInBand"] = bands;
    out << j.dump() << "\n";
    ResetGameClassState();
    return 0;
}

} // namespace kb
