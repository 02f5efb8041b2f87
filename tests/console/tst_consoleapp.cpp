/*
 * Drives the console runner component through a fixture that starts a fake child from an argument
 * string, serves the UI dispatcher and collects done codes, reported errors, output text and the
 * chunks it came in. Each test sets properties and handlers first, starts a run, waits for OnDone
 * through the fixture and then checks what was collected. The cases cover defaults, exit codes,
 * Terminate, input order, timeouts, failed starts, processes that keep the pipes after the child,
 * and destruction during a run. Execute and the buffer-clearing calls must not be made while a run
 * is going.
 */
#include "ConsoleFixture.h"

#include "Clock.h"
#include "Paths.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace std::string_literals;

// The values a component has before any setter runs; a changed default shows up here first.
TEST_F(ConsoleTest, DefaultsAreThoseOfAFreshComponent) {
    EXPECT_EQ(app->TimeOut(), 0u);
    EXPECT_EQ(app->OutputInterval(), 5);
    EXPECT_EQ(app->ReadBufferSize(), 512u);
    EXPECT_EQ(app->WriteBufferSize(), 256u);
    EXPECT_EQ(app->Application(), "");
    EXPECT_EQ(app->Command(), "");
    EXPECT_EQ(app->WorkDir(), "");
    EXPECT_FALSE(app->Running());
}

// One row of the exit-code table: the fake child's arguments and the single code OnDone must
// report.
struct TExitCase {
    const char* name;
    const char* args;
    std::uint32_t code;
};
// Test names in listings show the row name, not the bytes.
void PrintTo(const TExitCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleExit : public ConsoleTest, public testing::WithParamInterface<TExitCase> {};

// Running must already be true when Start returns. The run must end with exactly one OnDone
// carrying the row's code, and no error may be reported.
TEST_P(ConsoleExit, ExitCodeReachesOnDone) {
    Start(GetParam().args);
    EXPECT_TRUE(app->Running());
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{GetParam().code});
    EXPECT_TRUE(errors.empty());
}

// The last argument names each instance after its row, so a run shows up as
// Cases/ConsoleExit.exit_3; output_then_exit checks that output before a normal end leaves the
// code at 0.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleExit,
                         testing::Values(TExitCase{"exit_0", "exit 0", 0},
                                         TExitCase{"exit_3", "exit 3", 3},
                                         TExitCase{"exit_255", "exit 255", 255},
                                         TExitCase{"output_then_exit", "write 3", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The silent child would outlive the test, so the code given to Terminate becomes the done code. A
// second Terminate once the run has ended must throw; the inner catch checks its text and rethrows
// so EXPECT_THROW still sees it.
TEST_F(ConsoleTest, TerminateEndsTheRunWithTheCodeAsked) {
    Start("silent 60000");
    app->Terminate(7);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{7});
    EXPECT_THROW(
        {
            try {
                app->Terminate(0);
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Process not running");
                throw;
            }
        },
        Exception);
}

TEST_F(ConsoleTest, LinesReachTheChildInOrder) {
    app->SetWriteBufferSize(7); // many writes per line
    Start("echo");
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        app->WriteLn("line " + std::to_string(i));
        expected += "line " + std::to_string(i) + "\n";
    }
    // An empty WriteLn must still send a line end, which echo returns as a lone "\n".
    app->WriteLn("");
    expected += "\n";
    // The test waits until enough bytes have arrived before comparing, so a partial output is
    // never compared.
    ASSERT_TRUE(ui.ServeUntil([&] { return output.size() >= expected.size(); }));
    EXPECT_EQ(output, expected);
    app->Terminate(0);
    ASSERT_TRUE(WaitDone());
}

