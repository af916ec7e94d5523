#pragma once
#include "engine/Behaviour.h"

#include <functional>
#include <string>
#include <vector>

namespace kb::testkit {

// A behaviour whose moments are set by the test, so one type can play every part in a scene.
struct Hooks : Behaviour {
    std::function<void(Hooks&)> awake, start, update, down, up, click;
    std::function<void(Hooks&, bool)> pause;

    void Awake() override { Call(awake); }
    void Start() override { Call(start); }
    void Update() override { Call(update); }
    void OnPointerDown() override { Call(down); }
    void OnPointerUp() override { Call(up); }
    void OnPointerClick() override { Call(click); }
    void OnApplicationPause(bool paused) override {
        if (pause) {
            pause(*this, paused);
        }
    }

  private:
    void Call(const std::function<void(Hooks&)>& f) {
        if (f) {
            f(*this);
        }
    }
};

// Records every moment of a behaviour as "<tag> <moment>" in a shared journal.
inline Hooks* AddJournaled(Node* node, const std::string& tag, std::vector<std::string>& journal) {
    auto* h = node->AddComponent<Hooks>();
    auto note = [&journal, tag](const char* what) { journal.push_back(tag + " " + what); };
    h->awake = [note](Hooks&) { note("awake"); };
    h->start = [note](Hooks&) { note("start"); };
    h->update = [note](Hooks&) { note("update"); };
    h->down = [note](Hooks&) { note("down"); };
    h->up = [note](Hooks&) { note("up"); };
    h->click = [note](Hooks&) { note("click"); };
    h->pause = [note](Hooks&, bool paused) { note(paused ? "paused" : "resumed"); };
    return h;
}

} // namespace kb::testkit
