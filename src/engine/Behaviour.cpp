/*
 * Passes routine calls to the node's world with this behaviour as their owner, and has them
 * stopped on destruction.
 */
#include "engine/Behaviour.h"

#include "engine/World.h"

namespace kb {

Behaviour::~Behaviour() {
    // Without a node there is no world to ask.
    if (node()) {
        node()->world().StopRoutines(this);
    }
}

bool Behaviour::isActiveAndEnabled() const {
    return enabled && node()->activeInHierarchy();
}

RoutineId Behaviour::StartRoutine(Routine&& routine) {
    return node()->world().StartRoutine(this, std::move(routine));
}

void Behaviour::StopRoutine(RoutineId id) {
    if (id != 0) {
        node()->world().StopRoutines(this, id);
    }
}

void Behaviour::StopAllRoutines() {
    node()->world().StopRoutines(this);
}

} // namespace kb
