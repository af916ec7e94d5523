/*
 * Carries push messages to handlers along two ways: an SQLite file in the data folder, which a
 * sender fills and a running game empties, and a push server asked over HTTP. In the threaded
 * service a worker answers numbered asks for the token and for a look at the file, while a second
 * thread polls the server. Both deliver under the lock `deliver_`, so handlers run one at a time.
 * The main-thread service does the server part alone, one request at a time, driven by its step
 * call. Small files in the folder keep the token, the newest message id and the mark of a
 * registration from run to run.
 */
#include "local/LocalMessaging.h"

#include "engine/DataFiles.h"
#include "engine/Log.h"
#ifndef __EMSCRIPTEN__
#include "local/CurlHttp.h"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kb {

namespace {

// AUTOINCREMENT matters here: SQLite then never gives an id out again, even after the rows are
// deleted. The reader skips everything up to the last id it delivered, so a reused id would make a
// new message invisible to it.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS push_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "sender TEXT NOT NULL, body TEXT NOT NULL, sent_at INTEGER NOT NULL);";

// Also the size of the buffers below, so it is the upper limit for any other token length passed
// to these helpers.
constexpr std::size_t kTokenBytes = 32;

// The install's identity for the studio's server: not a secret, but no one else's business.
constexpr std::size_t kInstallIdBytes = 16;

// A token is written as lower-case hex, two digits a byte: 32 bytes make 64 characters, 16 bytes
// make 32. Upper-case digits are refused, since RandomToken never writes them.
bool IsToken(const std::string& t, std::size_t bytes = kTokenBytes) {
    return t.size() == 2 * bytes && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool RandomToken(std::string& out, std::size_t count = kTokenBytes) {
    // The kernel's random source (getrandom on Linux, the page's crypto in a browser).
    unsigned char bytes[kTokenBytes];
    // A count beyond the buffer is refused before anything is written to it. On failure `out`
    // keeps what it held, so callers clear it themselves.
    if (count > sizeof bytes || getentropy(bytes, count) != 0) {
        return false;
    }
    static const char* hex = "0123456789abcdef";
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return true;
}

// The kept token, when the file is a regular file of this user holding one.
bool ReadKeptToken(const std::string& path, std::string& token, std::size_t bytes = kTokenBytes) {
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link. The checks that
    // follow use the open descriptor and not the path, so they speak of the very file that is
    // read, even if the name is replaced meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    // Any permission bit for group or others counts: a file of mode 0644 is brought down to 0600.
    // If that cannot be done, the token is not used.
    if (ok && (st.st_mode & 077) != 0) {
        ok = fchmod(fd, 0600) == 0; // no one else may read it from now on
    }
    // Room for 64 digits, the line break and one byte more. A file that is too long therefore
    // fails the length check in IsToken instead of being cut to something that looks like a token.
    char buf[2 * kTokenBytes + 2];
    ssize_t n = 0;
    if (ok) {
        n = read(fd, buf, sizeof buf);
    }
    close(fd);
    if (!ok || n <= 0) {
        return false;
    }
    std::string text(buf, static_cast<std::size_t>(n));
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!IsToken(text, bytes)) {
        return false;
    }
    token = std::move(text);
    return true;
}

bool WriteToken(const std::string& path, const std::string& token) {
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step. The data is synced before the rename, so the name does
    // not come to stand for contents not yet on the disk.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data()); // mode 0600
    if (fd < 0) {
        return false;
    }
    const std::string text = token + "\n";
    const bool ok =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        // After a failed write or rename the old file is still in place; only the temporary one
        // has to go.
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// A small text file replaced whole, so a reader finds the old text or the new, never half.
bool WriteKept(const std::string& path, const std::string& text) {
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        return false;
    }
    const bool ok =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// Gives at most `maxBytes` of the file, and an empty text when it is missing, unreadable or empty.
// Callers treat the empty text as nothing kept.
std::string ReadKept(const std::string& path, std::size_t maxBytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text(maxBytes, '\0');
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The text is asked for before its length, because asking for the text may convert the value and
// change its size. A NULL column gives an empty string, and the explicit length keeps zero bytes
// inside the text.
std::string ColumnText(sqlite3_stmt* s, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : "";
}

// Characters that would let a text hide or disguise what follows it where it is logged or
// shown: controls (line breaks, tabs, C1 controls), format characters (bidirectional overrides,
// zero-width joiners and spaces, the byte-order mark, tags) and the line and paragraph
// separators.
bool IsHiding(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
        return true; // Cc
    }
    if (c == 0x2028 || c == 0x2029) {
        return true; // Zl, Zp
    }
    static constexpr char32_t kFormat[][2] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& r : kFormat) {
        if (c >= r[0] && c <= r[1]) {
            return true;
        }
    }
    return false;
}

std::string CodePoint(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// Whether `text` is UTF-8 fit for a log line and a screen; false with why (which character, at
// which byte).
bool IsShowableText(const std::string& text, const char* what, std::string& why) {
    // Unsigned bytes are needed: with a signed char, bytes from 0x80 up would be negative and the
    // comparisons below would go wrong.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t len = 0;
        // `min` is the smallest value that needs this many bytes. The pair C0 80 decodes to 0,
        // below the 0x80 a two-byte form must reach, so such an overlong spelling cannot slip a
        // character past the checks.
        char32_t c = 0, min = 0;
        if (b < 0x80) {
            len = 1, c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        // A stray continuation byte matches none of the patterns and leaves the length at 0; a
        // sequence cut off by the end of the text fails the second test, before any byte past the
        // end is read.
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            // Each further byte adds six bits. E2 80 AE starts as 2, becomes 0x80 and then 0x202E,
            // a direction override, which IsHiding refuses.
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Surrogates (D800 to DFFF) and values above 10FFFF are no characters in UTF-8, however
        // well formed their bytes are.
        if (!valid || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            why = std::string(what) + " is not valid UTF-8 at byte " + std::to_string(i);
            return false;
        }
        if (IsHiding(c)) {
            why = std::string(what) + " may not hold " + CodePoint(c) +
                  " (control characters, format characters such as direction overrides and "
                  "zero-width spaces, line and paragraph separators) at byte " +
                  std::to_string(i);
            return false;
        }
        i += len;
    }
    return true;
}

} // namespace

std::string PushMessagesPath(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / "messages.sqlite3").string();
}