// "early" is queued before any child exists; the expected output shows it answers Q1 and the
// initial input answers Q2, so queued text goes out before the initial input.
TEST_F(ConsoleTest, TextWrittenWhileIdleGoesOutFirstThenTheInitialInput) {
    app->WriteLn("early");
    bool afterCalled = false;
    // OnBeforeExecute runs while nothing is running yet, and the startup info it gets asks for the
    // std handles and a hidden window.
    app->OnBeforeExecute = [&](TConsoleApp* sender, std::string& initial, TStartupInfo& info) {
        EXPECT_EQ(sender, app.get());
        EXPECT_FALSE(app->Running());
        EXPECT_EQ(info.dwFlags, StartUseStdHandles | StartUseShowWindow);
        EXPECT_EQ(info.wShowWindow, ShowHide);
        initial = "initial\r\n";
    };
    // OnAfterExecute gets a real process id, yet Running is still false and Terminate still throws
    // inside it.
    app->OnAfterExecute = [&](TConsoleApp*, TProcessInformation info) {
        afterCalled = true;
        EXPECT_GT(info.dwProcessId, 0u);
        EXPECT_FALSE(app->Running());
        EXPECT_THROW(app->Terminate(0), Exception);
    };
    Start("ask 2");
    // Checked right after Start, so OnAfterExecute must have been called before Execute returned.
    EXPECT_TRUE(afterCalled);
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(WaitOutput("A2=initial\n"));
    EXPECT_EQ(output, "Q1? A1=early\nQ2? A2=initial\n");
}

TEST_F(ConsoleTest, MisuseWhileRunningRaisesAndLeavesTheRunAlone) {
    // The "ask 1" child waits for a line, so the run is surely still going while the four calls
    // are tried.
    Start("ask 1");
    // Each member is called through a member pointer and must throw this exact message, spelled as
    // it stands.
    for (auto misuse : {&TConsoleApp::Execute, &TConsoleApp::ClearBuffers,
                        &TConsoleApp::ClearInputBuffer, &TConsoleApp::ClearOutputBuffer}) {
        try {
            (app.get()->*misuse)();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid Opration: Already Running");
        }
    }
    // After the four failed calls the run goes on and still takes input, then ends with 0.
    EXPECT_TRUE(app->Running());
    app->WriteLn("still here");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(WaitOutput("A1=still here\n"));
    EXPECT_EQ(output, "Q1? A1=still here\n");
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{0});
}

