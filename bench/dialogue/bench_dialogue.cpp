// Mean time per answered question through the window's real path: runner,
// screen append with follow, prompt chain, WriteLn and echo, offscreen.
#include "F_QuendalRemote.h"
#include "Messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {
// Equals the number of AskAndRead calls in one round of the dialogue child.
constexpr int QuestionsPerRound = 27;
}

int main(int argc, char** argv) {
    // These are set before QApplication is built, so the window runs without a display and keeps
    // its settings in a throwaway folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    // The child reads ROUNDS from its environment, so it asks rounds * 27 questions in all.
    qputenv("ROUNDS", QByteArray::number(rounds));
    QApplication app(argc, argv);
    SetMessageSink(
        [](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });

    TF_Quendal w;
    w.show();
    w.CB_OpenOutFile->setChecked(false);
    w.E_QuendalPath->setText(DIALOGUE_CHILD);

    for (int repeat = 0; repeat < 3; ++repeat) {
        bool done = false;
        std::uint32_t exitCode = 0;
        // Calls the window's own ConsoleDone first so its end-of-run handling still happens, then
        // records the exit code and ends the wait.
        w.Console.OnDone = [&](TConsoleApp* sender, std::uint32_t code) {
            w.ConsoleDone(sender, code);
            exitCode = code;
            done = true;
        };
        QElapsedTimer timer;
        timer.start();
        w.B_GoClick(nullptr);
        // WaitForMoreEvents blocks until an event arrives instead of spinning.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = timer.nsecsElapsed() / 1e9;
        // For example, 200 rounds give 5,400 questions; a run of 2.7 s then costs 500 us per
        // question.
        const int questions = rounds * QuestionsPerRound;
        std::printf("run %d: %d questions in %.3f s, %.1f us per answered question "
                    "(exit code %u, screen %lld characters)\n",
                    repeat + 1, questions, seconds, seconds * 1e6 / questions, exitCode,
                    static_cast<long long>(w.ScreenText().size()));
        if (exitCode != 0)
            return 1;
    }
    return 0;
}
