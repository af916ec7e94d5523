// Any text under the saved game's key goes the whole way a player's record goes: restored into
// the scene, played on for a few drags, saved by a pause, and restored again after a kill. The
// first restore must give a playable game; the second must give back exactly what was saved.
#include "app/ScriptSession.h"
#include "game/DataLoader.h"
#include "platform/Log.h"
#include "platform/Random.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace kb;

struct Snapshot {
    std::string board; // per square: colour digit, '.' empty; 'L' marks a lock
    std::string tray;
    long long score = 0, best = 0;
    bool playing = false; // PLAY with a piece to play and no tutorial: a restore must match
    bool operator==(const Snapshot& o) const {
        return board == o.board && tray == o.tray && score == o.score && best == o.best;
    }
};

Snapshot Take(GameplayScene& s) {
    Snapshot out;
    for (int i = 0; i < 100; ++i) {
        const GridUnit* g = s.grid->At(i % 10, i / 10);
        out.board += g->filled() ? static_cast<char>('0' + g->cell->colorId) : '.';
        out.board += g->isLocked ? "L" : "";
    }
    bool usable = false;
    for (const Block* b : s.tray->startBlocks) {
        // An empty slot's leftovers (slot, colour) are not part of the game.
        out.tray += b->isAvailable && b->blInfo
                        ? std::to_string(b->Id) + ":" + BlockTypeName(b->blInfo->type) + "/" +
                              std::to_string(b->ColorId) + (b->isDeath ? "d " : " ")
                        : "- ";
        usable = usable || (b->isAvailable && b->blInfo && !b->isDeath);
    }
    out.score = GameManager::Score();
    out.best = GameManager::Best;
    out.playing = GameManager::gameState() == GameState::PLAY && !GameManager::isTutorial && usable;
    return out;
}

[[noreturn]] void Fail(const std::string& what, const std::string& record) {
    std::fprintf(stderr, "record restore fuzz: %s\nrecord: %s\n", what.c_str(), record.c_str());
    std::abort();
}

std::string Describe(const Snapshot& s) {
    return "score " + std::to_string(s.score) + " best " + std::to_string(s.best) + " tray " +
           s.tray + " board " + s.board;
}

// What every restored game must be: something a player can play to its end.
void CheckPlayable(GameplayScene& s, const std::string& record) {
    if (GameManager::Score() < 0 || GameManager::Best < 0) {
        Fail("negative score or best", record);
    }
    bool slots[3] = {};
    for (const Block* b : s.tray->startBlocks) {
        if (!b->isAvailable) {
            continue;
        }
        if (!b->blInfo || b->Id < 0 || b->Id > 2 || slots[b->Id]) {
            Fail("a tray piece without a shape or a slot of its own", record);
        }
        slots[b->Id] = true;
    }
    if (!GameManager::isTutorial) {
        for (int i = 0; i < 100; ++i) {
            if (s.grid->At(i % 10, i / 10)->isLocked) {
                Fail("a locked square outside the tutorial", record);
            }
        }
    }
}

// A folder in memory for the run's store, removed when the process ends.
struct DataFolder {
    std::string path = "/dev/shm/kb-fuzz-record-" + std::to_string(getpid());
    DataFolder() { std::filesystem::create_directories(path); }
    ~DataFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::string& DataDir() {
    static const DataFolder folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte steers the play (tutorial or not, how many drags and where); the rest is
    // the record's text.
    const std::uint8_t steer = size > 0 ? data[0] : 0;
    const std::string record(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                             size > 0 ? size - 1 : 0);
    Log::Clear(); // the log keeps every line; a fuzz run must leave nothing behind
    // One session for the whole run (its catalogue is read once); every input starts as a
    // fresh launch on a store holding only the input.
    static std::ostringstream out, err;
    static ScriptSession session = [] {
        Options o;
        o.headless = true;
        o.dataDir = DataDir();
        return ScriptSession(o, out, err);
    }();
    out.str("");
    err.str("");
    session.app().Kill();
    Random::Seed(steer);
    std::string error;
    if (!session.app().OpenStore(error)) {
        Fail("store: " + error, record);
    }
    KeyValueStore& store = *session.app().store();
    for (const auto& entry : store.All()) {
        store.DeleteKey(entry.first);
    }
    if (!(steer & 1)) {
        store.SetInt(GameManager::kTutorialKey, 1);
    }
    store.SetString(DataLoader::kKey, record);
    store.Flush();

    int line = 0;
    auto run = [&](const std::string& l) { session.RunLine(l, ++line); };
    // The loading screen comes first; the restore happens as the gameplay scene starts.
    run("until scene Gameplay 30");
    run("frames 1");
    GameplayScene* scene = &session.app().scene();
    if (!scene->grid) {
        Fail("the gameplay scene never came", record);
    }
    CheckPlayable(*scene, record);

    const int drags = (steer >> 1) & 3;
    for (int i = 0; i < drags; ++i) {
        const std::uint8_t b =
            record.empty() ? 0 : static_cast<std::uint8_t>(record[(i * 7) % record.size()]);
        run("drag " + std::to_string(i % 3) + " " + std::to_string(b % 10) + " " +
            std::to_string((b / 10) % 10));
    }
    run("frames " + std::to_string((steer >> 3) & 31));
    run("app pause");
    const Snapshot saved = Take(*scene);
    run("relaunch");
    run("until scene Gameplay 30");
    run("frames 1");
    scene = &session.app().scene();
    CheckPlayable(*scene, record);
    if (saved.playing) {
        const Snapshot restored = Take(*scene);
        if (!(restored == saved)) {
            Fail("the relaunch differs from the save\nsaved:    " + Describe(saved) +
                     "\nrestored: " + Describe(restored),
                 record);
        }
    }
    // Everything the input built is freed within its own run, so any growth is a leak.
    session.app().Kill();
    Log::Clear();
    return 0;
}
