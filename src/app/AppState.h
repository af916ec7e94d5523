#pragma once
#include "app/App.h"
#include "engine/Clock.h"

#include <nlohmann/json.hpp>

namespace kb {

// The game's state as the scripted sessions print it, without the session's own parts (events,
// clock); `take` hands over the sounds and log lines gathered since the last take. Also the
// browser page's test hook.
nlohmann::ordered_json AppState(App& app, bool take);
// The state's service fields, kept across relaunches: `events` (analytics records logged since
// the last line that took them), `clock` (the device's date and time), `ads` and `opened`
// (addresses opened outside the app since the last take). The scripted sessions and the page
// report them alike.
class ServicesState {
  public:
    // Moves the analytics' records logged since the last call into the pending events.
    void KeepRecentEvents(App& app);
    void AddTo(App& app, const Clock& clock, bool take, nlohmann::ordered_json& j);

  private:
    nlohmann::ordered_json pendingEvents_ = nlohmann::ordered_json::array();
    std::size_t openedReported_ = 0;
};
// The n-th square, in square order and wrapping round, where the tray's piece of that id fits
// with its centre on it; null when the piece is not in the tray or fits nowhere. A drag that
// must land (the page's tests) aims there instead of trying squares blindly.
const GridUnit* FittingSquare(const GameplayScene& scene, int pieceId, int n);
// The world point a press on the node lands on (canvas nodes are in reference-screen pixels).
Vec3 PressPoint(App& app, const Node& node);

} // namespace kb