std::string PushTokenPath(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / "push_token").string();
}

// The one gate for messages: the sender passes it before storing, and both readers pass it again,
// since a file or a server may hold what this code did not write. The limits count bytes, not
// characters. `why` is set only when the answer is false.
bool CheckPushMessage(const std::string& from, const std::string& text, std::string& why) {
    if (from.empty() || from.size() > kPushSenderMaxBytes) {
        why = "the sender must be 1 to " + std::to_string(kPushSenderMaxBytes) + " bytes long";
        return false;
    }
    if (!IsShowableText(from, "the sender", why)) {
        return false;
    }
    if (text.size() > kPushTextMaxBytes) {
        why = "the text may be at most " + std::to_string(kPushTextMaxBytes) + " bytes long";
        return false;
    }
    return true;
}

// The sending side, which may run while the game has the same file open. The message waits there
// until a look by the game's worker takes it. Returns false with `error` set when nothing was
// stored.
bool PushMessageTo(const std::string& dataFolder, const std::string& from, const std::string& text,
                   std::string& error) {
    if (!CheckPushMessage(from, text, error)) {
        return false;
    }
    std::error_code ec;
    if (dataFolder.empty() || !std::filesystem::is_directory(dataFolder, ec)) {
        error = "no data folder " + dataFolder;
        return false;
    }
    const std::string path = PushMessagesPath(dataFolder);
    // The game's worker holds the file only for a moment at a time.
    sqlite3* db = OpenDataFile(path, kSchema, "the push messages file", 2000, error);
    if (!db) {
        return false;
    }
    // IMMEDIATE takes the write lock before the count is read. Two senders at once therefore
    // cannot both count one place left and both fill it.
    bool ok = Exec(db, "BEGIN IMMEDIATE;") == SQLITE_OK;
    int waiting = 0;
    if (ok) {
        sqlite3_stmt* count = nullptr;
        ok = sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM push_messages;", -1, &count, nullptr) ==
                 SQLITE_OK &&
             sqlite3_step(count) == SQLITE_ROW;
        waiting = ok ? sqlite3_column_int(count, 0) : 0;
        // Finalizing a null statement does nothing, so this also holds after a failed prepare.
        sqlite3_finalize(count);
    }
    // The count is of rows not yet deleted, as the reader deletes what it has handed over. The
    // lock is given back at once by the rollback, and the limit keeps the file from growing while
    // no game runs.
    if (ok && waiting >= kPushWaitingMax) {
        Exec(db, "ROLLBACK;");
        sqlite3_close_v2(db);
        error = std::to_string(waiting) + " messages wait unread in " + path +
                " already; start the game to take them";
        return false;
    }
    if (ok) {
        sqlite3_stmt* insert = nullptr;
        ok = sqlite3_prepare_v2(db,
                                "INSERT INTO push_messages (sender, body, sent_at) "
                                "VALUES (?1, ?2, ?3);",
                                -1, &insert, nullptr) == SQLITE_OK;
        if (ok) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            sqlite3_bind_text(insert, 1, from.data(), static_cast<int>(from.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(now));
            ok = sqlite3_step(insert) == SQLITE_DONE;
        }
        sqlite3_finalize(insert);
    }
    if (ok) {
        ok = Exec(db, "COMMIT;") == SQLITE_OK;
    }
    if (!ok) {
        // The message is read before the rollback, which would replace it with its own outcome.
        // The rollback's result is ignored: when BEGIN itself failed there is nothing to undo.
        error = "cannot keep the message in " + path + ": " + sqlite3_errmsg(db);
        Exec(db, "ROLLBACK;");
    }
    sqlite3_close_v2(db);
    return ok;
}

