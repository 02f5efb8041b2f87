#include "ConsoleFixture.h"

TEST_F(ConsoleTest, AThousandRunsLeaveNothingBehind) {
    // Warm up the things that are made once per process.
    Start("exit 0");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(ui.ServeUntil([] { return TWorkerThread::LiveCount() == 0; }));
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");

    app->SetOutputInterval(0);
    for (std::size_t run = 2; run <= 1001; ++run) {
        Start(run % 2 ? "exit 1" : "write 10");
        ASSERT_TRUE(WaitDone(run));
    }
    // The component still holds the last run's process, as it did the first's.
    ASSERT_TRUE(ui.ServeUntil([&] {
        return TWorkerThread::LiveCount() == 0 && PendingReaps() == 0 &&
               CountEntries("/proc/self/task") == threads;
    }));
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
    ASSERT_TRUE(ui.ServeUntil([&] { return output.size() >= 500u * 10u; }));
    EXPECT_EQ(output.size(), 500u * 10u);
    app.reset();
    EXPECT_EQ(CountChildren(), 0);
}