TEST_F(ConsoleTest, OutputArrivesInOrderInChunksNoLargerThanTheReadSize) {
    // A read size of 1000 and an interval of 0; the child writes a..z over and over, so byte 27
    // must be 'b'.
    app->SetReadBufferSize(1000);
    app->SetOutputInterval(0);
    Start("write 100000");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(ui.ServeUntil([&] { return output.size() >= 100000; }));
    ASSERT_EQ(output.size(), 100000u);
    for (std::size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ(output[i], static_cast<char>('a' + i % 26)) << "at " << i;
    // Every chunk is at most one read, and 100000 bytes need at least 100000 / 1000 = 100 chunks.
    for (const auto& chunk : chunks)
        EXPECT_LE(chunk.size(), 1000u);
    EXPECT_GE(chunks.size(), 100u);
}

TEST_F(ConsoleTest, ZeroByteCutsItsChunk) {
    // Whatever the zero child writes, only "ab" may reach the output.
    Start("zero");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(WaitOutput("ab"));
    EXPECT_EQ(output, "ab");
}

// One failed-start row: the three properties, the expected error code, and a second code accepted
// under wine.
struct TFailCase {
    const char* name;
    std::string application, command, workDir;
    std::uint32_t code;
    std::uint32_t wineCode; // where wine reports another code than the system; 0: none
};
// Test names in listings show the row name, not the bytes.
void PrintTo(const TFailCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleFailedStart : public ConsoleTest, public testing::WithParamInterface<TFailCase> {};

TEST_P(ConsoleFailedStart, ReportsTheSystemErrorAndStaysIdle) {
    const auto& c = GetParam();
    app->SetApplication(c.application);
    app->SetCommand(c.command);
    app->SetWorkDir(c.workDir);
    // A failed start throws EAbort, reports exactly one error whose text is the system's text for
    // its code, and leaves the component idle with no OnDone.
    EXPECT_THROW(app->Execute(), EAbort);
    ASSERT_EQ(errors.size(), 1u);
    // The code check is skipped only when the row has a wine code and that code was reported; on
    // Windows missing_program accepts 3 or 2.
    if (c.wineCode == 0 || errors[0].first != c.wineCode) {
        EXPECT_EQ(errors[0].first, c.code);
    }
    EXPECT_EQ(errors[0].second, SystemErrorText(errors[0].first));
    EXPECT_FALSE(app->Running());
    EXPECT_TRUE(doneCodes.empty());
}

#ifdef _WIN32
// A missing folder in a program path is ERROR_PATH_NOT_FOUND (3) on Windows; wine
// says ERROR_FILE_NOT_FOUND (2) there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFailedStart,
    testing::Values(TFailCase{"nothing_to_run", "", "", "", ERROR_INVALID_PARAMETER, 0},
                    TFailCase{"missing_program", "", "\\no\\such\\program.exe arg", "",
                              ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND},
                    TFailCase{"missing_program_in_path", "", "no-such-program-qr", "",
                              ERROR_FILE_NOT_FOUND, 0},
                    TFailCase{"missing_application", "\\no\\such\\app.exe", "x", "",
                              ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND},
                    TFailCase{"missing_workdir", "", FakeChild("exit 0"), "\\no\\such\\dir",
                              ERROR_DIRECTORY, 0}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// The POSIX rows use errno values, and a missing working directory is ENOENT here too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleFailedStart,
    testing::Values(TFailCase{"nothing_to_run", "", "", "", EINVAL, 0},
                    TFailCase{"missing_program", "", "/no/such/program arg", "", ENOENT, 0},
                    TFailCase{"missing_program_in_path", "", "no-such-program-qr", "", ENOENT, 0},
                    TFailCase{"missing_application", "/no/such/app", "x", "", ENOENT, 0},
                    TFailCase{"missing_workdir", "", FakeChild("exit 0"), "/no/such/dir", ENOENT,
                              0}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST_F(ConsoleTest, FailedStartKeepsTheInitialInputForTheNextRun) {
    // The initial input is set once; the start fails, the handler is removed, and the next run
    // must still answer Q1 with "kept", so a failed start does not use up the initial input.
    app->OnBeforeExecute = [](TConsoleApp*, std::string& initial, TStartupInfo&) {
        initial = "kept\r\n";
    };
    app->SetCommand("/no/such/program");
    EXPECT_THROW(app->Execute(), EAbort);
    app->OnBeforeExecute = nullptr;
    Start("ask 1");
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(WaitOutput("A1=kept\n"));
    EXPECT_EQ(output, "Q1? A1=kept\n");
}

TEST_F(ConsoleTest, WorkDirAndApplicationAreUsed) {
    const auto dir = std::filesystem::temp_directory_path();
    app->SetWorkDir(dir.string());
    // The application is FAKE_CHILD and the command line only supplies its arguments; the child
    // prints its working directory and a newline.
    app->SetApplication(FAKE_CHILD);
    app->SetCommand("fake pwd");
    app->Execute();
    ASSERT_TRUE(WaitDone());
    ASSERT_TRUE(WaitOutput("\n"));
    // The newline is cut off, and the path is compared with the canonical form so that links in
    // the temp path do not make the two differ.
    EXPECT_EQ(std::filesystem::path(output.substr(0, output.size() - 1)),
              std::filesystem::canonical(dir));
}

TEST_F(ConsoleTest, TimeOutLeftToKillEndsTheRunWithOne) {
    app->SetTimeOut(200);
    int timeOuts = 0;
    // The terminate flag arrives already true; a handler that leaves it alone kills the child, and
    // the done code is 1.
    app->OnTimeOut = [&](TConsoleApp* sender, bool& terminate) {
        EXPECT_EQ(sender, app.get());
        EXPECT_TRUE(terminate);
        ++timeOuts;
    };
    Start("silent 60000");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(timeOuts, 1);
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{1});
}

TEST_F(ConsoleTest, TimeOutHandlerThatKeepsTheChildGetsAFreshWatch) {
    app->SetTimeOut(150);
    std::vector<std::uint32_t> ticks;
    // The first call keeps the child and the second kills it. The calls must be at least 150 ms
    // apart, so the watch starts over after a handler keeps the child.
    app->OnTimeOut = [&](TConsoleApp*, bool& terminate) {
        ticks.push_back(TickCount());
        terminate = ticks.size() >= 2;
    };
    Start("silent 60000");
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_GE(ticks[1] - ticks[0], 150u);
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{1});
}

TEST_F(ConsoleTest, TimeOutWithoutHandlerKillsNothing) {
    // With no OnTimeOut handler, a 50 ms timeout does not stop a child that ends by itself after
    // 400 ms with 0.
    app->SetTimeOut(50);
    Start("silent 400");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{0});
}

TEST_F(ConsoleTest, OutputKeepsTheWatchQuiet) {
    app->SetTimeOut(600);
    int timeOuts = 0;
    // The child's start is no output: under wine on a busy machine it alone can
    // take longer than the watch. Only silence once the child writes counts.
    app->OnTimeOut = [&](TConsoleApp*, bool& terminate) {
        terminate = false;
        timeOuts += !output.empty();
    };
    Start("tick 8 150"); // silent far longer than 600 ms in all, never 600 ms at once
    ASSERT_TRUE(WaitDone());
    // The child pauses 150 ms eight times, which adds up to more than 600 ms, yet no timeout may
    // count once output has begun.
    EXPECT_EQ(timeOuts, 0);
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{0});
}

