/*
 * Carries push messages between processes on one machine through a SQLite file in the data folder,
 * with the registration token kept in a file beside it. PushMessageTo is the sending side and adds
 * a row; LocalMessaging is the receiving side, whose one worker thread reads rows, hands them to
 * the attached handlers in id order and then deletes them. Other threads raise asked_, wake the
 * worker and may wait until answered_ catches up. deliver_ guards the handler lists and is held
 * while a handler runs, mutex_ guards the asks and stop_; where both are held, deliver_ is taken
 * first.
 */
#include "platform/local/LocalMessaging.h"

#include "platform/DataFiles.h"
#include "platform/Log.h"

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

// AUTOINCREMENT matters: SQLite then does not reuse the ids of deleted rows. Without it an emptied
// table would start again at 1, and PollMessages, which asks for ids above lastDelivered_, would
// pass over the new rows.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS push_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "sender TEXT NOT NULL, body TEXT NOT NULL, sent_at INTEGER NOT NULL);";

constexpr std::size_t kTokenBytes = 32;

// Accepts exactly 64 lowercase hex digits, the form RandomToken writes; uppercase digits are
// refused.
bool IsToken(const std::string& t) {
    return t.size() == 2 * kTokenBytes && std::all_of(t.begin(), t.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool RandomToken(std::string& out) {
    // The kernel's random source (getrandom on Linux, the page's crypto in a browser).
    unsigned char bytes[kTokenBytes];
    if (getentropy(bytes, sizeof bytes) != 0) {
        return false;
    }
    static const char* hex = "0123456789abcdef";
    out.clear();
    for (unsigned char b : bytes) {
        // The high half of the byte goes first, so 0x3a becomes "3a" and 32 bytes become 64
        // digits.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return true;
}

// The kept token, when the file is a regular file of this user holding one.
bool ReadKeptToken(const std::string& path, std::string& token) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below go through the descriptor, so they hold for the very file that is read, even if the
    // path is replaced meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (ok && (st.st_mode & 077) != 0) {
        ok = fchmod(fd, 0600) == 0; // no one else may read it from now on
    }
    // One byte more than 64 digits and a line break, so a longer file shows: it fills all 66
    // bytes, still has at least 65 after the line break is cut, and fails IsToken.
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
    if (!IsToken(text)) {
        return false;
    }
    token = std::move(text);
    return true;
}

// Writes a temporary file in the same folder and renames it over the path, so a reader finds the
// old token or the whole new one, not half of it. The fsync comes before the rename so that the
// new name does not point at data that is not yet on disk. On failure the temporary file is
// removed.
bool WriteToken(const std::string& path, const std::string& token) {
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
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string ColumnText(sqlite3_stmt* s, int col) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    // The byte count keeps text after an embedded zero byte, which a plain C string would lose. It
    // is asked for after the text, since fetching the text may convert the column. A NULL column
    // gives an empty string.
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
    // Inclusive first and last code points; a single character is a range with equal ends.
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
    // At least four digits, more when needed: a line feed gives U+000A, a tag character U+E0001.
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// Whether `text` is UTF-8 fit for a log line and a screen; false with why (which character, at
// which byte).
bool IsShowableText(const std::string& text, const char* what, std::string& why) {
    // Decodes one character per round. The bytes E2 80 AE start with c = 2, become 0x80 and then
    // 0x202E, a direction override, so the text is refused with the offset of the E2 byte.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        std::size_t len = 0;
        // min is the smallest code point that needs this many bytes. It catches overlong forms: C0
        // 80 decodes to 0, which is below 0x80, and is refused.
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
        // A stray continuation byte matches no branch above and leaves len at 0, so it is refused
        // here; the step at the end of the loop therefore moves forward by at least one byte. A
        // character cut off by the end of the text fails too, before its missing bytes are read.
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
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

// Used on both sides: before a message is stored, and again when a row is read back, since other
// programs can write to the file. Limits count bytes, not characters, and an empty text passes.
// why is set only on refusal.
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

bool PushMessageTo(const std::string& dataFolder, const std::string& from, const std::string& text,
                   std::string& error) {
    if (!CheckPushMessage(from, text, error)) {
        return false;
    }
    std::error_code ec;
    // The error_code overload keeps a filesystem failure from throwing; it is answered like a
    // missing folder.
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
    // IMMEDIATE takes the write lock before the count. With a plain BEGIN two senders could both
    // count one below the limit and both try to insert; this way the second counts after the first
    // has finished.
    bool ok = Exec(db, "BEGIN IMMEDIATE;") == SQLITE_OK;
    int waiting = 0;
    if (ok) {
        sqlite3_stmt* count = nullptr;
        ok = sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM push_messages;", -1, &count, nullptr) ==
                 SQLITE_OK &&
             sqlite3_step(count) == SQLITE_ROW;
        waiting = ok ? sqlite3_column_int(count, 0) : 0;
        sqlite3_finalize(count);
    }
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
            // The lengths are passed explicitly, so the stored text does not end at a zero byte.
            // SQLITE_TRANSIENT has SQLite take its own copy.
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
        // The message is read before the ROLLBACK, because the next call on the connection
        // replaces it. When BEGIN itself failed there is nothing to roll back and that call merely
        // fails.
        error = "cannot keep the message in " + path + ": " + sqlite3_errmsg(db);
        Exec(db, "ROLLBACK;");
    }
    sqlite3_close_v2(db);
    return ok;
}

// A file that is missing or that ReadKeptToken refuses is replaced, so the token changes then.
// When only the writing fails, the result is false but token still holds the new value: the
// service reports the error and hands that token out for this run.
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
    // Started in the body, when the members are already built, because Work uses them at once.
    worker_ = std::thread([this] { Work(); });
}

LocalMessaging::~LocalMessaging() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The join comes before the close because the worker may still be using db_. Once it returns,
    // no handler runs any more.
    worker_.join();
    if (db_) {
        sqlite3_close_v2(db_);
    }
}

