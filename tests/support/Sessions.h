#pragma once
// Building blocks of the in-process scripted sessions the tests run.
#include "app/harness/ScriptSession.h"

#include <cstdint>
#include <string>

namespace kb::test {

// A session with no window on the given data folder, its random numbers from the seed.
inline Options HeadlessOptions(const std::string& dataDir, std::uint64_t seed) {
    Options o;
    o.headless = true;
    o.dataDir = dataDir;
    o.seed = seed;
    return o;
}

// Whether the local test networks fill the session's banner and interstitial requests.
inline void SetAdsFill(ScriptSession& session, bool fill) {
    for (AdNetworkId id : {AdNetworkId::Primary, AdNetworkId::Second}) {
        LocalAdNetworkConfig& c = session.app().ads().Config(id);
        c.bannerFill = c.interstitialFill = fill;
    }
}

} // namespace kb::test
