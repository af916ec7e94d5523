#include "app/harness/Simulate.h"

#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace kb {
namespace {

using namespace boardmask;

// The reading's masks; the catalogue makes them when it loads, a shape without them here.
const AnchorMasks& ReadingOf(const BlockInfo& info, bool isReverse,
                             std::unique_ptr<AnchorMasks>& scratch) {
    if (info.masks) {
        return info.masks->reading(isReverse);
    }
    scratch = std::make_unique<AnchorMasks>(AnchorMasks::Build(info.grid, isReverse));
    return *scratch;
}

constexpr Mask100 kLeftColumn = Column(0);
constexpr Mask100 kRightColumn = Column(9);
constexpr Mask100 kBottomRow = Row(0);
constexpr Mask100 kTopRow = Row(9);
// Squares (x, y) with x and y at most 7: the corners of a 3 × 3 block that lies on the board.
inline constexpr Mask100 kThreeByThreeCorners = [] {
    Mask100 m = 0;
    for (int x = 0; x <= 7; ++x) {
        for (int y = 0; y <= 7; ++y) {
            m |= Bit(Index(x, y));
        }
    }
    return m;
}();

// Whether the neighbour on each side is filled, at each square; squares off the board count as
// filled.
Mask100 RightFilled(Mask100 b) {
    return ((b >> 1) & ~kRightColumn) | kRightColumn;
}
Mask100 AboveFilled(Mask100 b) {
    return (b >> kSide) | kTopRow;
}
// Filled squares beside empty ones and at the board's edge, across and up.
int Transitions(Mask100 b) {
    return Count((b ^ RightFilled(b)) & kAll) + Count((b ^ AboveFilled(b)) & kAll);
}

// How open a board is: room for a 3 × 3 piece, few enclosed holes, smooth edges.
double Openness(Mask100 b) {
    const Mask100 empty = ~b & kAll;
    const Mask100 left = ((b << 1) & ~kLeftColumn & kAll) | kLeftColumn;
    const Mask100 below = ((b << kSide) & kAll) | kBottomRow;
    const int holes = Count(empty & left & RightFilled(b) & below & AboveFilled(b));
    const int transitions = Transitions(b);
    const Mask100 threeAcross = empty & (empty >> 1) & (empty >> 2);
    const int squares3 = Count(threeAcross & (threeAcross >> kSide) & (threeAcross >> (2 * kSide)) &
                               kThreeByThreeCorners);
    return (squares3 > 0 ? 30.0 : 0.0) + 0.5 * std::min(squares3, 20) - 8.0 * holes -
           1.0 * transitions - 0.3 * static_cast<double>(Count(b));
}
// No board is more open than this: no holes and the most room a 3 × 3 piece counts for.
double OpennessAtMost(Mask100 b) {
    return 40.0 - Transitions(b) - 0.3 * static_cast<double>(Count(b));
}

// The anchors where the reading lies on the board over empty squares only: the filled squares
// seen from each anchor through each of the shape's cells, at once for all anchors.
Mask100 FittingAnchors(const AnchorMasks& shape, Mask100 filled) {
    if (!shape.onBoard) {
        return 0;
    }
    // On an anchor where the whole shape lies on the board, each cell is a fixed step away.
    const int a = Lowest(shape.onBoard);
    Mask100 blocked = 0;
    ForEach(shape.cover[static_cast<std::size_t>(a)], [&](int square) {
        const int step = square - a;
        blocked |= step >= 0 ? filled >> step : filled << -step;
    });
    return shape.onBoard & ~blocked;
}

struct Move {
    Block* piece = nullptr;
    int anchor = 0;
};

// The lines of a board with at most five empty squares, the most one piece fills in a line:
// only these can be completed by the next placement.
std::uint16_t NearlyFull(Mask100 filled, Mask100 (*line)(int)) {
    std::uint16_t near = 0;
    for (int i = 0; i < kSide; ++i) {
        if (Count(line(i) & ~filled) <= 5) {
            near |= static_cast<std::uint16_t>(1u << i);
        }
    }
    return near;
}

// The bot: the placement that clears the most lines and leaves the board most open. Ties go to
// the first piece in the tray, then the lowest column, then the lowest row.
Move ChooseMove(const BoardCore& board, BlockControl& tray) {
    const Mask100 before = board.filled;
    const std::uint16_t nearRows = NearlyFull(before, Row);
    const std::uint16_t nearColumns = NearlyFull(before, Column);
    double best = -1e18;
    int bestRank = 0;
    Move move;
    int piece = 0;
    // Two pieces of one shape in the same reading offer the same placements; ties go to the
    // first, so the second need not be looked at.
    std::array<const AnchorMasks*, 3> looked{};
    for (Block* b : tray.startBlocks) {
        const int rankBase = 100 * piece++;
        if (!b->isAvailable || b->isDeath || !b->blInfo) {
            continue;
        }
        std::unique_ptr<AnchorMasks> scratch;
        const AnchorMasks& shape = ReadingOf(*b->blInfo, b->isReverse, scratch);
        if (std::find(looked.begin(), looked.end(), &shape) != looked.end()) {
            continue;
        }
        if (piece <= static_cast<int>(looked.size()) && !scratch) {
            looked[static_cast<std::size_t>(piece - 1)] = &shape;
        }
        const Mask100 anchors = FittingAnchors(shape, before) & ~board.locked;
        // Lowest square first, one 64-bit half at a time; the rank restores the tie order.
        for (int half = 0; half < 2; ++half) {
            for (auto bits = static_cast<std::uint64_t>(anchors >> (64 * half)); bits;
                 bits &= bits - 1) {
                const int anchor = 64 * half + std::countr_zero(bits);
                const auto a = static_cast<std::size_t>(anchor);
                Mask100 after = before | shape.cover[a];
                int lines = 0;
                if (const unsigned rows = shape.rows[a] & nearRows,
                    columns = shape.columns[a] & nearColumns;
                    rows | columns) {
                    const FullLines full = FullLinesThrough(after, static_cast<std::uint16_t>(rows),
                                                            static_cast<std::uint16_t>(columns));
                    lines = full.count();
                    if (lines) {
                        after &= ~full.squares();
                    }
                }
                // Most placements lose on their edges and squares alone; the margin keeps a
                // rounding of the bound from ever turning away a placement that ties.
                if (100.0 * lines + OpennessAtMost(after) < best - 1e-6) {
                    continue;
                }
                const double value = 100.0 * lines + Openness(after);
                if (value < best) {
                    continue;
                }
                const int rank = rankBase + 10 * (anchor % kSide) + anchor / kSide;
                if (value > best || rank < bestRank) {
                    best = value;
                    bestRank = rank;
                    move = {b, anchor};
                }
            }
        }
    }
    return move;
}

// Set by --check; forked jobs inherit it.
bool checkEveryDrop = false;

// What must hold after every drop of a game outside the tutorial; the first broken rule, or
// empty. expected is the bot's own reading of the board after the drop and its clears.
std::string BrokenInvariant(const Game& play, GridController& grid, BlockControl& tray,
                            Mask100 expected, long long scoreBefore, int cells, int lines) {
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) {
            const GridUnit* g = grid.At(x, y);
            const std::string at = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            if (g->filled() != ((expected & Bit(Index(x, y))) != 0)) {
                return "board differs from the placement and its clears" + at;
            }
            if (g->isLocked) {
                return "a locked square outside the tutorial" + at;
            }
            if (g->filled() && !tray.GetCellSprite(g->cell->colorId)) {
                return "a filled square without a cell sprite" + at;
            }
            // The core holds the colour; the square must be drawn in it.
            if (g->filled() &&
                g->cell->spriteRenderer->sprite != tray.GetCellSprite(g->cell->colorId)) {
                return "a filled square drawn in another colour than the board holds" + at;
            }
        }
    }
    const long long want = std::min<long long>(
        scoreBefore + cells + GlobalValuables::matchPoint * lines * (lines + 1) / 2, INT32_MAX);
    if (play.Score() != want) {
        return "score " + std::to_string(play.Score()) + " where " + std::to_string(want) +
               " was due";
    }
    int slots = 0, usable = 0, placementsOfUsable = 0;
    for (const Block* b : tray.startBlocks) {
        if (!b->isAvailable || !b->blInfo) {
            return "an empty tray slot after the refill";
        }
        if (b->Id < 0 || b->Id > 2 || (slots & (1 << b->Id))) {
            return "tray slots are not 0, 1 and 2";
        }
        slots |= 1 << b->Id;
        int placements = 0;
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) {
                placements += grid.IsCanPutDownGrid(grid.At(x, y), *b->blInfo, b->isReverse);
            }
        }
        if (b->isDeath != (placements == 0)) {
            return std::string("a piece ") +
                   (b->isDeath ? "marked dead fits" : "that fits nowhere is not marked dead");
        }
        if (placements > 0) {
            ++usable;
            placementsOfUsable = placements;
        }
    }
    if ((play.gameState() == GameState::GAMEOVER) != (usable == 0)) {
        return usable == 0 ? "no piece fits but the game goes on"
                           : "game over with a piece that fits";
    }
    if (play.isHint != (usable == 1 && placementsOfUsable == 1)) {
        return play.isHint ? "hint shown without a single placement left"
                           : "a single placement left without the hint";
    }
    // The saved record reads back as the board and tray it was taken from.
    play.records->SaveData();
    auto saved = play.records->dataSave ? DataSaveModule::FromJson(play.records->dataSave->ToJson())
                                        : nullptr;
    if (!saved) {
        return "the saved record cannot be read back";
    }
    for (int i = 0; i < 100; ++i) {
        const GridUnit* g = grid.At(i % 10, i / 10);
        const auto& e = saved->gridInfos[static_cast<std::size_t>(i)];
        if ((e.isFilled == 1) != g->filled() || (g->filled() && e.color != g->cell->colorId)) {
            return "saved square " + std::to_string(i) + " differs from the board";
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Block* b = tray.startBlocks[i];
        const auto& e = saved->blockInfo[i];
        if (e.active != 1 || e.blockType != static_cast<int>(b->blInfo->type) ||
            e.blockColor != b->ColorId || e.Id != b->Id || (e.dead != 0) != b->isDeath) {
            return "saved tray piece " + std::to_string(i) + " differs from the tray";
        }
    }
    const int savedScore = play.gameState() == GameState::GAMEOVER ? 0 : play.Score();
    // The best is saved as the one the top bar's count-up ends on: at least the score.
    if (saved->score != savedScore || saved->bestScore != std::max(play.best, savedScore)) {
        return "saved score or best differs from the game";
    }
    return {};
}

