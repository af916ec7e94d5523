// Any text under the saved game's key goes the whole way a player's record goes: restored into
// the scene, played on for a few drags, saved by a pause, and restored again after a kill. The
// first restore must give a playable game; the second must give back exactly what was saved.
#include "app/App.h"
#include "backends/headless/HeadlessBackend.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "game/DataLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
    const Game& game = *s.game;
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
    out.score = game.Score();
    // The best the game shows once the top bar's count-up has reached the score, as it is saved.
    out.best = std::max<long long>(game.best, out.score);
    out.playing = game.gameState() == GameState::PLAY && !game.isTutorial && usable;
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
    const Game& game = *s.game;
    if (game.Score() < 0 || game.best < 0) {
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
    if (!game.isTutorial) {
        for (int i = 0; i < 100; ++i) {
            if (s.grid->At(i % 10, i / 10)->isLocked) {
                Fail("a locked square outside the tutorial", record);
            }
        }
    }
}

// What does not depend on the input is made once: the catalogue and the build settings.
struct Content {
    std::unique_ptr<BlockData> catalogue;
    Settings settings = Settings::Load(ContentDir() + "/settings.json");
    NullDevice device{"English"};
    Content() {
        std::string error;
        catalogue = App::LoadCatalogue(ContentDir() + "/catalogue.json", error);
        if (!catalogue) {
            std::fprintf(stderr, "record restore fuzz: %s\n", error.c_str());
            std::abort();
        }
    }
};

// One launch of the game on the store: a fresh world and the gameplay scene started directly
// (the loading screen and the service host around it only decide when the same restore runs,
// and the scene saves on a pause by itself without them).
struct Launch {
    std::unique_ptr<World> world;
    GameplayScene scene;
    Launch(Content& content, KeyValueStore& store) {
        EngineServices s;
        s.store = &store;
        s.settings = &content.settings;
        s.device = &content.device;
        world = std::make_unique<World>(s);
        scene = BuildGameplayScene(*world, *content.catalogue);
        HeadlessBackend::RunFrames(*world, 1); // the restore runs in the scene's first frame
    }
    // As a kill: nothing more is written; the store keeps only what it has committed.
    ~Launch() { world.reset(); }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    void Touch(char phase, const Vec3& at) {
        const Vec3 screen = world->camera.WorldToScreenPoint(at);
        if (phase == 'd') {
            world->input.PointerDown(screen.x, screen.y);
        } else if (phase == 'm') {
            world->input.PointerMove(screen.x, screen.y);
        } else {
            world->input.PointerUp(screen.x, screen.y);
        }
        HeadlessBackend::RunFrames(*world, 1);
    }
    // A finger from the slot's pickup area to where the piece's anchor lands on the square,
    // the way a scripted drag goes but in fewer steps: the piece follows the finger at once,
    // and only where it is let go decides the drop.
    void Drag(int slot, int x, int y) {
        const Vec3 finger = BlockControl::PickupAreaCentre(slot);
        Touch('d', finger);
        Touch('m', finger);
        const Vec3 offset = scene.tray->moveBlock->GetCenterPoint() - finger;
        const Vec3 target = scene.grid->At(x, y)->node()->position() - Vec3{offset.x, offset.y, 0};
        for (int i = 1; i <= kDragSteps; ++i) {
            Touch('m', Lerp(finger, target, static_cast<float>(i) / kDragSteps));
        }
        Touch('u', target);
    }
    static constexpr int kDragSteps = 3;
};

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
    static Content content;
    Log::Clear(); // the log keeps every line; a fuzz run must leave nothing behind
    Random::Seed(steer);
    // A fresh store holding only the input, committed as a previous run would have left it.
    const auto store = KeyValueStore::OpenInMemory();
    if (!store) {
        Fail("no store in memory", record);
    }
    if (!(steer & 1)) {
        store->SetInt(GameManager::kTutorialKey, 1);
    }
    store->SetString(DataLoader::kKey, record);
    store->Flush();

    Snapshot saved;
    {
        Launch first(content, *store);
        CheckPlayable(first.scene, record);
        const int drags = (steer >> 1) & 3;
        for (int i = 0; i < drags; ++i) {
            const std::uint8_t b =
                record.empty() ? 0 : static_cast<std::uint8_t>(record[(i * 7) % record.size()]);
            first.Drag(i % 3, b % 10, (b / 10) % 10);
        }
        HeadlessBackend::RunFrames(*first.world, (steer >> 3) & 31);
        first.world->SetAppPaused(true);
        saved = Take(first.scene);
        // A kill drops whatever is not committed; here nothing may be left to drop.
        if (store->pendingWrites() != 0) {
            Fail("the pause left writes uncommitted", record);
        }
    }
    Launch second(content, *store);
    CheckPlayable(second.scene, record);
    if (saved.playing) {
        const Snapshot restored = Take(second.scene);
        if (!(restored == saved)) {
            Fail("the relaunch differs from the save\nsaved:    " + Describe(saved) +
                     "\nrestored: " + Describe(restored),
                 record);
        }
    }
    Log::Clear();
    return 0;
}
