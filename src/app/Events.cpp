/*
 * Prints the analytics database of a data folder as JSON lines, returning 0 when it is done or
 * there is nothing to print and 1 when the database cannot be read.
 */
#include "app/Events.h"

#include "app/App.h"
#include "backends/sdl/DataFolder.h"
#include "local/LocalBackend.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace kb {

int RunEvents(const Options& options, std::ostream& out, std::ostream& err) {
    const std::string folder = options.dataDir.empty() ? UserDataFolder() : options.dataDir;
    const std::filesystem::path file = AnalyticsDatabasePath(folder);
    if (folder.empty() || !std::filesystem::exists(file)) {
        // Nothing was ever kept there: no events.
        return 0;
    }
    std::vector<LocalAnalytics::Row> rows;
    std::string error;
    // All rows are read before the first is printed, so a failed read leaves `out` empty.
    if (!LocalAnalytics::ReadAll(file.string(), rows, error)) {
        err << "kelvblocks: " << error << "\n";
        return 1;
    }
    for (const auto& row : rows) {
        nlohmann::ordered_json j;
        j["time"] = row.record.time;
        j["kind"] = row.record.kind;
        j["name"] = row.record.name;
        auto params = nlohmann::ordered_json::array();
        for (const auto& [name, value] : row.record.params) {
            if (const auto* i = std::get_if<std::int64_t>(&value)) {
                params.push_back({name, *i});
            } else {
                params.push_back({name, std::get<std::string>(value)});
            }
        }
        j["params"] = params;
        j["sent"] = row.sent;
        // Line breaks inside strings are escaped, so a record stays on one line; invalid UTF-8 is
        // replaced, where the default handler would throw.
        out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    return 0;
}

} // namespace kb