std::string InstallIdPath(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / "install_id").string();
}

// Holds the id of the newest message taken from the push server, in decimal with a line break, so
// that the next run asks only for later ones.
std::string PushLastPath(const std::string& dataFolder) {
    return (std::filesystem::path(dataFolder) / "push_last").string();
}

// Reads the kept id or makes one. When the new id cannot be written the answer is false but `id`
// stays filled, so a caller can still use it for this run; it is empty only when no random bytes
// were to be had.
bool LoadOrMakeInstallId(const std::string& dataFolder, std::string& id, std::string& error) {
    const std::string path = InstallIdPath(dataFolder);
    if (ReadKeptToken(path, id, kInstallIdBytes)) {
        return true;
    }
    if (!RandomToken(id, kInstallIdBytes)) {
        error = "no random source for an install id";
        id.clear();
        return false;
    }
    if (!WriteToken(path, id)) {
        error = "cannot keep the install id in " + path;
        return false;
    }
    return true;
}

// Works as the install id does, with the longer token. After a failed write both services report
// the error and go on with the token in memory, so the next run may have another one.
bool LoadOrMakePushToken(const std::string& dataFolder, std::string& token, std::string& error) {
    const std::string path = PushTokenPath(dataFolder);
    if (ReadKeptToken(path, token)) {
        return true;
    }
    if (!RandomToken(token)) {
        // Without the system's random source there is no token worth handing out.
        error = "no random source for a registration token";
        token.clear();
        return false;
    }
    if (!WriteToken(path, token)) {
        error = "cannot keep the registration token in " + path;
        return false;
    }
    return true;
}

// ---- The service -----------------------------------------------------------------------------

LocalMessaging::LocalMessaging(Config config) : config_(std::move(config)) {
    // Started in the body, when all members it uses are built. The token is loaded on the worker,
    // so the constructor does not wait for the disk.
    worker_ = std::thread([this] { Work(); });
}

LocalMessaging::~LocalMessaging() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so that a thread between testing its condition and going to sleep
        // cannot miss the notification that follows.
        stop_ = true;
    }
    netStop_ = true; // ends a long poll under way
    wake_.notify_all();
    netWake_.notify_all();
    // The worker goes first because it is the one that starts the listening thread; only after
    // this join is it settled whether `net_` runs. The database is closed last, when its only user
    // has ended.
    worker_.join();
    if (net_.joinable()) {
        net_.join();
    }
    if (db_) {
        sqlite3_close_v2(db_);
    }
}

namespace {
// The poll's address carries the registration token, and a transfer's error names its address:
// what is said of a failed ask must not give the token away.
std::string WithoutToken(std::string line, const std::string& token) {
    if (token.empty()) {
        return line;
    }
    // The search goes on from the place of the replacement. It ends because "(token)" cannot
    // contain a token of hex digits.
    for (std::size_t at = line.find(token); at != std::string::npos; at = line.find(token, at)) {
        line.replace(at, token.size(), "(token)");
    }
    return line;
}
} // namespace

void LocalMessaging::Report(const std::string& line) {
    if (config_.log) {
        config_.log(line);
    } else {
        Log::Write(line);
    }
}

