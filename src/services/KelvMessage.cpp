/*
 * Subscribes to the backend's token and message events and turns each delivery into one log line,
 * through the world's log when it has one and through Log::Write otherwise.
 */
#include "services/KelvMessage.h"

#include "engine/Log.h"
#include "engine/World.h"

namespace kb {

KelvMessage::~KelvMessage() {
    // In the order they were attached; each waits out a delivery under way.
    token_.Reset();
    message_.Reset();
}

void KelvMessage::Init() {
    token_.Reset(); // a second start attaches afresh
    message_.Reset();
    World& world = node()->world();
    // Taken before either handler is attached, since a delivery may come on another thread as soon
    // as one is.
    log_ = world.services().log;
    sdk::Messaging& messaging = *world.services().backend.messaging;
    token_ = messaging.OnTokenReceived(
        [this](sdk::Messaging* sender, const sdk::TokenReceivedEventArgs& token) {
            OnTokenReceived(sender, token);
        });
    message_ = messaging.OnMessageReceived(
        [this](sdk::Messaging* sender, const sdk::MessageReceivedEventArgs& e) {
            OnMessageReceived(sender, e);
        });
}

void KelvMessage::OnTokenReceived(sdk::Messaging*, const sdk::TokenReceivedEventArgs&) {
    log_ ? log_(kTokenLine) : Log::Write(kTokenLine);
}

void KelvMessage::OnMessageReceived(sdk::Messaging*, const sdk::MessageReceivedEventArgs& e) {
    // The sender goes into the line, the message's content does not.
    const std::string line = kMessageLine + e.Message.From;
    log_ ? log_(line) : Log::Write(line);
}

} // namespace kb
