#include "app/harness/Simulate.h"

#include "app/App.h"
#include "app/harness/Bot.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"
#include "pieces/MaskGame.h"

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
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kb {
namespace {

using namespace boardmask;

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

// The full scene path: one world and one gameplay scene that play every game of a process, each
// next game starting as the popup's play starts one, each drop made as a finger makes it. The
// soak plays every drop here beside the mask game and compares the two.
class SceneGames {
  public:
    SceneGames(const BlockData& catalogue, const Settings& settings, std::uint64_t firstSeed) {
        Random::Seed(firstSeed);
        // Nothing persists: no store, and the record says the tutorial is done.
        services_.settings = &settings;
        world_ = std::make_unique<World>(services_);
        records_ = std::make_unique<DataLoader>(world_->store, world_.get());
        records_->LoadData();
        records_->dataSave->tutStep = 10;
        scene_ = BuildGameplayScene(*world_, catalogue, records_.get());
        HeadlessBackend::RunFrames(*world_, 1); // the scene's first frame starts the first game
        // Nothing is shown, so the effects need not run: a routine ends where it first waits
        // instead of piling up for frames that never come.
        world_->EndRoutines();
        world_->endRoutinesAtFirstWait = true;
        // Nor is anything heard: the cues need not reach the sound player.
        scene_.game->hooks.playCue.Clear();
    }
    ~SceneGames() {
        world_.reset(); // before the record keeper its scene saves through
    }
    SceneGames(const SceneGames&) = delete;
    SceneGames& operator=(const SceneGames&) = delete;

    Game& game() { return *scene_.game; }
    GridController& grid() { return *scene_.grid; }
    BlockControl& tray() { return *scene_.tray; }

    // A fresh game on the scene that played the last one, as the popup's play after a game
    // over starts it, but from an empty record (best 0) as a new install would, and from its
    // own seed.
    void NextGame(std::uint64_t seed) {
        Game& play = game();
        Random::Seed(seed);
        play.records->LoadData();
        play.records->dataSave->tutStep = 10;
        play.best = play.records->dataSave->bestScore;
        play.OnRestartGame(false);
    }

    // The same path as a finger: pick up at the slot's area, drop onto the square. Empty, or
    // the line that says what went wrong.
    std::string Drop(int piece, int anchor) {
        Block* b = tray().startBlocks[static_cast<std::size_t>(piece)];
        if (!tray().PickupBlock(BlockControl::PickupAreaCentre(b->Id))) {
            return "kelvblocks: simulate could not pick up slot " + std::to_string(b->Id);
        }
        game().isPickingBlock = true;
        if (!scene_.gameManager->DropOn(grid().At(anchor % kSide, anchor / kSide))) {
            return "kelvblocks: simulate's drop was refused";
        }
        return {};
    }

  private:
    EngineServices services_;
    std::unique_ptr<DataLoader> records_; // outlives the world, whose scene saves through it
    std::unique_ptr<World> world_;
    GameplayScene scene_;
};

// Where the scene's game stands apart from the mask game's after the same drops: board, tray,
// score, hint, game over, the last drop's lines and the saved record (the scene's last save,
// which BrokenInvariant has just taken). Empty when they agree.
std::string SceneDiffers(SceneGames& scene, const MaskGame& fast, bool recordTaken) {
    GridController& grid = scene.grid();
    const BoardCore& core = fast.board();
    for (int i = 0; i < kSquares; ++i) {
        const GridUnit* g = grid.At(i % kSide, i / kSide);
        const auto at = [i] {
            return " at (" + std::to_string(i % kSide) + ", " + std::to_string(i / kSide) + ")";
        };
        if (g->filled() != core.IsFilled(i)) {
            return "board square" + at();
        }
        if (g->filled() && g->cell->colorId != core.colors[static_cast<std::size_t>(i)]) {
            return "colour of the square" + at();
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Block* b = scene.tray().startBlocks[i];
        const MaskGame::Piece& p = fast.tray()[i];
        if (b->blInfo != p.info || b->ColorId != p.color || b->Id != p.slot ||
            b->isDeath != p.dead || b->isReverse != p.reverse || !b->isAvailable) {
            return "tray piece " + std::to_string(i);
        }
    }
    const Game& play = scene.game();
    if (play.Score() != fast.score()) {
        return "score " + std::to_string(play.Score()) + " against " + std::to_string(fast.score());
    }
    if (play.isHint != fast.hint()) {
        return "the hint";
    }
    if ((play.gameState() == GameState::GAMEOVER) != fast.over()) {
        return "the game over";
    }
    if (!recordTaken) {
        return {};
    }
    if (grid.gain != fast.lines()) {
        return "lines cleared " + std::to_string(grid.gain) + " against " +
               std::to_string(fast.lines());
    }
    const DataSaveModule* saved = play.records->dataSave.get();
    if (!saved) {
        return "no saved record";
    }
    for (int i = 0; i < kSquares; ++i) {
        const auto& e = saved->gridInfos[static_cast<std::size_t>(i)];
        if ((e.isFilled == 1) != core.IsFilled(i) ||
            (core.IsFilled(i) && e.color != core.colors[static_cast<std::size_t>(i)])) {
            return "saved square " + std::to_string(i);
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& e = saved->blockInfo[i];
        const MaskGame::Piece& p = fast.tray()[i];
        if (e.blockType != static_cast<int>(p.info->type) || e.blockColor != p.color ||
            e.Id != p.slot || (e.dead != 0) != p.dead) {
            return "saved tray piece " + std::to_string(i);
        }
    }
    if (saved->score != (fast.over() ? 0 : fast.score())) {
        return "saved score";
    }
    return {};
}

BotTray TrayOf(const MaskGame& game) {
    BotTray view;
    for (std::size_t i = 0; i < view.readings.size(); ++i) {
        const MaskGame::Piece& p = game.tray()[i];
        view.readings[i] = &p.reading();
        view.fits[i] = p.fits;
    }
    return view;
}

// Plays the shares of games it is handed on the mask game; with --check every drop is also
// played on one world and one gameplay scene and the two compared. Returns false with a message
// in err when a drop went wrong or, with --check, a rule was broken or the two paths differ.
bool PlayGames(const BlockData& catalogue, const Settings& settings, std::uint64_t seed,
               const NextShare& nextShare, int totalGames, Tally& tally, std::ostream& err,
               bool report) {
    tally.bandEnds.assign(catalogue.levels.size(), 0);
    const int reportEvery = std::max(1, totalGames / 10);
    int first = 0, count = 0;
    if (!nextShare(first, count)) {
        return true;
    }
    MaskGame fast(catalogue);
    std::unique_ptr<SceneGames> scene;
    // Lines per drop, counted here and added to the histogram once.
    std::array<long long, 2 * kSide + 1> linesSeen{};
    const auto fail = [&](const char* kind, int game, int drop, const std::string& what) {
        err << "kelvblocks: simulate: " << kind << " in game " << game + 1 << ", drop " << drop
            << " (seed " << seed << "): " << what << "\n";
        return false;
    };
    const char* differs = "the scene path differs from the fast path";
    while (count > 0 || (nextShare(first, count) && count > 0)) {
        const int game = first++;
        --count;
        const std::uint64_t gameSeed = GameSeed(seed, game);
        fast.NewGame(gameSeed);
        if (checkEveryDrop) {
            if (!scene) {
                scene = std::make_unique<SceneGames>(catalogue, settings, gameSeed);
            } else {
                scene->NextGame(gameSeed);
            }
            if (const std::string d = SceneDiffers(*scene, fast, false); !d.empty()) {
                return fail(differs, game, 0, d);
            }
        }
        const int maxDrops = 100000;
        for (int d = 0; d < maxDrops && !fast.over(); ++d) {
            const Mask100 before = fast.board().filled;
            const BotMove move = ChooseMove(before, TrayOf(fast));
            if (move.piece < 0) {
                break; // cannot happen while the game goes on: the tray's test would end it
            }
            const long long scoreBefore = fast.score();
            const MaskGame::Piece piece = fast.tray()[static_cast<std::size_t>(move.piece)];
            if (!fast.Drop(move.piece, move.anchor)) {
                err << "kelvblocks: simulate's drop was refused\n";
                return false;
            }
            if (checkEveryDrop) {
                FullLines cleared;
                const Mask100 expected =
                    PlaceAndClear(before, piece.reading(), move.anchor, &cleared);
                const int cells = piece.reading().cellCount;
                if (const std::string why = scene->Drop(move.piece, move.anchor); !why.empty()) {
                    err << why << "\n";
                    return false;
                }
                const std::string broken =
                    BrokenInvariant(scene->game(), scene->grid(), scene->tray(), expected,
                                    scoreBefore, cells, cleared.count());
                if (!broken.empty()) {
                    return fail("invariant broken", game, d + 1, broken);
                }
                if (const std::string diff = SceneDiffers(*scene, fast, true); !diff.empty()) {
                    return fail(differs, game, d + 1, diff);
                }
            }
            ++tally.drops;
            if (const int lines = fast.lines(); lines < static_cast<int>(linesSeen.size())) {
                ++linesSeen[static_cast<std::size_t>(lines)];
            } else {
                ++tally.linesHistogram[lines];
            }
            tally.hints += fast.hint() ? 1 : 0;
        }
        tally.scores.push_back(fast.score());
        tally.games.push_back(game);
        if (!tally.bandEnds.empty()) {
            ++tally.bandEnds[catalogue.LevelIndex(fast.score())];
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
    return true;
}

// Hands out shares of the games from a counter the jobs share. Shares shrink as the games run
// out, down to one game, so the jobs end within about a game of each other.
NextShare SharesFrom(std::atomic<int>& nextGame, int games, int jobs) {
    return [&nextGame, jobs, games](int& first, int& count) {
        int next = nextGame.load();
        do {
            if (next >= games) {
                return false;
            }
            count = std::clamp((games - next) / (jobs * 4), 1, 100);
        } while (!nextGame.compare_exchange_weak(next, next + count));
        first = next;
        return true;
    };
}

// Plays the games in jobs threads, each on a mask game of its own (the scene path's world and
// generator are the process's, so the soak plays in processes instead), and adds up their
// tallies in game order, as PlayGamesInProcesses does. Threads start in microseconds where a
// process's fork takes most of a millisecond.
bool PlayGamesInThreads(const BlockData& catalogue, const Settings& settings, std::uint64_t seed,
                        int games, int jobs, Tally& total, std::ostream& err) {
    std::atomic<int> nextGame{0};
    const NextShare takeShare = SharesFrom(nextGame, games, jobs);
    std::vector<Tally> tallies(static_cast<std::size_t>(jobs));
    std::vector<std::ostringstream> errors(static_cast<std::size_t>(jobs));
    std::vector<char> played(static_cast<std::size_t>(jobs), 1);
    const auto play = [&](std::size_t j) {
        // Counted on the thread's own stack: tallies side by side share cache lines, and a
        // count each drop would send them from core to core.
        Tally mine;
        played[j] = PlayGames(catalogue, settings, seed, takeShare, games, mine, errors[j], false);
        tallies[j] = std::move(mine);
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(jobs));
    for (std::size_t j = 0; j < static_cast<std::size_t>(jobs); ++j) {
        try {
            threads.emplace_back(play, j);
        } catch (const std::system_error&) {
            break; // no more threads to be had: those started take every share between them
        }
    }
    // This thread waits for the jobs rather than being one: as one, it played about half the
    // games of the others in a run looked at closely (the others spread over idle cores).
    if (threads.empty()) {
        play(0);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    bool ok = true;
    total.bandEnds.assign(catalogue.levels.size(), 0);
    for (std::size_t j = 0; j < tallies.size(); ++j) {
        err << errors[j].str();
        ok = ok && played[j];
        total.Add(tallies[j]);
    }
    total.SortByGame();
    return ok && static_cast<int>(total.scores.size()) == games;
}

// Plays the games in jobs processes and adds up their tallies in game order, so the totals are
// those of one process. The processes take shares of games (up to a hundred, fewer as the games
// run out) from a counter they all see as they finish the last, so one that falls behind (a busy
// core) leaves the rest to others instead of keeping the run waiting at the end.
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
    const NextShare takeShare = SharesFrom(*nextGame, games, jobs);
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
    // The mask game reads every shape through its masks.
    for (BlockInfo& info : catalogue->blockInfos) {
        if (!info.masks) {
            info.BuildMasks();
        }
    }
    Log::SetEcho(false);
    // Only the scene path's world reads the settings.
    const Settings settings =
        options.check ? Settings::Load(ContentDir() + "/settings.json") : Settings{};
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
        jobs == 1 ? PlayGames(*catalogue, settings, seed, allGames, options.games, tally, err, true)
        : options.check
            ? PlayGamesInProcesses(*catalogue, settings, seed, options.games, jobs, tally, err)
            : PlayGamesInThreads(*catalogue, settings, seed, options.games, jobs, tally, err);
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