// Attaches the handler and asks the worker to call it with the token, so the call comes on the
// worker's thread. Attaching takes `deliver_`, so from another thread it waits for a delivery
// under way.
Subscription LocalMessaging::OnTokenReceived(TokenHandler handler) {
    if (!handler) {
        return {};
    }
    std::uint64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        id = ++nextId_;
        handlers_.token.emplace_back(id, std::move(handler));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The ask names this handler alone; those attached earlier are not told the token again.
        tokenWanted_.push_back(id);
        ++asked_;
    }
    wake_.notify_one();
    // Detaching waits for a delivery running on another thread, so once it returns the handler is
    // not being called there. The mutex is recursive so that a handler can also detach from inside
    // its own call.
    return Subscription(alive_, [this, id] {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        auto& list = handlers_.token;
        list.erase(
            std::remove_if(list.begin(), list.end(), [id](const auto& e) { return e.first == id; }),
            list.end());
    });
}

Subscription LocalMessaging::OnMessageReceived(MessageHandler handler) {
    if (!handler) {
        return {};
    }
    std::uint64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        id = ++nextId_;
        handlers_.message.emplace_back(id, std::move(handler));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A new handler gets a look at the file right away instead of after the poll period, since
        // messages may have waited for someone to hear them.
        pollWanted_ = true;
        ++asked_;
    }
    wake_.notify_one();
    return Subscription(alive_, [this, id] {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        auto& list = handlers_.message;
        list.erase(
            std::remove_if(list.begin(), list.end(), [id](const auto& e) { return e.first == id; }),
            list.end());
    });
}

void LocalMessaging::RefreshToken() {
    {
        // When both locks are held, `deliver_` is taken first. The worker lets go of `mutex_`
        // before it delivers, which keeps the order from being turned round.
        std::lock_guard<std::recursive_mutex> handlers(deliver_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : handlers_.token) {
            tokenWanted_.push_back(e.first);
        }
        ++asked_;
    }
    wake_.notify_one();
}

// Blocks until a look that began after this call is done. It must not be called from a handler:
// the worker would be waiting for itself, or for the delivery lock the handler's thread holds.
void LocalMessaging::PollNow() {
    std::unique_lock<std::mutex> lock(mutex_);
    pollWanted_ = true;
    // Asks are numbered. If the worker is busy with a round that covers asks up to 3, this one
    // becomes 4, and the end of that round does not release the caller; the next round does.
    const std::uint64_t ask = ++asked_;
    wake_.notify_one();
    done_.wait(lock, [&] { return answered_ >= ask || stop_; });
}

// Waits for what was asked before the call and adds no ask of its own, so it returns at once when
// all is answered. Like PollNow it is not for use inside a handler.
void LocalMessaging::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ask = asked_;
    done_.wait(lock, [&] { return answered_ >= ask || stop_; });
}

void LocalMessaging::Work() {
    if (config_.folder.empty()) {
        if (!RandomToken(token_)) {
            Report("push messages: no random source for a registration token");
        }
    } else if (std::string error; !LoadOrMakePushToken(config_.folder, token_, error)) {
        Report("push messages: " + error);
    }
    // Without a token the server could not be asked for this install's messages, so no listener is
    // started. The thread gets its own copy of the token.
    if (!config_.pushUrl.empty() && !token_.empty()) {
        net_ = std::thread([this, token = token_] { Listen(token); });
    }
    using clock = std::chrono::steady_clock;
    // The period has a floor of 10 milliseconds, so a setting of zero or less does not make the
    // worker spin.
    const auto period =
        std::chrono::milliseconds(static_cast<long>(std::max(0.01, config_.pollSeconds) * 1000));
    auto nextPoll = clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_until(lock, nextPoll, [&] { return stop_ || answered_ < asked_; });
        if (stop_) {
            return;
        }
        // Taken together with the lists of wanted work, under the lock: asks that arrive during
        // the round get a higher number and stay open for the next one.
        const std::uint64_t upTo = asked_;
        std::vector<std::uint64_t> token;
        token.swap(tokenWanted_);
        const bool poll = pollWanted_ || clock::now() >= nextPoll;
        pollWanted_ = false;
        // Handlers run without this mutex, because they may attach others or ask for a refresh,
        // and it is not recursive.
        lock.unlock();
        if (!token.empty()) {
            DeliverToken(token);
        }
        if (poll) {
            PollMessages();
            nextPoll = clock::now() + period;
        }
        lock.lock();
        // Counted as answered even when there was no token or the file could not be opened;
        // waiting callers learn that the round is over, not that something was delivered.
        answered_ = std::max(answered_, upTo);
        done_.notify_all();
    }
}

