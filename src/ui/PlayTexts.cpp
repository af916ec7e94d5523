/*
 * Looks up in-play words, loading the text table anew on each call, and picks the praise id for a
 * line count.
 */
#include "ui/PlayTexts.h"

#include "engine/Texts.h"

namespace kb {

std::string PlayText(const std::string& contentDir, const std::string& id,
                     const std::string& language) {
    return TextTable::Load(contentDir + "/texts/ui_texts.json", language).Get(id);
}

std::string ClearWordId(int lines) {
    if (lines < 2) {
        return {};
    }
    return lines == 2 ? "great" : lines == 3 ? "excellent" : "amazing";
}

} // namespace kb
