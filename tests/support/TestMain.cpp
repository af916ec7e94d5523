// The test programs' entry: GoogleTest's, with every test started on an empty engine log, so
// that no test reads lines another one wrote (the log is kept process-wide).
#include "engine/Log.h"

#include <gtest/gtest.h>

namespace {

class FreshLog : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kb::Log::Clear(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshLog);
    return RUN_ALL_TESTS();
}