void LocalMessaging::DeliverToken(const std::vector<std::uint64_t>& to) {
    if (token_.empty()) {
        return;
    }
    const sdk::TokenReceivedEventArgs args{token_};
    std::lock_guard<std::recursive_mutex> lock(deliver_);
    // An id whose handler was detached since the ask matches nothing and is passed over.
    for (std::uint64_t id : to) {
        for (const auto& [hid, fn] : handlers_.token) {
            if (hid == id) {
                // A copy: the handler may detach itself, which ends the one in the list.
                const TokenHandler call = fn;
                call(this, args);
                break;
            }
        }
    }
}

bool LocalMessaging::OpenDb() {
    if (db_) {
        return true;
    }
    const std::string path = PushMessagesPath(config_.folder);
    // A push may hold the file for a moment; the next look comes soon anyway.
    std::string error;
    db_ = OpenDataFile(path, kSchema, "the push messages file", 200, error);
    // The open is tried again at each look, since the handle stays null, but the trouble is told
    // only the first time.
    if (!db_ && !reportedDb_) {
        reportedDb_ = true;
        Report("push messages: " + error + "; messages are not looked for");
    }
    return db_ != nullptr;
}

void LocalMessaging::PollMessages() {
    {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        if (handlers_.message.empty()) {
            return; // what waits stays for a handler
        }
    }
    if (config_.folder.empty() || !OpenDb()) {
        return;
    }
    struct Row {
        std::int64_t id;
        sdk::PushMessage message;
    };
    // All rows are read and the statement is finished before a handler runs, so no read stays open
    // on the file while handlers take their time. At most 100 come in one look, lowest ids first;
    // the others wait for the next.
    std::vector<Row> rows;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_,
                           "SELECT id, sender, body FROM push_messages WHERE id > ?1 "
                           "ORDER BY id LIMIT 100;",
                           -1, &select, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(select, 1, lastDelivered_);
        while (sqlite3_step(select) == SQLITE_ROW) {
            rows.push_back(
                {sqlite3_column_int64(select, 0), {ColumnText(select, 1), ColumnText(select, 2)}});
        }
    }
    sqlite3_finalize(select);
    for (const Row& row : rows) {
        std::string why;
        if (!CheckPushMessage(row.message.From, row.message.Text, why)) {
            // Written by something other than a push; its sender is not fit for the log.
            Report("push messages: dropped message " + std::to_string(row.id) + ": " + why);
        } else if (!Deliver(row.message)) {
            break; // detached meanwhile: the rest waits for the next handler
        }
        // Dropped messages move the mark too, or a bad one would be met again at each look. With
        // rows 5, 6 and 7, where 6 is bad and the handler detaches before 7, the mark ends at 6
        // and row 7 stays.
        lastDelivered_ = row.id;
    }
    if (lastDelivered_ > deletedUpTo_) {
        // Gone once handed over; a delete that fails now is done by a later look (ids only rise,
        // so nothing is handed over twice in one run).
        sqlite3_stmt* del = nullptr;
        // Deleting up to the id, rather than row by row, also takes away what an earlier failed
        // delete left behind.
        if (sqlite3_prepare_v2(db_, "DELETE FROM push_messages WHERE id <= ?1;", -1, &del,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(del, 1, lastDelivered_);
            if (sqlite3_step(del) == SQLITE_DONE) {
                deletedUpTo_ = lastDelivered_;
            }
        }
        sqlite3_finalize(del);
    }
}

// ---- The push server -------------------------------------------------------------------------

bool TakePushAnswer(const std::string& body, std::int64_t& last,
                    const std::function<bool(const sdk::PushMessage&)>& deliver,
                    const std::function<void(const std::string&)>& report) {
    // With exceptions switched off, a body that is not JSON gives a discarded value, which is no
    // object. False is returned only here, before any delivery, so a caller that asks again after
    // it repeats nothing.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("messages") || !j["messages"].is_array() ||
        !j.contains("last") || !j["last"].is_number_integer()) {
        return false;
    }
    std::int64_t newest = last;
    bool all = true;
    for (const auto& m : j["messages"]) {
        if (!m.is_object() || !m.contains("id") || !m["id"].is_number_integer()) {
            continue;
        }
        const std::int64_t id = m["id"].get<std::int64_t>();
        if (id <= newest) {
            continue; // asked for after `last`: a repeat is the server's slip, not news
        }
        // A field that is missing or not a string reads as empty. An empty sender then fails the
        // check below, and the message is dropped with a report.
        const auto text = [&](const char* key) {
            return m.contains(key) && m[key].is_string() ? m[key].get<std::string>() : "";
        };
        sdk::PushMessage message{text("from"), text("text")};
        std::string why;
        if (!CheckPushMessage(message.From, message.Text, why)) {
            report("push messages: dropped message " + std::to_string(id) + ": " + why);
        } else if (!deliver(message)) {
            all = false; // no one to hand it to: asked for again with the next handler
            break;
        }
        newest = id;
    }
    if (all) {
        // The server's own mark may lie beyond the messages listed. From 5, with ids 4, 6 and 7
        // and a "last" of 9, id 4 is skipped, 6 and 7 are delivered and the mark becomes 9. If
        // nobody takes 7, it stays at 6. A first ask from -1 answered with no messages moves
        // straight to the server's mark.
        newest = std::max(newest, j["last"].get<std::int64_t>());
    }
    last = newest;
    return true;
}

