#pragma once
#include "engine/Behaviour.h"

namespace kb {

class BaseKelvUnit;
class KelvAdsManager;
class KelvAnalytics;
class KelvCrossPromotion;
class KelvGame;
class KelvMessage;
class KelvRemoteConfig;
struct RemoteValues;

// The service units by role, as the host owns them and hands them to whoever needs one. An
// empty entry is a unit that is not there (a test of one unit, or a game played without the
// host): its readers then act as without it.
struct ServiceUnits {
    KelvGame* host = nullptr;
    KelvRemoteConfig* remote = nullptr;
    KelvAnalytics* analytics = nullptr;
    KelvAdsManager* ads = nullptr;
    KelvCrossPromotion* promotion = nullptr;
    KelvMessage* message = nullptr;

    // The remote values, or their defaults without the remote configuration.
    const RemoteValues& remoteValues() const;
};
class DataLoader;

// A service unit: started once by the service host, after the dependency answer and the saved
// record's load.
class BaseKelvUnit : public Behaviour {
  public:
    bool EnableKelv() const { return enableKelv; }
    virtual void Init() = 0;
    // The unit's class name, for the host's record of what started.
    virtual const char* UnitName() const = 0;

    // The host that holds this unit (set when the host takes it), and the other units through it.
    KelvGame* host() const { return host_; }
    const ServiceUnits& peers() const;
    // Whether the backend-services SDK can run: false without a host or before its answer.
    bool haveDependency() const;
    // The run's saved record, handed over by the host's builder (none: no record).
    DataLoader* records = nullptr;

  protected:
    bool enableKelv = true;

  private:
    friend class KelvGame;
    KelvGame* host_ = nullptr;
};

} // namespace kb