TEST_F(ConsoleTest, ChildClosingItsInputEndsTheRunWhileItsOutputGoesOn) {
    // The done code StillActiveExitCode shows the run ended while the child was still alive.
    // "later" is not there when OnDone comes but arrives afterwards.
    Start("close-stdin 1500");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{StillActiveExitCode});
    EXPECT_EQ(output.find("later"), std::string::npos);
    EXPECT_TRUE(WaitOutput("later\n"));
}

TEST_F(ConsoleTest, KillReachesAGrandchildHoldingThePipes) {
    // A grandchild holds the pipes; Terminate must still end the run once "started" has been seen.
    Start("grandchild");
    ASSERT_TRUE(WaitOutput("started\n"));
    app->Terminate(0);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{0});
}

TEST_F(ConsoleTest, ExceptionFromOnOutputEndsOnlyThePump) {
    // The fixture's output hook throws; the run must still be terminable and report its done code
    // of 5.
    onOutput = [](const std::string&) { throw std::runtime_error("handler failed"); };
    Start("echo");
    app->WriteLn("x");
    ASSERT_TRUE(WaitOutput("x"));
    app->Terminate(5);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{5});
}

TEST_F(ConsoleTest, ExecuteAndWaitOnTheUiThreadServesTheRun) {
    app->SetCommand(FakeChild("write 5000"));
    // On the UI thread ExecuteAndWait returns with OnDone already recorded; output can still be
    // queued for the UI thread, hence the ServeUntil.
    app->ExecuteAndWait();
    EXPECT_FALSE(app->Running());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{0});
    EXPECT_TRUE(ui.ServeUntil([&] { return output.size() == 5000; }));
}

TEST_F(ConsoleTest, ExecuteAndWaitOnAnotherThreadReturnsAfterTheRun) {
    app->SetCommand(FakeChild("exit 6"));
    std::atomic<bool> returned{false};
    // ExecuteAndWait blocks the caller thread, so the test thread serves the UI dispatcher until
    // it returns, and only then joins.
    std::thread caller([&] {
        app->ExecuteAndWait();
        returned = true;
    });
    EXPECT_TRUE(ui.ServeUntil([&] { return returned.load(); }));
    caller.join();
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{6});
}

TEST_F(ConsoleTest, OnDoneMayStartTheNextRun) {
    // This replaces the fixture's OnDone and starts the second run from inside the first run's
    // OnDone; WaitDone(2) waits for both codes.
    app->OnDone = [&](TConsoleApp*, std::uint32_t code) {
        doneCodes.push_back(code);
        if (doneCodes.size() == 1)
            Start("exit 4");
    };
    Start("exit 3");
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(doneCodes, (std::vector<std::uint32_t>{3, 4}));
}

