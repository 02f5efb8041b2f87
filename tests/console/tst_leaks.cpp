#include "ConsoleFixture.h"

TEST_F(ConsoleTest, ManyRunsLeaveNothingBehind) {
    // Warm up the things that are made once per process.
    Start("exit 0");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(ui.ServeUntil([] { return TWorkerThread::LiveCount() == 0; }));
    const int fds = CountHandles();
    const int threads = CountThreads();

#ifdef _WIN32
    // A process start takes a good part of a second under wine.
    constexpr std::size_t runs = 200;
#else
    constexpr std::size_t runs = 1000;
#endif
    app->SetOutputInterval(0);
    for (std::size_t run = 2; run <= runs + 1; ++run) {
        Start(run % 2 ? "exit 1" : "write 10");
        ASSERT_TRUE(WaitDone(run));
    }
    // The component still holds the last run's process, as it did the first's.
    // The counts taken after the first run may still include its threads on their
    // way out, so they are an upper bound: a leak of anything per run shows as
    // hundreds more.
    ASSERT_TRUE(ui.ServeUntil([&] {
        return TWorkerThread::LiveCount() == 0 && PendingReaps() == 0 &&
               CountThreads() <= threads && CountHandles() <= fds;
    })) << "worker threads "
        << TWorkerThread::LiveCount() << ", pending reaps " << PendingReaps() << ", threads "
        << CountThreads() << " (were " << threads << "), handles " << CountHandles() << " (were "
        << fds << ")";
    ASSERT_TRUE(ui.ServeUntil([&] { return output.size() >= runs / 2 * 10; }));
    EXPECT_EQ(output.size(), runs / 2 * 10);
    app.reset();
    EXPECT_TRUE(NoChildLeft());
}
