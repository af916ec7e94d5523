#pragma once
// The studio's server: remote configuration, storage, analytics, push and the dashboard's data,
// over HTTP, keeping nothing of its own beyond its database (rate limits and waiting long polls
// are per process and start empty), so several may run on one PostgreSQL.
#include <cstdint>
#include <memory>
#include <string>

namespace kbs {

struct ServerOptions {
    std::string dataDir = "server-data";
    std::string database; // empty: SQLite in dataDir; else a postgresql:// address
    std::string host = "127.0.0.1";
    int port = 8090;
    std::string adminToken; // empty: made once and kept in dataDir/admin-token
    std::string storageDir; // empty: dataDir/storage
    std::string dashboardDir;
    std::string contentDir; // the game's content: the catalogue's score bands
    int longPollSeconds = 25;
    // Per client (install id, else address): remote configuration asks per minute, collect
    // batches per minute; each with as large a burst.
    int configPerMinute = 30;
    int collectPerMinute = 120;
    int threads = 64;
};

class StudioServer {
  public:
    virtual ~StudioServer() = default;
    // Builds the server; none, and why, when the database or a folder cannot be had.
    static std::unique_ptr<StudioServer> Make(const ServerOptions& options, std::string& why);
    // Binds, prints the listening line and serves until Stop(); false when it cannot bind.
    virtual bool Serve(std::string& why) = 0;
    virtual void Stop() = 0;
};

} // namespace kbs