// A sleep that the destructor can cut short; false means stop and do no more.
bool LocalMessaging::Pause(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    netWake_.wait_for(lock, std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
                      [&] { return stop_; });
    return !stop_;
}

// Called by the worker for the file and by the listener for the server. The lock is held through
// all the calls, so the two never run handlers at the same time. False means that no one was
// attached and the message still counts as undelivered.
bool LocalMessaging::Deliver(const sdk::PushMessage& message) {
    std::lock_guard<std::recursive_mutex> lock(deliver_);
    if (handlers_.message.empty()) {
        return false;
    }
    const sdk::MessageReceivedEventArgs args{message};
    // The ids are noted first because handlers may change the list while they run. One attached
    // during the delivery does not get this message, and one detached before its turn is not found
    // and is skipped.
    std::vector<std::uint64_t> ids;
    for (const auto& e : handlers_.message) {
        ids.push_back(e.first);
    }
    for (std::uint64_t id : ids) {
        for (const auto& [hid, fn] : handlers_.message) {
            if (hid == id) {
                const MessageHandler call = fn;
                call(this, args);
                break;
            }
        }
    }
    return true;
}

#ifdef __EMSCRIPTEN__
// A page has no worker threads; its messaging is off.
bool LocalMessaging::Register(const std::string&) {
    return false;
}
void LocalMessaging::Listen(std::string) {}
#else

namespace {
std::vector<std::string> InstallHeader(const std::string& id) {
    // Ours, made of hex digits: nothing in it can end the header line.
    return id.empty() ? std::vector<std::string>{}
                      : std::vector<std::string>{"X-Install-Id: " + id};
}
} // namespace

bool LocalMessaging::Register(const std::string& token) {
    // Once per install and server: the mark names the address and the token it was made with.
    const std::string mark = config_.pushUrl + "\n" + token + "\n";
    const std::string markPath =
        config_.folder.empty()
            ? ""
            : (std::filesystem::path(config_.folder) / "push_registered").string();
    // A changed address or a new token makes the texts differ, and the install registers again.
    // Without a folder there is no mark, so each run registers once.
    if (!markPath.empty() && ReadKept(markPath, 4096) == mark) {
        return true;
    }
    nlohmann::json body{{"token", token}};
    if (!config_.installId.empty()) {
        body["install"] = config_.installId;
    }
    HttpRequest request{config_.pushUrl + "/register", "POST", body.dump(), "application/json",
                        InstallHeader(config_.installId)};
    const HttpResponse r = HttpTransfer(request, config_.pushLimits, &netStop_);
    if (!r.ok()) {
        if (!netStop_) {
            Report("push messages: cannot register with " + config_.pushUrl + ": " +
                   (r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error));
        }
        return false;
    }
    // The server has accepted the registration by now, so a mark that cannot be kept does not make
    // it fail; the next run will just register again.
    if (!markPath.empty() && !WriteKept(markPath, mark)) {
        Report("push messages: cannot keep the registration's mark in " + markPath);
    }
    return true;
}

