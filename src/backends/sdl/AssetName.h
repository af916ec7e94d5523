#pragma once
#include <algorithm>
#include <string>

namespace kb {

// Asset names come from the scene and content; only plain names map to files in a content
// folder, so no name can reach outside it.
inline bool IsPlainAssetName(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

} // namespace kb