void LocalMessaging::Report(const std::string& line) {
    if (config_.log) {
        config_.log(line);
    } else {
        Log::Write(line);
    }
}

Subscription LocalMessaging::OnTokenReceived(TokenHandler handler) {
    if (!handler) {
        return {};
    }
    std::uint64_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(deliver_);
        id = ++nextId_;
        // The handler is listed before its id is queued below, so the worker finds it when it
        // takes the id. Ids come from one counter for both lists and are not given out again, so
        // an old Subscription cannot remove a newer handler.
        handlers_.token.emplace_back(id, std::move(handler));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tokenWanted_.push_back(id);
        ++asked_;
    }
    wake_.notify_one();
    return Subscription(alive_, [this, id] {
        // Detaching from another thread waits here while a handler runs, so the handler is not
        // running once this returns. A handler that detaches itself holds the lock already, which
        // the recursive mutex allows.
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
        // A new handler asks for a look at once, so messages that waited without a handler do not
        // wait for the next timed one.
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
        // deliver_ before mutex_, because a handler may call this while the worker holds deliver_
        // for it. The worker in turn lets go of mutex_ before it delivers, so the two cannot block
        // each other.
        std::lock_guard<std::recursive_mutex> handlers(deliver_);
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& e : handlers_.token) {
            tokenWanted_.push_back(e.first);
        }
        ++asked_;
    }
    wake_.notify_one();
}

// Returns once a look that began after this call has finished. It must not be called from a
// handler: handlers run on the worker, which would then wait for itself.
void LocalMessaging::PollNow() {
    std::unique_lock<std::mutex> lock(mutex_);
    pollWanted_ = true;
    const std::uint64_t ask = ++asked_;
    wake_.notify_one();
    done_.wait(lock, [&] { return answered_ >= ask || stop_; });
}

void LocalMessaging::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Adds no ask of its own, so it returns at once when nothing is outstanding. Timed looks are
    // not counted.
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
    using clock = std::chrono::steady_clock;
    // At least 10 ms, so a zero or negative setting does not make the worker spin; 2.5 gives 2500
    // ms.
    const auto period =
        std::chrono::milliseconds(static_cast<long>(std::max(0.01, config_.pollSeconds) * 1000));
    auto nextPoll = clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait_until(lock, nextPoll, [&] { return stop_ || answered_ < asked_; });
        if (stop_) {
            return;
        }
        // Only asks made up to here count as answered by this round. If asked_ is 4 now and
        // PollNow raises it to 5 during delivery, answered_ becomes 4, the caller keeps waiting,
        // and the next round starts without a pause.
        const std::uint64_t upTo = asked_;
        std::vector<std::uint64_t> token;
        token.swap(tokenWanted_);
        const bool poll = pollWanted_ || clock::now() >= nextPoll;
        pollWanted_ = false;
        // Delivery runs without mutex_, so handlers can subscribe or ask for a refresh, and other
        // threads can queue asks meanwhile.
        lock.unlock();
        if (!token.empty()) {
            DeliverToken(token);
        }
        if (poll) {
            PollMessages();
            // Counted from the end of the look, so a slow handler does not cause a run of overdue
            // looks. A round that only delivers tokens leaves the timer alone.
            nextPoll = clock::now() + period;
        }
        lock.lock();
        answered_ = std::max(answered_, upTo);
        done_.notify_all();
    }
}

void LocalMessaging::DeliverToken(const std::vector<std::uint64_t>& to) {
    if (token_.empty()) {
        // Without a token no handler is called, yet the ask still counts as answered.
        return;
    }
    const sdk::TokenReceivedEventArgs args{token_};
    std::lock_guard<std::recursive_mutex> lock(deliver_);
    // Each id is looked up afresh because a handler may change the list. Ids detached meanwhile
    // are not found and are skipped; an id queued twice is called twice.
    for (std::uint64_t id : to) {
        for (const auto& [hid, fn] : handlers_.token) {
            if (hid == id) {
                // A copy: the handler may detach itself, which ends the one in the list.
                const TokenHandler call = fn;
                call(this, args);
                // Leaving the loop right after the call is required: the handler may have added or
                // removed entries, which makes the loop's iterator invalid.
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
    // A failed open is tried again at the next look, but reported only once, so a lasting failure
    // does not fill the log.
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
    // Rows are copied out and the statement is finalized before any handler runs, so a slow
    // handler does not keep a read open on the file. A look takes at most 100 rows: 250 waiting
    // messages need three looks.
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
        } else {
            std::lock_guard<std::recursive_mutex> lock(deliver_);
            if (handlers_.message.empty()) {
                break; // detached meanwhile: the rest waits for the next handler
            }
            const sdk::MessageReceivedEventArgs args{row.message};
            // A snapshot of who is attached now. A handler added while this message is handed out
            // gets the following ones, and one detached in between is no longer found.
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
        }
        // Moves on for dropped rows too, so they are deleted and not reported again. With rows 7,
        // 8 and 9 and the last handler detached during 8, it stays at 8 and row 9 remains in the
        // file.
        lastDelivered_ = row.id;
    }
    if (lastDelivered_ > deletedUpTo_) {
        // Gone once handed over; a delete that fails now is done by a later look (ids only rise,
        // so nothing is handed over twice in one run).
        sqlite3_stmt* del = nullptr;
        // Rows added while the handlers ran have higher ids, so the range does not touch them.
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

} // namespace kb
