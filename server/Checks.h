#pragma once
// What the server accepts from outside, decided in one place.
#include <cstdint>
#include <string>
#include <string_view>

namespace kbs {

// An install id: 1 to 64 of A-Z a-z 0-9 _ -.
bool ValidInstall(std::string_view id);
// A push registration token: 1 to 256 hexadecimal digits.
bool ValidToken(std::string_view token);
// An event or key name: 1 to 64 of A-Z a-z 0-9 _.
bool ValidName(std::string_view name);
// A relative path under a folder the server serves: no empty, "." or ".." part, no leading
// slash, no backslash, no control byte, at most 512 bytes.
bool ValidRelativePath(std::string_view path, std::string& why);
// Text a person reads (a push sender or message): valid UTF-8 of 1 to `maxBytes` bytes with no
// control or format character and no line or paragraph separator.
bool ValidShownText(std::string_view text, std::size_t maxBytes, std::string& why);
// An http or https address of at most 2048 bytes with no space or control byte.
bool ValidWebAddress(std::string_view url);
// Days since 1970-01-01 of a "YYYY-MM-DDTHH:MM:SS" text; false when it is not one.
bool DayOfLocalTime(std::string_view text, std::int64_t& day);
// "YYYY-MM-DD" of a day number.
std::string DayText(std::int64_t day);
// Compares in time independent of where the texts differ.
bool SameSecret(std::string_view a, std::string_view b);

} // namespace kbs
