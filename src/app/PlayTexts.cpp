#include "app/PlayTexts.h"

#include "app/App.h"
#include "platform/Texts.h"

#include <map>

namespace kb {

std::string PlayText(const std::string& id, const std::string& language) {
    // Read once per language: the praise word is looked up at every clear of two lines or more.
    static std::map<std::string, TextTable> tables;
    auto it = tables.find(language);
    if (it == tables.end()) {
        it =
            tables
                .emplace(language, TextTable::Load(ContentDir() + "/texts/ui_texts.json", language))
                .first;
    }
    return it->second.Get(id);
}

std::string ClearWordId(int lines) {
    if (lines < 2) {
        return {};
    }
    return lines == 2 ? "great" : lines == 3 ? "excellent" : "amazing";
}

} // namespace kb
