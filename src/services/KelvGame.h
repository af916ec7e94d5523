#pragma once
#include "platform/Behaviour.h"
#include "platform/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"

#include <string>
#include <typeinfo>
#include <vector>

namespace kb {

class DataLoader;

// The service host: lives from the first scene to the end of the process, asks the backend
// whether it can run, then loads the saved record and starts every unit once.
class KelvGame : public Behaviour {
  public:
    static constexpr int kFrameRate = 60;

    static inline KelvGame* instance = nullptr;
    static inline bool haveDependency = false;
    // Whether the dependency answer has arrived yet.
    static inline bool dependencyAnswered = false;
    // Unit class names in the order their Init ran.
    static inline std::vector<std::string> started;

    std::vector<BaseKelvUnit*> units;
    // The run's saved record, loaded before the units start (none: nothing loaded).
    DataLoader* records = nullptr;
    Node* lockScreen = nullptr;

    KelvGame() { ++hostsAlive_; }
    ~KelvGame() override { --hostsAlive_; }
    KelvGame(const KelvGame&) = delete;
    KelvGame& operator=(const KelvGame&) = delete;

    static KelvGame* Instance();
    // The unit whose class is exactly T, or none.
    template <class T> static T* Get() {
        KelvGame* host = Instance();
        if (!host) {
            return nullptr;
        }
        for (BaseKelvUnit* u : host->units) {
            if (u && typeid(*u) == typeid(T)) {
                return static_cast<T*>(u);
            }
        }
        return nullptr;
    }
    static void LockScreen();
    static void UnlockScreen();

    void Awake() override;
    void Init();

    // A relaunch starts from what a fresh process has.
    static void ResetClassState();

  private:
    void CheckDependencies();
    void OnDependencies(sdk::DependencyStatus status);
    bool initRan_ = false;
    // Hosts in existence in any world: with none, a lookup need not search the scene tree,
    // which games without a host (simulate, tests of one scene) would do at every report.
    static inline int hostsAlive_ = 0;
};

} // namespace kb
