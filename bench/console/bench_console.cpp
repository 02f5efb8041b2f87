// Measures the runner at the window's settings (ReadBufferSize 1024,
// WriteBufferSize 1024, OutputInterval 0) with a real Qt event loop as the UI
// thread:
//   (a) the rate at which 100 MB written by a child arrive through OnOutput,
//       beside the same child piped into cat > /dev/null;
//   (b) the mean round trip of 2,000 questions answered with WriteLn from
//       OnOutput;
//   (c) the CPU time of this process while a child sits silent for 5 s.
#include "ConsoleApp.h"
#include "QtUiDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {
// Megabyte is 1,048,576 bytes, so OutputBytes is 104,857,600 bytes and every rate printed below is
// in these megabytes per second.
constexpr std::uint64_t Megabyte = 1024 * 1024;
constexpr std::uint64_t OutputBytes = 100 * Megabyte;
constexpr int Questions = 2000;

// Puts FAKE_CHILD in double quotes so that a path with spaces stays one word, then appends the
// arguments. For example, args "ask 2000" gives "\"<path>\" ask 2000".
std::string Child(const std::string& args) {
    return std::string("\"") + FAKE_CHILD + "\" " + args;
}

// Returns user plus system CPU time in seconds for every thread of this process. The difference
// between two calls is the CPU this process used in between.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `done` is set by a handler, or a minute has passed.
bool RunLoop(QEventLoop& loop, bool& done) {
    // The single-shot timer quits the loop after 120,000 ms if no handler has quit it first, and
    // it is parented to the loop.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // done is checked first because the handlers may already have finished. A quit() issued while
    // no exec is running does not stop a later exec, so that exec would wait for the timer.
    if (!done)
        loop.exec();
    // Returning done rather than exec's result tells a timeout, where done is still false, apart
    // from a quit made by a handler.
    return done;
}

void Configure(TConsoleApp& console) {
    console.SetReadBufferSize(1024);
    console.SetWriteBufferSize(1024);
    console.SetOutputInterval(0);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // One dispatcher and one loop serve all three measurements. Each block builds its own
    // TConsoleApp, which is destroyed before the next block starts.
    QtUiDispatcher ui;
    QEventLoop loop;
    int failures = 0;

    { // (a)
        TConsoleApp console(ui);
        Configure(console);
        std::uint64_t received = 0;
        bool ended = false, done = false;
        // Output and the end of the process can arrive in either order, so both handlers check
        // both conditions. The loop quits only once the child has ended and all the bytes have
        // been counted.
        console.OnOutput = [&](TConsoleApp*, const std::string& text) {
            received += text.size();
            if (ended && received >= OutputBytes) {
                done = true;
                loop.quit();
            }
        };
        console.OnDone = [&](TConsoleApp*, std::uint32_t) {
            ended = true;
            if (received >= OutputBytes) {
                done = true;
                loop.quit();
            }
        };
        console.SetCommand(Child("write " + std::to_string(OutputBytes)));
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = CpuSeconds();
        // The timer and the CPU reading start before Execute, so the child's start-up is inside
        // the measured time.
        console.Execute();
        if (!RunLoop(loop, done)) {
            std::printf("(a) did not finish: %llu bytes\n",
                        static_cast<unsigned long long>(received));
            ++failures;
        }
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        // For example, 104,857,600 bytes received in 1.25 s is 100 MB / 1.25 s = 80 MB/s, which
        // passes the goal of 60.
        const double rate = static_cast<double>(received) / Megabyte / seconds;
        const double cpu = CpuSeconds() - cpuBefore;

        // This is the baseline: the same child through a shell into cat. std::system blocks until
        // the pipeline ends, so the elapsed time covers the whole transfer.
        timer.restart();
        const std::string pipe =
            "/bin/sh -c '" + Child("write " + std::to_string(OutputBytes)) + " | cat > /dev/null'";
        const int status = std::system(pipe.c_str());
        const double catRate =
            static_cast<double>(OutputBytes) / Megabyte / (timer.nsecsElapsed() / 1e9);
        std::printf("(a) output through OnOutput: %.1f MB/s (goal >= 60), front end CPU %.2f s; "
                    "same child into cat: %.1f MB/s%s\n",
                    rate, cpu, catRate, status == 0 ? "" : " (pipe failed)");
        // Only the OnOutput rate is judged. The cat rate and the CPU time are printed for
        // comparison only.
        if (rate < 60)
            ++failures;
    }

    { // (b)
        TConsoleApp console(ui);
        Configure(console);
        std::string pending;
        int answered = 0;
        bool done = false;
        // A question may arrive split across several calls, so text gathers in pending until it
        // ends with "? ". Then the buffer is cleared and exactly one answer line is sent back.
        console.OnOutput = [&](TConsoleApp* sender, const std::string& text) {
            pending += text;
            if (pending.size() >= 2 && pending.compare(pending.size() - 2, 2, "? ") == 0) {
                pending.clear();
                ++answered;
                sender->WriteLn("answer");
            }
        };
        console.OnDone = [&](TConsoleApp*, std::uint32_t) {
            done = true;
            loop.quit();
        };
        console.SetCommand(Child("ask " + std::to_string(Questions)));
        QElapsedTimer timer;
        timer.start();
        console.Execute();
        if (!RunLoop(loop, done))
            ++failures;
        // The time is divided by Questions, not by answered. For example, 0.15 s in all gives
        // 150,000 us / 2000 = 75 us.
        const double micros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / Questions;
        std::printf("(b) question round trip: %.1f us mean over %d answered (goal < 100)\n", micros,
                    answered);
        // The case fails on a slow mean, and also when any question went unanswered.
        if (micros >= 100 || answered != Questions)
            ++failures;
    }

    { // (c)
        TConsoleApp console(ui);
        Configure(console);
        bool done = false;
        console.OnDone = [&](TConsoleApp*, std::uint32_t) {
            done = true;
            loop.quit();
        };
        // The CPU this process spends until OnDone is the cost of the runner waiting on a child
        // that sends nothing.
        console.SetCommand(Child("wait-input 5000"));
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = CpuSeconds();
        console.Execute();
        if (!RunLoop(loop, done))
            ++failures;
        const double cpu = CpuSeconds() - cpuBefore;
        const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        std::printf("(c) CPU while the child is silent: %.3f s in %.2f s = %.2f%% of a core "
                    "(goal < 1%%)\n",
                    cpu, wall, 100 * cpu / wall);
        // For example, 0.03 s of CPU in 5.0 s of wall time is 0.6% of a core, which is under the
        // goal.
        if (cpu / wall >= 0.01)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
