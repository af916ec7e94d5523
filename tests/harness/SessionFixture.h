#pragma once
// A scripted session run in-process on a temporary folder: lines in, the state lines they printed
// out as JSON. Each test's fixture says how its session starts (options, remote values, settings).
#include "app/harness/ScriptSession.h"
#include "engine/Log.h"
#include "support/TempDir.h"
#include <optional>

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kb::test {

class SessionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_.emplace("kbsess");
        ASSERT_TRUE(temp_->ok());
        dir_ = temp_->str();
        Log::SetEcho(false);
    }
    void TearDown() override {
        session_.reset();
        temp_.reset();
    }

    // The session the lines go to, started on first use.
    virtual ScriptSession& Current() = 0;

    // Runs the lines and answers the state lines they printed.
    std::vector<nlohmann::json> Run(const std::string& script) {
        std::istringstream in(script);
        std::string line;
        while (std::getline(in, line)) {
            Current().RunLine(line, ++line_);
        }
        std::vector<nlohmann::json> states;
        std::istringstream printed(out_.str());
        while (std::getline(printed, line)) {
            states.push_back(nlohmann::json::parse(line));
        }
        out_.str("");
        return states;
    }
    nlohmann::json State() {
        auto s = Run("state");
        return s.empty() ? nlohmann::json() : s.back();
    }
    // The names of a list of logged events, in order.
    static std::vector<std::string> Names(const nlohmann::json& events) {
        std::vector<std::string> names;
        for (const auto& e : events) {
            names.push_back(e["name"]);
        }
        return names;
    }

    std::optional<TempDir> temp_;
    std::string dir_;
    std::ostringstream out_, err_;
    std::unique_ptr<ScriptSession> session_;
    int line_ = 0;
};

} // namespace kb::test