double Percentile(std::vector<int> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const double rank = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(rank);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    const double value = v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
    return std::round(value * 10) / 10;
}

// What a run of games adds up to: each game's score beside its number, and the sums.
struct Tally {
    std::vector<int> scores;
    std::vector<int> games;
    long long drops = 0, hints = 0;
    std::map<int, long long> linesHistogram;
    std::vector<long long> bandEnds;

    void Add(const Tally& t) {
        scores.insert(scores.end(), t.scores.begin(), t.scores.end());
        games.insert(games.end(), t.games.begin(), t.games.end());
        drops += t.drops;
        hints += t.hints;
        for (const auto& [lines, count] : t.linesHistogram) {
            linesHistogram[lines] += count;
        }
        for (std::size_t i = 0; i < bandEnds.size() && i < t.bandEnds.size(); ++i) {
            bandEnds[i] += t.bandEnds[i];
        }
    }
    std::string Serialise() const {
        nlohmann::json j;
        j["scores"] = scores;
        j["games"] = games;
        j["drops"] = drops;
        j["hints"] = hints;
        nlohmann::json hist = nlohmann::json::array();
        for (const auto& [lines, count] : linesHistogram) {
            hist.push_back({lines, count});
        }
        j["lines"] = hist;
        j["bands"] = bandEnds;
        return j.dump();
    }
    static std::optional<Tally> Parse(const std::string& text) {
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            return std::nullopt;
        }
        try {
            Tally t;
            t.scores = j.at("scores").get<std::vector<int>>();
            t.games = j.at("games").get<std::vector<int>>();
            if (t.games.size() != t.scores.size()) {
                return std::nullopt;
            }
            t.drops = j.at("drops").get<long long>();
            t.hints = j.at("hints").get<long long>();
            for (const auto& e : j.at("lines")) {
                t.linesHistogram[e.at(0).get<int>()] = e.at(1).get<long long>();
            }
            t.bandEnds = j.at("bands").get<std::vector<long long>>();
            return t;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
    // The scores in game order, whichever process played which game.
    void SortByGame() {
        std::vector<std::pair<int, int>> byGame;
        byGame.reserve(games.size());
        for (std::size_t i = 0; i < games.size(); ++i) {
            byGame.emplace_back(games[i], scores[i]);
        }
        std::sort(byGame.begin(), byGame.end());
        for (std::size_t i = 0; i < byGame.size(); ++i) {
            games[i] = byGame[i].first;
            scores[i] = byGame[i].second;
        }
    }
};

// Hands out the next share of games, [first, first + count); false once none is left.
using NextShare = std::function<bool(int& first, int& count)>;

// Each game draws from its own seed, so a game plays the same whichever process plays it.
std::uint64_t GameSeed(std::uint64_t seed, int game) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(game) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fresh game on the scene that played the last one, as the popup's play after a game over
// starts it, but from an empty record (best 0) as a new install would, and from its own seed.
void StartNextGame(Game& game, std::uint64_t seed) {
    Random::Seed(seed);
    game.records->LoadData();
    game.records->dataSave->tutStep = 10;
    game.best = game.records->dataSave->bestScore;
    game.OnRestartGame(false);
}

// Plays the shares of games it is handed, on one world and one gameplay scene. Returns false with
// a message in error when the bot could not make a move the game offered.
bool PlayGames(const BlockData& catalogue, const Settings& settings, std::uint64_t seed,
               const NextShare& nextShare, int totalGames, Tally& tally, std::ostream& err,
               bool report) {
    tally.bandEnds.assign(catalogue.levels.size(), 0);
    const int reportEvery = std::max(1, totalGames / 10);
    int first = 0, count = 0;
    if (!nextShare(first, count)) {
        return true;
    }
    Random::Seed(GameSeed(seed, first));
    // Nothing persists: no store, and the record says the tutorial is done.
    EngineServices services;
    services.settings = &settings;
    std::unique_ptr<DataLoader> records; // outlives the world, whose scene saves through it
    auto ownedWorld = std::make_unique<World>(services);
    World& world = *ownedWorld;
    records = std::make_unique<DataLoader>(world.store, &world);
    records->LoadData();
    records->dataSave->tutStep = 10;
    GameplayScene scene = BuildGameplayScene(world, catalogue, records.get());
    Game& play = *scene.game;
    HeadlessBackend::RunFrames(world, 1); // the scene's first frame starts the first game
    // Nothing is shown, so the effects need not run: a routine ends where it first waits
    // instead of piling up for frames that never come.
    world.EndRoutines();
    world.endRoutinesAtFirstWait = true;
    // Nor is anything heard: the cues need not reach the sound player.
    play.hooks.playCue.Clear();
    // Lines per drop, counted here and added to the histogram once.
    std::array<long long, 2 * kSide + 1> linesSeen{};
    bool firstGame = true;
    while (count > 0 || (nextShare(first, count) && count > 0)) {
        const int game = first++;
        --count;
        if (!firstGame) {
            StartNextGame(play, GameSeed(seed, game));
        }
        firstGame = false;
        GridController& grid = *scene.grid;
        BlockControl& tray = *scene.tray;
        const int maxDrops = 100000;
        for (int d = 0; d < maxDrops && play.gameState() == GameState::PLAY; ++d) {
            const Mask100 before = grid.core.filled;
            const Move move = ChooseMove(grid.core, tray);
            Block* bestPiece = move.piece;
            GridUnit* bestSquare =
                move.piece ? grid.At(move.anchor % kSide, move.anchor / kSide) : nullptr;
            if (!bestPiece) {
                break; // cannot happen in PLAY: the tray's test would have ended the game
            }
            // The same path as a finger: pick up at the slot's area, drop onto the square.
            if (!tray.PickupBlock(BlockControl::PickupAreaCentre(bestPiece->Id))) {
                err << "kelvblocks: simulate could not pick up slot " << bestPiece->Id << "\n";
                return false;
            }
            play.isPickingBlock = true;
            const long long scoreBefore = play.Score();
            int cells = 0, lines = 0;
            Mask100 expected = before;
            if (checkEveryDrop) {
                cells = static_cast<int>(std::count(bestPiece->blInfo->grid.begin(),
                                                    bestPiece->blInfo->grid.end(), true));
                std::unique_ptr<AnchorMasks> scratch;
                FullLines cleared;
                expected = PlaceAndClear(
                    before, ReadingOf(*bestPiece->blInfo, bestPiece->isReverse, scratch),
                    move.anchor, &cleared);
                lines = cleared.count();
            }
            if (!scene.gameManager->DropOn(bestSquare)) {
                err << "kelvblocks: simulate's drop was refused\n";
                return false;
            }
            if (checkEveryDrop) {
                const std::string broken =
                    BrokenInvariant(play, grid, tray, expected, scoreBefore, cells, lines);
                if (!broken.empty()) {
                    err << "kelvblocks: simulate: invariant broken in game " << game + 1
                        << ", drop " << d + 1 << " (seed " << seed << "): " << broken << "\n";
                    return false;
                }
            }
            ++tally.drops;
            if (const int gain = grid.gain;
                gain >= 0 && gain < static_cast<int>(linesSeen.size())) {
                ++linesSeen[static_cast<std::size_t>(gain)];
            } else {
                ++tally.linesHistogram[gain];
            }
            tally.hints += play.isHint ? 1 : 0;
        }
        tally.scores.push_back(play.Score());
        tally.games.push_back(game);
        if (!tally.bandEnds.empty()) {
            ++tally.bandEnds[catalogue.LevelIndex(play.Score())];
        }
        if (report && (game + 1) % reportEvery == 0 && totalGames >= 100) {
            err << "simulate: " << (game + 1) << " of " << totalGames << " games\n";
        }
    }
    for (std::size_t lines = 0; lines < linesSeen.size(); ++lines) {
        if (linesSeen[lines] > 0) {
            tally.linesHistogram[static_cast<int>(lines)] += linesSeen[lines];
        }
    }
    ownedWorld.reset();
    return true;
}

// Plays the games in jobs processes and adds up their tallies in game order, so the totals are
// those of one process. The processes take shares of a few dozen games from a counter they all
// see as they finish the last, so one that falls behind (a busy core) leaves the rest to others
// instead of keeping the run waiting at the end.
bool PlayGamesInProcesses(const BlockData& catalogue, const Settings& settings, std::uint64_t seed,
                          int games, int jobs, Tally& total, std::ostream& err) {
    struct Child {
        pid_t pid = -1;
        int fd = -1;
    };
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        err << "kelvblocks: simulate could not share its game counter\n";
        return false;
    }
    struct Unmap {
        void* page;
        ~Unmap() { munmap(page, sizeof(std::atomic<int>)); }
    } unmap{shared};
    auto* nextGame = new (shared) std::atomic<int>(0);
    const int shareSize = std::clamp(games / (jobs * 8), 1, 100);
    const NextShare takeShare = [nextGame, shareSize, games](int& first, int& count) {
        first = nextGame->fetch_add(shareSize);
        count = std::min(shareSize, games - first);
        return count > 0;
    };
    std::vector<Child> children;
    // A job that cannot start ends the run: the ones already playing are stopped and reaped, so
    // none is left writing into a pipe nobody reads.
    const auto abandon = [&children](const char* why, std::ostream& to) {
        for (const Child& c : children) {
            kill(c.pid, SIGKILL);
            close(c.fd);
            waitpid(c.pid, nullptr, 0);
        }
        to << "kelvblocks: simulate could not " << why << "\n";
        return false;
    };
    err.flush();
    for (int j = 0; j < jobs; ++j) {
        int fds[2];
        if (pipe(fds) != 0) {
            return abandon("make a pipe", err);
        }
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return abandon("start a process", err);
        }
        if (pid == 0) {
            close(fds[0]);
            Tally t;
            const bool ok = PlayGames(catalogue, settings, seed, takeShare, games, t, err, false);
            err.flush();
            const std::string text = ok ? t.Serialise() : std::string();
            std::size_t off = 0;
            while (off < text.size()) {
                const ssize_t n = write(fds[1], text.data() + off, text.size() - off);
                if (n <= 0) {
                    break;
                }
                off += static_cast<std::size_t>(n);
            }
            close(fds[1]);
            _exit(ok && off == text.size() ? 0 : 1);
        }
        close(fds[1]);
        children.push_back({pid, fds[0]});
    }
    bool ok = true;
    total.bandEnds.assign(catalogue.levels.size(), 0);
    for (Child& c : children) {
        std::string text;
        char buf[65536];
        ssize_t n;
        while ((n = read(c.fd, buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        close(c.fd);
        int status = 0;
        waitpid(c.pid, &status, 0);
        const auto t = Tally::Parse(text);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !t) {
            ok = false;
            continue;
        }
        total.Add(*t);
    }
    total.SortByGame();
    if (!ok || static_cast<int>(total.scores.size()) != games) {
        err << "kelvblocks: a simulate process failed\n";
        return false;
    }
    return true;
}

} // namespace