// The listener's loop: wait for a handler, register if needed, make one long poll, hand over what
// came and keep the newest id. It runs on its own thread because the transfer blocks until the
// answer or the stop.
void LocalMessaging::Listen(std::string token) {
    const std::string lastPath = config_.folder.empty() ? "" : PushLastPath(config_.folder);
    // A new install (or one whose mark is gone) starts from now, not from the server's history.
    std::int64_t last = -1;
    if (!lastPath.empty()) {
        std::int64_t kept = 0;
        const std::string text = ReadKept(lastPath, 32);
        // Only the first line counts, and a negative or unreadable number is taken as no mark at
        // all.
        if (sdk::ParseInt64(text.substr(0, text.find('\n')), kept) && kept >= 0) {
            last = kept;
        }
    }
    const char* join = config_.pushUrl.find('?') == std::string::npos ? "?" : "&";
    double backoff = 0;
    bool registered = false;
    while (!netStop_) {
        if (backoff > 0 && !Pause(backoff)) {
            return;
        }
        {
            // The lock is released before the pause below; holding it while waiting would keep
            // everyone from attaching the very handler this waits for.
            std::unique_lock<std::recursive_mutex> lock(deliver_);
            if (handlers_.message.empty()) {
                // Nothing is taken while no one would hear it.
                lock.unlock();
                if (!Pause(0.25)) {
                    return;
                }
                backoff = 0;
                continue;
            }
        }
        // A failed registration does not hold back the poll; it is tried again in the next round.
        if (!registered) {
            registered = Register(token);
        }
        HttpRequest request = HttpRequest::Get(config_.pushUrl + join + "token=" + token +
                                               "&after=" + std::to_string(last));
        request.headers = InstallHeader(config_.installId);
        const HttpResponse r = HttpTransfer(request, config_.pushLimits, &netStop_);
        // Tested before the answer is judged, so a transfer ended by the destructor is not
        // reported as trouble with the server.
        if (netStop_) {
            return;
        }
        auto fail = [&](const std::string& why) {
            // Said once a trouble starts, not at every retry.
            if (backoff == 0) {
                Report("push messages: " + config_.pushUrl + ": " + WithoutToken(why, token));
            }
            // The waits run 1, 2, 4 seconds and so on up to the configured maximum. A value of 0
            // means no trouble, which is also what lets the next failure be reported.
            backoff = std::min(config_.pushRetryMaxSeconds, std::max(1.0, backoff * 2));
        };
        if (!r.ok()) {
            fail(r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
            continue;
        }
        std::int64_t newest = last;
        if (!TakePushAnswer(
                r.body, newest, [this](const sdk::PushMessage& m) { return Deliver(m); },
                [this](const std::string& line) { Report(line); })) {
            fail("an answer that is not a list of messages");
            continue;
        }
        backoff = 0;
        // A poll that brought nothing new writes no file. The id is kept after the handlers ran,
        // so a program that ends in between asks for those messages again at its next start.
        if (newest != last) {
            last = newest;
            if (!lastPath.empty() && !WriteKept(lastPath, std::to_string(last) + "\n")) {
                Report("push messages: cannot keep the newest message's id in " + lastPath);
            }
        }
    }
}
#endif

// ---- The push server on the main thread -------------------------------------------------------

MainThreadMessaging::MainThreadMessaging(Config config, HttpClient& http, HttpClient::Poster post)
    : config_(std::move(config)), http_(http), post_(std::move(post)) {
    // No worker here: the files are read in the constructor, on the caller's thread. A token that
    // could not be kept still serves this run; with none at all, Step does nothing.
    std::string error;
    if (config_.folder.empty()) {
        if (!RandomToken(token_)) {
            Report("push messages: no random source for a registration token");
        }
    } else if (!LoadOrMakePushToken(config_.folder, token_, error)) {
        Report("push messages: " + error);
    }
    if (!config_.folder.empty()) {
        std::int64_t kept = 0;
        const std::string text = ReadKept(PushLastPath(config_.folder), 32);
        if (sdk::ParseInt64(text.substr(0, text.find('\n')), kept) && kept >= 0) {
            last_ = kept;
        }
        const std::string mark =
            ReadKept((std::filesystem::path(config_.folder) / "push_registered").string(), 4096);
        // The mark must match in full, address and token, or the first request will be a
        // registration.
        registered_ = !token_.empty() && mark == config_.pushUrl + "\n" + token_ + "\n";
    }
}

MainThreadMessaging::~MainThreadMessaging() = default;

void MainThreadMessaging::Report(const std::string& line) {
    config_.log ? config_.log(line) : Log::Write(line);
}

Subscription MainThreadMessaging::OnTokenReceived(TokenHandler handler) {
    if (!handler) {
        return {};
    }
    const std::uint64_t id = ++nextId_;
    tokenHandlers_.emplace_back(id, std::move(handler));
    if (!token_.empty()) {
        // Soon after it attaches, never inside the call, as the threaded service does.
        post_([this, id, alive = std::weak_ptr<char>(alive_)] {
            if (alive.expired()) {
                return;
            }
            // The handler is looked up again by id when the job runs, so one detached in the
            // meantime is not called.
            for (const auto& [hid, fn] : tokenHandlers_) {
                if (hid == id) {
                    const TokenHandler call = fn;
                    call(this, sdk::TokenReceivedEventArgs{token_});
                    break;
                }
            }
        });
    }
    return Subscription(alive_, [this, id] {
        std::erase_if(tokenHandlers_, [id](const auto& e) { return e.first == id; });
    });
}

Subscription MainThreadMessaging::OnMessageReceived(MessageHandler handler) {
    if (!handler) {
        return {};
    }
    const std::uint64_t id = ++nextId_;
    messageHandlers_.emplace_back(id, std::move(handler));
    return Subscription(alive_, [this, id] {
        std::erase_if(messageHandlers_, [id](const auto& e) { return e.first == id; });
    });
}

// Sends at most one request and returns at once; the answer comes later through `post_`. Nothing
// is asked while no message handler is attached, so messages are left with the server until
// someone can hear them.
void MainThreadMessaging::Step() {
    if (asking_ || token_.empty() || messageHandlers_.empty() ||
        std::chrono::steady_clock::now() < nextAsk_) {
        return;
    }
    asking_ = true;
    // Makes the callback for either kind of request. The client may hold it longer than this
    // object lives, so it looks at the weak pointer before it touches anything here.
    auto done = [this, alive = std::weak_ptr<char>(alive_)](bool registering) {
        return [this, alive, registering](const HttpResponse& r) {
            if (!alive.expired()) {
                Answered(registering, r);
            }
        };
    };
    // Unlike the threaded listener, this one does not poll until a registration has succeeded.
    if (!registered_) {
        nlohmann::json body{{"token", token_}};
        if (!config_.installId.empty()) {
            body["install"] = config_.installId;
        }
        http_.PostBody(config_.pushUrl + "/register", body.dump(), "application/json", post_,
                       done(true));
        return;
    }
    const char* join = config_.pushUrl.find('?') == std::string::npos ? "?" : "&";
    http_.Get(config_.pushUrl + join + "token=" + token_ + "&after=" + std::to_string(last_), post_,
              done(false));
}

void MainThreadMessaging::Failed(const std::string& why) {
    if (backoff_ == 0) {
        // Once a trouble starts.
        Report("push messages: " + config_.pushUrl + ": " + WithoutToken(why, token_));
    }
    // Doubles from 1 second up to the configured maximum. There is no thread to put to sleep, so
    // the wait is kept as a time before which Step returns without asking.
    backoff_ = std::min(config_.retryMaxSeconds, std::max(1.0, backoff_ * 2));
    nextAsk_ = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long>(backoff_ * 1000));
}

