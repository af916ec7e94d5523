#pragma once
#include "platform/Behaviour.h"

namespace kb {

class DataLoader;

// A service unit: started once by the service host, after the dependency answer and the saved
// record's load.
class BaseKelvUnit : public Behaviour {
  public:
    bool EnableKelv() const { return enableKelv; }
    virtual void Init() = 0;
    // The unit's class name, for the host's record of what started.
    virtual const char* UnitName() const = 0;

    // The run's saved record, handed over by the host's builder (none: no record).
    DataLoader* records = nullptr;

  protected:
    bool enableKelv = true;
};

} // namespace kb
