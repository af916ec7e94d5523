#pragma once
// The SQLite files the game keeps in its data folder. Anyone who can write the folder can put a
// link or a damaged file there; neither may lead the game to write outside the folder, nor turn
// a part of it off for good.
#include <string>

struct sqlite3;

namespace kb {

// Errors that say the file is not a database we can read, as opposed to one we may not write.
bool IsSqliteDamage(int code);

// Why the entry at `path`, or its log, shared-memory or journal file beside it, cannot be a data
// file of ours (a link, a folder, a device), or empty when each is a regular file or absent.
// A link itself is looked at, never its target.
std::string NotAPlainFile(const std::string& path);

// Renames `path` (a link as the link) and its companion files aside as NAME.damaged-TIME under
// one unused suffix; the new name, or empty (and why) when it could not be moved.
std::string SetAsideDamaged(const std::string& path, std::string& why);

// Opens (creating) the SQLite file at `path` without following a link, runs `setup` on it, and
// when the entry is a link, not a file, or not a database it can read, sets it aside with one
// log line naming `what` and starts a new one. Null (and why) when no file could be had.
sqlite3* OpenDataFile(const std::string& path, const char* setup, const std::string& what,
                      int busyMs, std::string& error);

} // namespace kb
