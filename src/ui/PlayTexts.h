#pragma once
#include <string>

namespace kb {

// The words shown during play ("great", "excellent", "amazing", "paused", "newBest") in a system
// language, from the content folder's texts/ui_texts.json; a language without an entry gets the
// default entry's words, and an id no entry has is shown as itself.
std::string PlayText(const std::string& contentDir, const std::string& id,
                     const std::string& language);

// The praise for a drop that cleared `lines` lines: none below two, then by count up to four.
std::string ClearWordId(int lines);

} // namespace kb