void MainThreadMessaging::Answered(bool registering, const HttpResponse& r) {
    // Cleared first, so that each way out below leaves Step free to ask again.
    asking_ = false;
    if (!r.ok()) {
        Failed(r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
        return;
    }
    if (registering) {
        registered_ = true;
        if (!config_.folder.empty()) {
            const std::string markPath =
                (std::filesystem::path(config_.folder) / "push_registered").string();
            // The `kept` callback runs only after a file was really replaced. If the mark cannot
            // be written, this run counts as registered all the same and the next one registers
            // again.
            if (WriteKept(markPath, config_.pushUrl + "\n" + token_ + "\n") && config_.kept) {
                config_.kept();
            }
        }
        return; // the next step polls
    }
    std::int64_t newest = last_;
    const bool taken = TakePushAnswer(
        r.body, newest,
        [this](const sdk::PushMessage& m) {
            // Tested for each message: a handler may have detached during the one before. The
            // remaining messages are then left to be asked for again.
            if (messageHandlers_.empty()) {
                return false;
            }
            const sdk::MessageReceivedEventArgs args{m};
            std::vector<std::uint64_t> ids;
            for (const auto& e : messageHandlers_) {
                ids.push_back(e.first);
            }
            for (std::uint64_t id : ids) {
                for (const auto& [hid, fn] : messageHandlers_) {
                    if (hid == id) {
                        const MessageHandler call = fn; // it may detach itself
                        call(this, args);
                        break;
                    }
                }
            }
            return true;
        },
        [this](const std::string& line) { Report(line); });
    if (!taken) {
        Failed("an answer that is not a list of messages");
        return;
    }
    backoff_ = 0;
    // As in the listener, the id is written only when it moved, and after the messages were handed
    // over.
    if (newest != last_) {
        last_ = newest;
        if (!config_.folder.empty()) {
            const std::string path = PushLastPath(config_.folder);
            if (!WriteKept(path, std::to_string(last_) + "\n")) {
                Report("push messages: cannot keep the newest message's id in " + path);
            } else if (config_.kept) {
                config_.kept();
            }
        }
    }
}

} // namespace kb
