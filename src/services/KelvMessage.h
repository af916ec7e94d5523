#pragma once
#include "engine/Notification.h"
#include "engine/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"

#include <functional>
#include <string>

namespace kb {

// Push messages: holds the backend's two messaging handlers from its start until it is
// destroyed. Both only write a line to the log, so they may run on whatever thread the backend
// delivers on.
class KelvMessage : public BaseKelvUnit {
  public:
    static constexpr const char* kTokenLine = "Received a registration token";
    static constexpr const char* kMessageLine = "Received a new message from: ";

    ~KelvMessage() override;
    // Attaches the token handler, then the message handler, with or without the dependencies.
    void Init() override;
    const char* UnitName() const override { return "KelvMessage"; }

    // The token is a secret of the install: only its arrival is logged.
    void OnTokenReceived(sdk::Messaging* sender, const sdk::TokenReceivedEventArgs& token);
    void OnMessageReceived(sdk::Messaging* sender, const sdk::MessageReceivedEventArgs& e);

  private:
    // The world's log, taken on the main thread: the handlers never reach into the world.
    std::function<void(const std::string&)> log_;
    Subscription token_;
    Subscription message_;
};

} // namespace kb
