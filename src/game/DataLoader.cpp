#include "game/DataLoader.h"

#include "board/GridController.h"
#include "engine/BoundedJson.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/World.h"
#include "game/Game.h"
#include "pieces/BlockControl.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kb {
namespace {
using ordered_json = nlohmann::ordered_json;

// Reads one field; a value of the wrong type (or an integer outside 32 bits) keeps the fresh
// value and is named in dropped.
template <class T>
void Read(const nlohmann::json& j, const char* key, T& out, std::vector<std::string>* dropped,
          const std::string& where = "") {
    auto it = j.find(key);
    if (it == j.end()) {
        return;
    }
    bool ok = false;
    if constexpr (std::is_same_v<T, bool>) {
        if ((ok = it->is_boolean())) {
            out = it->template get<bool>();
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if ((ok = it->is_string())) {
            out = it->template get<std::string>();
        }
    } else if (it->is_number_unsigned()) {
        const auto v = it->template get<std::uint64_t>();
        if ((ok = v <= static_cast<std::uint64_t>(INT32_MAX))) {
            out = static_cast<T>(v);
        }
    } else if (it->is_number_integer()) {
        const auto v = it->template get<std::int64_t>();
        if ((ok = v >= INT32_MIN && v <= INT32_MAX)) {
            out = static_cast<T>(v);
        }
    }
    if (!ok && dropped) {
        dropped->push_back(where + key);
    }
}

// Brings a counter that can only grow from zero back into range.
void NotNegative(std::int32_t& v, const char* name, std::vector<std::string>& changed) {
    if (v < 0) {
        v = 0;
        changed.push_back(name);
    }
}
} // namespace

namespace {
// Writes into a buffer sized for the longest text beforehand, so the save is one allocation.
struct TextWriter {
    char* at;
    template <std::size_t N> void Put(const char (&literal)[N]) {
        std::memcpy(at, literal, N - 1);
        at += N - 1;
    }
    void Put(const std::string& text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    void Put(std::int32_t v) { at = std::to_chars(at, at + 11, v).ptr; }
    template <std::size_t N> void Put(const char (&key)[N], std::int32_t v) {
        Put(key);
        Put(v);
    }
};
// Text that JSON writes as it stands: printable ASCII without quote or backslash.
bool Plain(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}
} // namespace

// Written by hand, as the store's thread writes one for every drop: the same text the JSON
// library gives (no whitespace, keys in declaration order) without building a document first.
// R is the record or its image; grids and blocks are how many entries of each it has.
template <class R>
static std::string WriteRecord(const R& r, std::size_t grids, std::size_t blocks) {
    const bool isRated = r.isRated;
    const std::string& lastLogin = r.lastLogin;
    // Escapes and text that is not UTF-8 are left to the library, as they always were.
    const std::string login =
        Plain(lastLogin) ? std::string()
                         : ordered_json(lastLogin).dump(-1, ' ', false,
                                                        nlohmann::json::error_handler_t::replace);
    // Every number at its longest (11 characters) with its key.
    constexpr std::size_t kHead = 256, kGrid = 70, kBlock = 110;
    std::string out(kHead + lastLogin.size() + login.size() + kGrid * grids + kBlock * blocks,
                    '\0');
    TextWriter w{out.data()};
    w.Put(isRated ? "{\"isRated\":true" : "{\"isRated\":false");
    w.Put(",\"tutStep\":", r.tutStep);
    w.Put(",\"openGameCount\":", r.openGameCount);
    w.Put(",\"bestScore\":", r.bestScore);
    w.Put(",\"score\":", r.score);
    w.Put(",\"replayCount\":", r.replayCount);
    w.Put(",\"replayNumber\":", r.replayNumber);
    w.Put(",\"lastLogin\":");
    if (login.empty()) {
        w.Put("\"");
        w.Put(lastLogin);
        w.Put("\"");
    } else {
        w.Put(login);
    }
    w.Put(",\"gridInfos\":[");
    for (std::size_t i = 0; i < grids; ++i) {
        const auto& g = r.gridInfos[i];
        if (i) {
            w.Put(",");
        }
        w.Put("{\"color\":", g.color);
        w.Put(",\"isFilled\":", g.isFilled);
        w.Put(",\"isLocked\":", g.isLocked);
        w.Put("}");
    }
    w.Put("],\"blockInfo\":[");
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto& b = r.blockInfo[i];
        if (i) {
            w.Put(",");
        }
        w.Put("{\"blockColor\":", b.blockColor);
        w.Put(",\"blockType\":", b.blockType);
        w.Put(",\"active\":", b.active);
        w.Put(",\"dead\":", b.dead);
        w.Put(",\"Id\":", b.Id);
        w.Put("}");
    }
    w.Put("]}");
    out.resize(static_cast<std::size_t>(w.at - out.data()));
    return out;
}

std::string DataSaveModule::ToJson() const {
    return WriteRecord(*this, gridInfos.size(), blockInfo.size());
}

RecordImage::RecordImage(const DataSaveModule& d)
    : isRated(d.isRated), tutStep(d.tutStep), openGameCount(d.openGameCount),
      bestScore(d.bestScore), score(d.score), replayCount(d.replayCount),
      replayNumber(d.replayNumber), lastLogin(d.lastLogin),
      gridCount(std::min(d.gridInfos.size(), gridInfos.size())),
      blockCount(std::min(d.blockInfo.size(), blockInfo.size())) {
    std::copy_n(d.gridInfos.begin(), gridCount, gridInfos.begin());
    std::copy_n(d.blockInfo.begin(), blockCount, blockInfo.begin());
}

std::string RecordImage::ToJson() const {
    return WriteRecord(*this, gridCount, blockCount);
}

std::unique_ptr<DataSaveModule> DataSaveModule::FromJson(const std::string& text,
                                                         std::vector<std::string>* dropped) {
    const auto j = ReadJson(text).value;
    if (j.is_discarded() || !j.is_object()) {
        return nullptr;
    }
    auto d = std::make_unique<DataSaveModule>();
    Read(j, "isRated", d->isRated, dropped);
    Read(j, "tutStep", d->tutStep, dropped);
    Read(j, "openGameCount", d->openGameCount, dropped);
    Read(j, "bestScore", d->bestScore, dropped);
    Read(j, "score", d->score, dropped);
    Read(j, "replayCount", d->replayCount, dropped);
    Read(j, "replayNumber", d->replayNumber, dropped);
    Read(j, "lastLogin", d->lastLogin, dropped);
    auto entries = [&](const char* key, std::size_t size, auto&& readEntry) {
        auto it = j.find(key);
        if (it == j.end()) {
            return;
        }
        if (!it->is_array()) {
            if (dropped) {
                dropped->push_back(key);
            }
            return;
        }
        if (it->size() > size && dropped) {
            dropped->push_back(std::string(key) + "[" + std::to_string(size) + "..]");
        }
        for (std::size_t i = 0; i < size && i < it->size(); ++i) {
            const auto& e = (*it)[i];
            const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            if (e.is_object()) {
                readEntry(e, i, where + ".");
            } else if (dropped) {
                dropped->push_back(where);
            }
        }
    };
    entries("gridInfos", d->gridInfos.size(),
            [&](const nlohmann::json& e, std::size_t i, const std::string& where) {
                Read(e, "color", d->gridInfos[i].color, dropped, where);
                Read(e, "isFilled", d->gridInfos[i].isFilled, dropped, where);
                Read(e, "isLocked", d->gridInfos[i].isLocked, dropped, where);
            });
    entries("blockInfo", d->blockInfo.size(),
            [&](const nlohmann::json& e, std::size_t i, const std::string& where) {
                Read(e, "blockColor", d->blockInfo[i].blockColor, dropped, where);
                Read(e, "blockType", d->blockInfo[i].blockType, dropped, where);
                Read(e, "active", d->blockInfo[i].active, dropped, where);
                Read(e, "dead", d->blockInfo[i].dead, dropped, where);
                Read(e, "Id", d->blockInfo[i].Id, dropped, where);
            });
    return d;
}

void DataSaveModule::Normalize(std::vector<std::string>& dropped,
                               std::vector<std::string>& changed) {
    // A step below zero is the game manager's to mend: it restarts the tutorial at its start.
    NotNegative(openGameCount, "openGameCount", changed);
    NotNegative(bestScore, "bestScore", changed);
    NotNegative(score, "score", changed);
    NotNegative(replayCount, "replayCount", changed);
    NotNegative(replayNumber, "replayNumber", changed);
    if (tutStep > kTutorialOver) {
        tutStep = kTutorialOver;
        changed.push_back("tutStep");
    }
    // A square whose colour no cell has cannot be shown: it is taken as empty.
    for (std::size_t i = 0; i < gridInfos.size(); ++i) {
        auto& g = gridInfos[i];
        if (g.isFilled == 1 && (g.color < 0 || g.color >= kColorCount)) {
            dropped.push_back("gridInfos[" + std::to_string(i) + "] (colour " +
                              std::to_string(g.color) + ")");
            g = GridInfo{};
        }
    }
    // A piece of a type, slot or colour the game does not have is an empty slot. (Two pieces in
    // one slot keep both: the tray gives each a slot of its own.)
    for (std::size_t i = 0; i < blockInfo.size(); ++i) {
        auto& b = blockInfo[i];
        if (b.active == 0) {
            continue;
        }
        std::string why;
        if (b.blockType < 0 || b.blockType >= kBlockTypeCount) {
            why = "type " + std::to_string(b.blockType);
        } else if (b.blockColor < 0 || b.blockColor >= kColorCount) {
            why = "colour " + std::to_string(b.blockColor);
        } else if (b.Id < 0 || b.Id > 2) {
            why = "slot " + std::to_string(b.Id);
        }
        if (!why.empty()) {
            dropped.push_back("blockInfo[" + std::to_string(i) + "] (" + why + ")");
            b = BlockDataSave{};
        }
    }
}

namespace {
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += (out.empty() ? "" : ", ") + p;
    }
    return out;
}
} // namespace

