#pragma once
#include "engine/Node.h"
#include "engine/Routine.h"

#include <cstdint>

namespace kb {

using RoutineId = std::uint64_t;

// Base of every game component. The world calls these moments: Awake when the component is
// created (at the start of the first frame after it was added, so the scene's wiring is done),
// Start on its first frame, Update every frame, pointer down / up on the node's collider (up
// wherever the finger comes up), click when the release is on that same collider without a drag
// in between, and app paused / resumed.
class Behaviour : public Component {
  public:
    ~Behaviour() override;

    virtual void Awake() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnPointerDown() {}
    virtual void OnPointerUp() {}
    virtual void OnPointerClick() {}
    virtual void OnApplicationPause(bool /*paused*/) {}

    bool enabled = true;
    bool isActiveAndEnabled() const;

    // Runs the routine's first step now; later steps once per frame. Refused (and logged) on an
    // inactive node. Returns 0 when the routine ended in its first step or was refused.
    RoutineId StartRoutine(Routine&& routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

  private:
    friend class World;
    bool awoken_ = false;
    bool started_ = false;
    // Routines of this behaviour that hold a slot in the world.
    int liveRoutines_ = 0;
};

} // namespace kb