// The pipe of a child killed while it floods holds more than the run's end
// waits for: what its pump still hands over once the next run has started is
// dropped, never shown as the new run's output.
TEST_F(ConsoleTest, OutputOfAKilledRunNeverReachesTheNextRun) {
    // Each round adds two done codes, hence WaitDone(2 * (round + 1)). Only the chunks recorded
    // after the kill count, and they must be exactly the second run's "abcde".
    for (int round = 0; round < 5; ++round) {
        Start("flood old");
        ASSERT_TRUE(WaitOutput("old"));
        app->Terminate(0);
        ASSERT_TRUE(ui.ServeUntil([&] { return !app->Running(); }));
        const std::size_t before = chunks.size();
        Start("write 5");
        ASSERT_TRUE(WaitDone(2 * (round + 1)));
        // Until no pump is left, whatever either run still sends has arrived.
        ASSERT_TRUE(ui.ServeUntil([] { return TWorkerThread::LiveCount() == 0; }));
        std::string after;
        for (std::size_t i = before; i < chunks.size(); ++i)
            after += chunks[i];
        EXPECT_EQ(after, "abcde") << "round " << round;
    }
}

TEST_F(ConsoleTest, DestroyingDuringARunKillsTheChildAndCallsNothing) {
    // The long timeout keeps the watch from killing the child, so the component itself is
    // destroyed while the child is still writing.
    app->SetTimeOut(100000);
    Start("write 10000000");
    ASSERT_TRUE(ui.ServeUntil([&] { return !chunks.empty(); }));
    app.reset(); // TearDown checks that threads and child are gone
}

TEST_F(ConsoleTest, ShellShowsItsPromptAndRunsCommands) {
    app->SetCommand(ShellCommandLine());
    app->Execute();
#ifdef _WIN32
    // cmd prints the value of set /a, 6*7+1000 = 1042, and its prompt contains ">".
    app->WriteLn("set /a 6*7+1000");
    ASSERT_TRUE(WaitOutput("1042"));
    app->WriteLn("exit 4");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{4});
    EXPECT_NE(output.find(">"), std::string::npos) << output;
#else
    app->WriteLn("echo hello-$((6*7))");
    ASSERT_TRUE(WaitOutput("hello-42\n"));
    // The CR of each line never reaches a command, a directory change lasts,
    // and a line that does not parse leaves the shell running.
    app->WriteLn("cd /");
    app->WriteLn("if then fi");
    app->WriteLn("pwd; echo after-pwd");
    ASSERT_TRUE(WaitOutput("/\nafter-pwd\n"));
    app->WriteLn("exit 4");
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{4});
    // A root shell's prompt ends in "# " rather than "$ ", so either one is accepted.
    EXPECT_TRUE(output.find("$ ") != std::string::npos || output.find("# ") != std::string::npos)
        << output;
#endif
}

TEST_F(ConsoleTest, OutputIsKeptOnlyUntilOnOutputHasTakenIt) {
    // runs is the done count to wait for, one more per interval. The hook checks that what the
    // component holds equals the text being delivered, so nothing is held beyond it; once all is
    // delivered, nothing is held.
    for (const int interval : {0, 1}) { // chunks batched to the UI thread, and one by one
        SCOPED_TRACE(interval);
        output.clear();
        const std::size_t runs = doneCodes.size() + 1;
        onOutput = [&](const std::string& text) { EXPECT_EQ(app->PendingOutput(), text.size()); };
        app->SetOutputInterval(interval);
        app->SetReadBufferSize(4096);
        Start("write 300000");
        ASSERT_TRUE(WaitDone(runs));
        ASSERT_TRUE(ui.ServeUntil([&] { return output.size() >= 300000; }));
        EXPECT_EQ(app->PendingOutput(), 0u);
    }
    // Nobody takes it: nothing is kept for nobody.
    onOutput = nullptr;
    app->OnOutput = nullptr;
    app->SetCommand(FakeChild("write 300000"));
    app->ExecuteAndWait();
    EXPECT_TRUE(ui.ServeUntil([&] { return app->PendingOutput() == 0; }));
}