void DataLoader::LoadData() {
    KeyValueStore* store = store_;
    const auto stored = store ? store->Get(kKey) : std::nullopt;
    if (!stored) {
        dataSave = std::make_unique<DataSaveModule>();
        return;
    }
    // Whatever is under the key is kept as it stands when any of it cannot be used.
    std::string text;
    std::visit(
        [&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                text = v;
            } else {
                text = nlohmann::json(v).dump();
            }
        },
        *stored);
    std::vector<std::string> dropped, changed;
    std::unique_ptr<DataSaveModule> d;
    if (std::holds_alternative<std::string>(*stored)) {
        d = DataSaveModule::FromJson(text, &dropped);
    }
    auto keepAside = [&] {
        store->SetString(kUnreadableKey, text);
        store->Flush();
    };
    if (!d) {
        // Keep what could not be read, so a later version or a person can still recover it.
        keepAside();
        Log::Write("saved game unreadable; kept under \"" + std::string(kUnreadableKey) +
                   "\" and starting from a fresh record");
        dataSave = std::make_unique<DataSaveModule>();
        return;
    }
    d->Normalize(dropped, changed);
    if (!dropped.empty() || !changed.empty()) {
        keepAside();
        std::string line = "saved game partly unusable;";
        if (!dropped.empty()) {
            line += " dropped " + Join(dropped) + ";";
        }
        if (!changed.empty()) {
            line += " brought into range " + Join(changed) + ";";
        }
        Log::Write(line + " the saved text is kept under \"" + std::string(kUnreadableKey) + "\"");
    }
    dataSave = std::move(d);
    dataSave->openGameCount = SaturatingAdd(dataSave->openGameCount, 1);
}

