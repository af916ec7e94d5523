#include "engine/sdk/BackendServices.h"
#include "engine/sdk/AdNetworks.h"

#include <cerrno>
#include <cstdlib>

namespace kb::sdk {

const char* DependencyStatusName(DependencyStatus status) {
    switch (status) {
    case DependencyStatus::Available:
        return "Available";
    case DependencyStatus::UnavailableDisabled:
        return "UnavailableDisabled";
    case DependencyStatus::UnavailableNotConfigured:
        return "UnavailableNotConfigured";
    case DependencyStatus::UnavailableOther:
        return "UnavailableOther";
    }
    // Reached only by a value outside the enumerators, which is reported like UnavailableOther.
    return "UnavailableOther";
}

std::string ConfigValueText(const ConfigValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return std::to_string(*i);
    }
    return std::get<std::string>(v);
}

bool ParseInt64(const std::string& text, std::int64_t& out) {
    // The longest accepted form is a sign and 19 digits, as in "-9223372036854775808", which is 20
    // characters.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) {
        return false;
    }
    // strtoll would skip leading spaces, so " 5" has to be refused here.
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return false;
        }
    }
    // strtoll sets errno on overflow but never clears it; "9223372036854775808" passes the digit
    // check and is caught only by this. `out` is written only on success.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
        return false;
    }
    out = v;
    return true;
}

void NullDependencies::CheckAndFixAsync(Poster post, std::function<void(DependencyStatus)> done) {
    if (post && done) {
        post([done = std::move(done)] { done(DependencyStatus::UnavailableNotConfigured); });
    }
}

void NullRemoteConfig::SetDefaults(
    const std::vector<std::pair<std::string, ConfigValue>>& defaults) {
    for (const auto& [k, v] : defaults) {
        // A repeated key takes the later value; keys absent from the list keep theirs.
        values_[k] = ConfigValueText(v);
    }
}

void NullRemoteConfig::FetchAsync(std::int64_t, Poster post,
                                  std::function<void(const FetchTask&)> done) {
    // Set before posting, so Info() already shows the failure when `done` runs.
    info_.lastFetchStatus = LastFetchStatus::Failure;
    info_.lastFetchFailureReason = FetchFailureReason::Error;
    if (post && done) {
        post([done = std::move(done)] { done(FetchTask{false, true, false}); });
    }
}

std::vector<std::string> NullRemoteConfig::Keys() const {
    std::vector<std::string> keys;
    for (const auto& kv : values_) {
        keys.push_back(kv.first);
    }
    return keys;
}

std::string NullRemoteConfig::GetString(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string{} : it->second;
}

std::int64_t NullRemoteConfig::GetInt64(const std::string& key) const {
    std::int64_t v = 0;
    // A missing key reads as empty text, which fails to parse, so it gives 0 just as a stored "0"
    // does.
    return ParseInt64(GetString(key), v) ? v : 0;
}

} // namespace kb::sdk

namespace kb::sdk {
const char* AdPrecisionName(AdPrecision precision) {
    switch (precision) {
    case AdPrecision::Estimated:
        return "ESTIMATED";
    case AdPrecision::PublisherProvided:
        return "PUBLISHER_PROVIDED";
    case AdPrecision::Precise:
        return "PRECISE";
    case AdPrecision::Unknown:
        break;
    }
    return "UNKNOWN";
}
} // namespace kb::sdk
