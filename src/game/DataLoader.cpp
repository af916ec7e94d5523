#include "game/DataLoader.h"

#include "game/GameManager.h"
#include "pieces/BlockControl.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"
#include "platform/World.h"

#include <nlohmann/json.hpp>

namespace kb {
namespace {
using ordered_json = nlohmann::ordered_json;

template <class T> void Read(const nlohmann::json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) {
        return;
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) {
            out = it->template get<bool>();
        }
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string()) {
            out = it->template get<std::string>();
        }
    } else {
        // Integers outside 32 bits are unusable; keep the fresh value.
        if (it->is_number_integer()) {
            const auto v = it->template get<std::int64_t>();
            if (v >= INT32_MIN && v <= INT32_MAX) {
                out = static_cast<T>(v);
            }
        }
    }
}
} // namespace

std::string DataSaveModule::ToJson() const {
    ordered_json j;
    j["isRated"] = isRated;
    j["tutStep"] = tutStep;
    j["openGameCount"] = openGameCount;
    j["bestScore"] = bestScore;
    j["score"] = score;
    j["replayCount"] = replayCount;
    j["replayNumber"] = replayNumber;
    j["lastLogin"] = lastLogin;
    ordered_json grids = ordered_json::array();
    for (const auto& g : gridInfos) {
        ordered_json e;
        e["color"] = g.color;
        e["isFilled"] = g.isFilled;
        e["isLocked"] = g.isLocked;
        grids.push_back(std::move(e));
    }
    j["gridInfos"] = std::move(grids);
    ordered_json blocks = ordered_json::array();
    for (const auto& b : blockInfo) {
        ordered_json e;
        e["blockColor"] = b.blockColor;
        e["blockType"] = b.blockType;
        e["active"] = b.active;
        e["dead"] = b.dead;
        e["Id"] = b.Id;
        blocks.push_back(std::move(e));
    }
    j["blockInfo"] = std::move(blocks);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::unique_ptr<DataSaveModule> DataSaveModule::FromJson(const std::string& text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return nullptr;
    }
    auto d = std::make_unique<DataSaveModule>();
    Read(j, "isRated", d->isRated);
    Read(j, "tutStep", d->tutStep);
    Read(j, "openGameCount", d->openGameCount);
    Read(j, "bestScore", d->bestScore);
    Read(j, "score", d->score);
    Read(j, "replayCount", d->replayCount);
    Read(j, "replayNumber", d->replayNumber);
    Read(j, "lastLogin", d->lastLogin);
    if (auto it = j.find("gridInfos"); it != j.end() && it->is_array()) {
        for (std::size_t i = 0; i < d->gridInfos.size() && i < it->size(); ++i) {
            const auto& e = (*it)[i];
            if (e.is_object()) {
                Read(e, "color", d->gridInfos[i].color);
                Read(e, "isFilled", d->gridInfos[i].isFilled);
                Read(e, "isLocked", d->gridInfos[i].isLocked);
            }
        }
    }
    if (auto it = j.find("blockInfo"); it != j.end() && it->is_array()) {
        for (std::size_t i = 0; i < d->blockInfo.size() && i < it->size(); ++i) {
            const auto& e = (*it)[i];
            if (e.is_object()) {
                Read(e, "blockColor", d->blockInfo[i].blockColor);
                Read(e, "blockType", d->blockInfo[i].blockType);
                Read(e, "active", d->blockInfo[i].active);
                Read(e, "dead", d->blockInfo[i].dead);
                Read(e, "Id", d->blockInfo[i].Id);
            }
        }
    }
    return d;
}

void DataLoader::LoadData() {
    KeyValueStore* store = World::Current().store;
    if (store && store->HasKey(kKey)) {
        const std::string text = store->GetString(kKey);
        if (auto d = DataSaveModule::FromJson(text)) {
            dataSave = std::move(d);
            dataSave->openGameCount += 1;
            return;
        }
        // Keep what could not be read, so a later version or a person can still recover it.
        store->SetString(kUnreadableKey, text);
        store->Flush();
        Log::Write("saved game unreadable; kept under \"" + std::string(kUnreadableKey) +
                   "\" and starting from a fresh record");
    }
    dataSave = std::make_unique<DataSaveModule>();
}

void DataLoader::SaveData() {
    BlockControl* tray = GameManager::blockControl;
    if (!dataSave || !tray || !tray->node()) {
        return;
    }
    DataSaveModule& d = *dataSave;
    if (GridController* grid = GameManager::gridController; grid && grid->built()) {
        for (int x = 0; x < GridController::maxX; ++x) {
            for (int y = 0; y < GridController::maxY; ++y) {
                const GridUnit* g = grid->At(x, y);
                auto& e = d.gridInfos[static_cast<std::size_t>(x + 10 * y)];
                e.isFilled = g->cell->state == CellState::Show ? 1 : 0;
                e.color = g->cell->colorId;
                e.isLocked = g->isLocked ? 1 : 0;
            }
        }
    }
    for (std::size_t i = 0; i < d.blockInfo.size() && i < tray->startBlocks.size(); ++i) {
        const Block* b = tray->startBlocks[i];
        auto& e = d.blockInfo[i];
        // A piece that holds no shape (during the tutorial) is stored as the fresh entry's type.
        e.blockType = b->blInfo ? static_cast<std::int32_t>(b->blInfo->type) : 14;
        e.blockColor = b->ColorId;
        e.active = b->isAvailable && b->blInfo ? 1 : 0;
        e.dead = b->isDeath ? 1 : 0;
        e.Id = b->Id;
    }
    d.bestScore = GameManager::Best;
    d.score = GameManager::gameState() == GameState::GAMEOVER ? 0 : GameManager::Score();
    d.tutStep = GameManager::tutNumb;
    if (KeyValueStore* store = World::Current().store) {
        store->SetString(kKey, d.ToJson());
    }
}

} // namespace kb
