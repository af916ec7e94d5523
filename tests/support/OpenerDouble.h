#pragma once
// The device's opener as a test double: what the platform would have been asked to open.
#include "engine/Device.h"

#include <string>
#include <vector>

namespace kb::test {

class OpenerDouble : public Device {
  public:
    OpenerDouble() : Device("English") {}
    std::vector<std::string> asked;

  protected:
    void Open(const std::string& url) override { asked.push_back(url); }
};

} // namespace kb::test
