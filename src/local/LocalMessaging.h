#pragma once
// Push messages on this machine. A message is left in a small SQLite file in the data folder
// (`kelvblocks push`, or `PushMessageTo`), and a running game's worker looks for new ones a few
// times a second; one left while no game runs waits there for the next start. The install's
// registration token is made once, from the system's random source, and kept in a file only
// this user may read.
//
// Beside that, when a push address is set, the studio's server: the token is registered there
// once, and a second worker holds a long poll open for as long as the game runs. The id of the
// newest message taken is kept in the data folder, so the next start asks for what came after
// it; a new install asks "from now".
#include "engine/Http.h"
#include "engine/sdk/BackendServices.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace kb {

// What one message may carry, in bytes; and how many may wait unread before a push is refused.
inline constexpr std::size_t kPushSenderMaxBytes = 128;
inline constexpr std::size_t kPushTextMaxBytes = 4096;
inline constexpr int kPushWaitingMax = 1000;

// The messages waiting for the game, beside the store.
std::string PushMessagesPath(const std::string& dataFolder);
// The install's registration token (mode 0600).
std::string PushTokenPath(const std::string& dataFolder);

// Whether a message can be pushed: a sender of 1 to kPushSenderMaxBytes bytes of UTF-8 without
// control, format (direction overrides, zero-width characters) or line and paragraph separator
// characters (it is written to the log), a text of at most kPushTextMaxBytes. False with why,
// naming the character and its byte.
bool CheckPushMessage(const std::string& from, const std::string& text, std::string& why);

// Leaves a message for the game on `dataFolder`, which must exist. Touches neither the store nor
// its lock, so it works beside a running game. False with a message in error.
bool PushMessageTo(const std::string& dataFolder, const std::string& from, const std::string& text,
                   std::string& error);

// The install's id for the studio's server (32 hex digits, mode 0600), made once like the token.
std::string InstallIdPath(const std::string& dataFolder);
bool LoadOrMakeInstallId(const std::string& dataFolder, std::string& id, std::string& error);
// The newest message id taken from the push server.
std::string PushLastPath(const std::string& dataFolder);

// Reads the install's token from `dataFolder`, or makes and keeps one (32 random bytes as hex).
// A kept token that is not one of ours is replaced. False (error set) when none could be kept;
// `token` is then made for this run alone.
bool LoadOrMakePushToken(const std::string& dataFolder, std::string& token, std::string& error);

// A push server's answer (`{"messages": [{"id", "from", "text"}, …], "last": N}`): each message
// newer than `last` and fit for the log is handed to `deliver`, in the answer's order; `last`
// moves past what was handed over (to the answer's own `last` when all were). An unfit one is
// dropped with a line to `report`. False, `last` unchanged, for an answer of another shape.
bool TakePushAnswer(const std::string& body, std::int64_t& last,
                    const std::function<bool(const sdk::PushMessage&)>& deliver,
                    const std::function<void(const std::string&)>& report);

class LocalMessaging : public sdk::Messaging {
  public:
    struct Config {
        // The data folder; empty: a token for this run only and no messages to look for.
        std::string folder;
        double pollSeconds = 0.25;
        // The push server's long-poll address (its registration is at pushUrl + "/register");
        // empty: the folder alone.
        std::string pushUrl;
        std::string installId; // sent with each request to the push server
        // Of each long poll: the total must outlast the server's wait.
        HttpLimits pushLimits{5000, 40000, 1 << 20};
        // The longest pause after a failed request to the push server.
        double pushRetryMaxSeconds = 30;
        // Where the service reports its own trouble (never a token); empty: Log::Write.
        std::function<void(const std::string&)> log;
    };
    explicit LocalMessaging(Config config);
    ~LocalMessaging() override;

    // A new token handler is handed the token soon after it attaches, on the worker thread; a
    // new message handler makes the worker look for waiting messages at once.
    Subscription OnTokenReceived(TokenHandler handler) override;
    Subscription OnMessageReceived(MessageHandler handler) override;

    // The token is handed to every token handler again, as after a refresh.
    void RefreshToken();
    // Looks for messages now; returns once the look has ended and what it found was delivered.
    void PollNow();
    // Returns once every delivery asked for so far (attaches, refreshes, PollNow) has been made.
    void WaitIdle();

  private:
    struct Handlers {
        std::vector<std::pair<std::uint64_t, TokenHandler>> token;
        std::vector<std::pair<std::uint64_t, MessageHandler>> message;
    };
    void Work();
    void DeliverToken(const std::vector<std::uint64_t>& to);
    void PollMessages();
    bool OpenDb();
    void Report(const std::string& line);
    // The push server's worker.
    void Listen(std::string token);
    bool Register(const std::string& token);
    // Hands a message to every message handler; false (nothing handed) when none is attached.
    bool Deliver(const sdk::PushMessage& message);
    // Waits up to `seconds`, or less when the service stops; false when it stops.
    bool Pause(double seconds);

    Config config_;

    // Held while a handler runs and while one is removed: once a subscription is reset, no call
    // of its handler is under way. Recursive, so a handler may detach itself.
    std::recursive_mutex deliver_;
    Handlers handlers_;
    std::uint64_t nextId_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_, done_, netWake_;
    std::vector<std::uint64_t> tokenWanted_; // token handlers still to be handed the token
    bool pollWanted_ = false;
    std::uint64_t asked_ = 0, answered_ = 0;
    bool stop_ = false;

    std::string token_; // the worker's alone
    sqlite3* db_ = nullptr;
    std::int64_t lastDelivered_ = 0; // the newest message handed over in this run
    std::int64_t deletedUpTo_ = 0;
    bool reportedDb_ = false;
    std::shared_ptr<void> alive_ = std::make_shared<char>();
    std::atomic<bool> netStop_{false};
    std::thread net_; // started by the worker once the token is there
    std::thread worker_;
};

// The push server alone, for a program without threads (a page): the registration and the long
// poll go through an HttpClient whose answers come back through `post`, and `Step`, once a frame
// on the main thread, asks again when nothing is out. Handlers run on the main thread.
class MainThreadMessaging : public sdk::Messaging {
  public:
    struct Config {
        std::string folder; // empty: a token for this run only, and no kept message id
        std::string pushUrl;
        std::string installId;
        double retryMaxSeconds = 30;
        std::function<void(const std::string&)> log; // empty: Log::Write
        std::function<void()> kept; // after a file in the folder changed (a page copies it)
    };
    MainThreadMessaging(Config config, HttpClient& http, HttpClient::Poster post);
    ~MainThreadMessaging() override;

    Subscription OnTokenReceived(TokenHandler handler) override;
    Subscription OnMessageReceived(MessageHandler handler) override;
    void Step();
    // A registration or a poll is out and not answered yet.
    bool asking() const { return asking_; }

  private:
    void Answered(bool registering, const HttpResponse& r);
    void Failed(const std::string& why);
    void Report(const std::string& line);

    Config config_;
    HttpClient& http_;
    HttpClient::Poster post_;
    std::string token_;
    std::int64_t last_ = -1;
    bool registered_ = false;
    bool asking_ = false;
    double backoff_ = 0;
    std::chrono::steady_clock::time_point nextAsk_{};
    std::uint64_t nextId_ = 0;
    std::vector<std::pair<std::uint64_t, TokenHandler>> tokenHandlers_;
    std::vector<std::pair<std::uint64_t, MessageHandler>> messageHandlers_;
    // An answer or a posted token that arrives after the service is gone finds this expired.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace kb