#ifndef _WIN32
// One escape row: the fake child's arguments, whether to call Terminate, and the done code
// expected.
struct TEscapeCase {
    const char* name;
    const char* args;
    bool kill;
    std::uint32_t code;
};
void PrintTo(const TEscapeCase& row, std::ostream* os) {
    *os << row.name;
}

class ConsoleEscape : public ConsoleTest, public testing::WithParamInterface<TEscapeCase> {};

// A process that left the child's process group and session (`setsid prog &`
// in the shell) keeps both pipes open: the run still ends with the child, and
// the pumps let the pipes go, which in turn lets that process end.
TEST_P(ConsoleEscape, TheRunEndsWithTheChildWhoeverHoldsThePipes) {
    const auto& row = GetParam();
    Start(row.args);
    ASSERT_TRUE(WaitOutput("started\n"));
    // Only killed_child calls Terminate with its code of 3; child_that_exits ends by itself with
    // 0.
    if (row.kill)
        app->Terminate(row.code);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{row.code});
    EXPECT_EQ(output, "started\n");
    EXPECT_FALSE(app->Running());
    // TearDown: both pumps have ended though the pipes never broke.
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleEscape,
                         testing::Values(TEscapeCase{"killed_child", "escape hold 60000", true, 3},
                                         TEscapeCase{"child_that_exits", "escape hold 0", false,
                                                     0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, ExecuteAndWaitReturnsOnceAKilledChildHasEnded) {
    // The escaped process would hold the pipes for 60 s. The timeout kills the child after 300 ms,
    // and ExecuteAndWait returns with code 1 without waiting for the holder.
    app->OnTimeOut = [](TConsoleApp*, bool& terminate) { terminate = true; };
    app->SetTimeOut(300);
    app->SetCommand(FakeChild("escape hold 60000"));
    app->ExecuteAndWait();
    EXPECT_EQ(doneCodes, std::vector<std::uint32_t>{1});
}

// The component and then its dispatcher go while an escaped process writes
// without a pause: neither may be reached afterwards (AddressSanitizer sees a
// single late call), and a pump that waits for the UI thread is let go.
TEST_F(ConsoleTest, ComponentAndDispatcherMayGoWhileAnEscapedProcessWrites) {
    // Three rounds for each interval, each with its own dispatcher. The component is destroyed
    // first and then its dispatcher, both while output is still flowing, since more than 20000
    // bytes have already come.
    for (const int interval : {0, 0, 0, 1, 1, 1}) {
        SCOPED_TRACE(interval);
        auto dispatcher = std::make_unique<TTestDispatcher>();
        auto runner = std::make_unique<TConsoleApp>(*dispatcher);
        std::size_t received = 0;
        runner->OnOutput = [&](TConsoleApp*, const std::string& text) { received += text.size(); };
        runner->SetOutputInterval(interval);
        runner->SetCommand(FakeChild("escape write 60000"));
        runner->Execute();
        ASSERT_TRUE(dispatcher->ServeUntil([&] { return received > 20000; }));
        runner.reset();
        dispatcher.reset();
    }
    // TearDown: every pump has ended.
}

TEST_F(ConsoleTest, AScriptWhoseInterpreterIsMissingSaysSo) {
    // The process id in the name keeps concurrent test runs apart, and owner_all makes the script
    // executable.
    const auto script =
        std::filesystem::temp_directory_path() / ("qr-script-" + std::to_string(getpid()) + ".sh");
    {
        std::ofstream file(script);
        file << "#!/no/such/interpreter -e\necho hello\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    app->SetCommand(script.string());
    EXPECT_THROW(app->Execute(), EAbort);
    // The script is removed before the assertions so a failed assertion does not leave it behind.
    std::filesystem::remove(script);
    ASSERT_EQ(errors.size(), 1u);
    // The error must be ENOENT with a text that names both the missing interpreter and the script.
    EXPECT_EQ(errors[0].first, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(errors[0].second,
              "The interpreter /no/such/interpreter of " + script.string() + " is missing");
    EXPECT_FALSE(app->Running());
}
#endif
