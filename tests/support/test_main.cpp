// The main of every test program: GoogleTest's, and a listener that fails a
// test during which the emulated machine refused something
// (machine_refusals.h) that the test did not take.
#include <gtest/gtest.h>

#include "support/machine_refusals.h"

namespace {

class RefusalsFailTheTest : public testing::EmptyTestEventListener {
    // Still inside the test: a failure here is the test's.
    void OnTestEnd(const testing::TestInfo&) override {
        for (const std::string& refusal : TakeMachineRefusals()) {
            ADD_FAILURE() << "the emulated machine refused " << refusal
                          << " (the handheld would have done it; a test that provokes it on purpose takes it: "
                             "TakeMachineRefusals)";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Appended after the result printer, so told of a test's end before it
    // prints the verdict.
    testing::UnitTest::GetInstance()->listeners().Append(new RefusalsFailTheTest);
    return RUN_ALL_TESTS();
}