namespace {
// The record's text made from its image where the store needs it: on its thread for a commit.
struct RecordText final : KeyValueStore::TextSource {
    explicit RecordText(const DataSaveModule& d) : image(d) {}
    std::string Text() const override { return image.ToJson(); }
    const RecordImage image;
};

void Store(KeyValueStore& store, const DataSaveModule& record) {
    store.SetText(DataLoader::kKey, std::make_shared<RecordText>(record));
}
} // namespace

void DataLoader::SaveAndCommit() {
    SaveData();
    if (store_) {
        store_->CommitSoon();
    }
}

void DataLoader::SaveData() {
    Taken taken;
    if (!dataSave || !Take(taken)) {
        return;
    }
    Apply(taken, *dataSave);
    frameRecordPending_ = false;
    if (store_) {
        Store(*store_, *dataSave);
    }
}

void DataLoader::SaveForFrameCommit() {
    if (!dataSave || !Take(frameTaken_)) {
        return;
    }
    frameRecordPending_ = true;
    if (world_) {
        world_->CommitBeforeFrameEnd(
            [](void* self) { static_cast<DataLoader*>(self)->WriteFrameRecord(); }, this);
    }
}

void DataLoader::WriteFrameRecord() {
    if (!frameRecordPending_) {
        return;
    }
    frameRecordPending_ = false;
    if (!dataSave) {
        return;
    }
    Apply(frameTaken_, *dataSave);
    if (store_) {
        Store(*store_, *dataSave);
    }
}

bool DataLoader::Take(Taken& t) const {
    BlockControl* tray = game ? game->blockControl : nullptr;
    if (!tray || !tray->node()) {
        return false;
    }
    // The board's squares are views of its core, so a copy of the core is the board.
    GridController* grid = game->gridController;
    t.board = grid && grid->built();
    if (t.board) {
        t.core = grid->core;
    }
    t.pieceCount = std::min(t.pieces.size(), tray->startBlocks.size());
    for (std::size_t i = 0; i < t.pieceCount; ++i) {
        const Block* b = tray->startBlocks[i];
        auto& e = t.pieces[i];
        // A piece that holds no shape (during the tutorial) is stored as the fresh entry's type.
        e.blockType = b->blInfo ? static_cast<std::int32_t>(b->blInfo->type) : 14;
        e.blockColor = b->ColorId;
        e.active = b->isAvailable && b->blInfo ? 1 : 0;
        e.dead = b->isDeath ? 1 : 0;
        e.Id = b->Id;
    }
    t.score = game->gameState() == GameState::GAMEOVER ? 0 : game->Score();
    // The top bar raises the best to the score as its count-up reaches it, frames after the drop
    // that scored: the best saved with that drop is already the one the count-up ends on.
    t.best = std::max(game->best, t.score);
    t.tutStep = game->tutNumb;
    return true;
}

void DataLoader::Apply(const Taken& t, DataSaveModule& d) {
    if (t.board) {
        for (int i = 0; i < boardmask::kSquares; ++i) {
            auto& e = d.gridInfos[static_cast<std::size_t>(i)];
            e.isFilled = t.core.IsFilled(i) ? 1 : 0;
            e.color = t.core.colors[static_cast<std::size_t>(i)];
            e.isLocked = t.core.IsLocked(i) ? 1 : 0;
        }
    }
    for (std::size_t i = 0; i < d.blockInfo.size() && i < t.pieceCount; ++i) {
        d.blockInfo[i] = t.pieces[i];
    }
    d.bestScore = t.best;
    d.score = t.score;
    d.tutStep = t.tutStep;
}

} // namespace kb
