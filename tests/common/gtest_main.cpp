// The main of every googletest program: runs the tests, then fails the run when
// a child process, a worker thread or a child for the reaper outlives them.
// CTest runs each test in a program of its own, so this checks every test.
#include "Leftovers.h"
#include "TestDispatcher.h"

#include <gtest/gtest.h>

namespace {

class TNothingLeftBehind final : public testing::Environment {
public:
    void TearDown() override {
        // A killed child ends, and a worker thread returns, a moment after the
        // test let go of it: wait for that, and for no more.
        TTestDispatcher ui;
        if (!ui.ServeUntil([] { return Leftovers().empty(); }))
            ADD_FAILURE() << "left behind after the tests: " << Leftovers();
    }
};

} // namespace

int main(int argc, char** argv) {
    MarkMainReached();
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TNothingLeftBehind);
    return RUN_ALL_TESTS();
}