int RunSimulate(const Options& options, std::ostream& out, std::ostream& err) {
    checkEveryDrop = options.check;
    std::string error;
    const std::string path =
        options.catalogue.empty() ? ContentDir() + "/catalogue.json" : options.catalogue;
    auto catalogue = App::LoadCatalogue(path, error);
    if (!catalogue) {
        err << "kelvblocks: " << error << "\n";
        return 1;
    }
    Log::SetEcho(false);
    const Settings settings = Settings::Load(ContentDir() + "/settings.json");
    const std::uint64_t seed = options.seed.value_or(1);
    const int jobs = std::clamp(options.jobs, 1, options.games);

    const auto t0 = std::chrono::steady_clock::now();
    Tally tally;
    bool handedOut = false;
    const NextShare allGames = [&](int& first, int& count) {
        first = 0;
        count = options.games;
        return !std::exchange(handedOut, true);
    };
    const bool ok =
        jobs == 1
            ? PlayGames(*catalogue, settings, seed, allGames, options.games, tally, err, true)
            : PlayGamesInProcesses(*catalogue, settings, seed, options.games, jobs, tally, err);
    if (!ok) {
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<int>& scores = tally.scores;
    const long long drops = tally.drops, hints = tally.hints;

    nlohmann::ordered_json j;
    const int n = static_cast<int>(scores.size());
    double sum = 0;
    for (int s : scores) {
        sum += s;
    }
    j["games"] = n;
    j["gamesPerSecond"] = seconds > 0 ? std::round(n / seconds * 10) / 10 : 0;
    j["dropsPerSecond"] = seconds > 0 ? std::round(static_cast<double>(drops) / seconds) : 0;
    j["score"] = {{"mean", std::round(sum / std::max(1, n) * 10) / 10},
                  {"median", Percentile(scores, 0.5)},
                  {"p10", Percentile(scores, 0.1)},
                  {"p90", Percentile(scores, 0.9)},
                  {"max", scores.empty() ? 0 : *std::max_element(scores.begin(), scores.end())}};
    j["dropsPerGame"] = std::round(static_cast<double>(drops) / std::max(1, n) * 10) / 10;
    nlohmann::ordered_json hist = nlohmann::ordered_json::object();
    for (const auto& [lines, count] : tally.linesHistogram) {
        hist[std::to_string(lines)] = count;
    }
    j["linesPerDrop"] = hist;
    j["hintShare"] =
        drops > 0 ? std::round(static_cast<double>(hints) / static_cast<double>(drops) * 1e4) / 1e4
                  : 0;
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < tally.bandEnds.size(); ++i) {
        bands.push_back(
            {{"maxScore", catalogue->levels[i].maxScore},
             {"share",
              n > 0 ? std::round(static_cast<double>(tally.bandEnds[i]) / n * 1e4) / 1e4 : 0}});
    }
    j["endedInBand"] = bands;
    if (options.check) {
        j["dropsChecked"] = tally.drops; // every one held the invariants, or the run has stopped
    }
    out << j.dump() << "\n";
    return 0;
}

} // namespace kb
