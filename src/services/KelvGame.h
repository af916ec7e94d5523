#pragma once
#include "engine/Behaviour.h"
#include "engine/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"

#include <string>
#include <vector>

namespace kb {

class DataLoader;

// The service host: lives from the first scene to the end of the process, asks the backend
// whether it can run, then loads the saved record and starts every unit once. It owns the units
// (components of its root) and hands them out by role; nothing finds them any other way.
class KelvGame : public Behaviour {
  public:
    static constexpr int kFrameRate = 60;

    // The units in start order (Adopt fills it; a test may add its own).
    std::vector<BaseKelvUnit*> units;
    // The run's saved record, loaded before the units start (none: nothing loaded).
    DataLoader* records = nullptr;
    Node* lockScreen = nullptr;

    // Takes the units by role, in the order they start: remote configuration, analytics, ad
    // policy, cross-promotion, push messages (those present).
    void Adopt(const ServiceUnits& given);
    // The units by role; the host itself among them.
    const ServiceUnits& services() const { return services_; }

    bool haveDependency() const { return haveDependency_; }
    // Whether the dependency answer has arrived yet.
    bool dependencyAnswered() const { return dependencyAnswered_; }
    // Unit class names in the order their Init ran.
    const std::vector<std::string>& started() const { return started_; }

    // This host took the role at its creation (a second one steps aside).
    bool serving() const { return serving_; }

    void LockScreen();
    void UnlockScreen();

    void Awake() override;
    // Loads the record and starts the units, once. Called by the dependency answer; called
    // before the host's creation step, it starts them at once without a check, and the host
    // stays.
    void Init();
    // The backend's answer to the dependency check.
    void OnDependencies(sdk::DependencyStatus status);

  private:
    void CheckDependencies();
    // Hands this host to every unit of `units`.
    void Claim();
    ServiceUnits services_;
    std::vector<std::string> started_;
    bool haveDependency_ = false;
    bool dependencyAnswered_ = false;
    bool initRan_ = false;
    bool serving_ = false;
};

} // namespace kb
