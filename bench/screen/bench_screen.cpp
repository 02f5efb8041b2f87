// How fast the window's output path takes a child's output, and how much memory
// the transcript costs: the real runner, the window's output handler and its
// screen (offscreen), beside the same child piped into `cat > /dev/null`.
// Usage: bench_screen [MB ...]   (default 5 50; the child is line_source beside it)
#include "Application.h"
#include "F_QuendalRemote.h"
#include "Paths.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// A "Name: <n> kB" line of /proc/self/status; -1 when it cannot be read.
long StatusKb(const char* format) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, format, &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// The resident set's high-water mark, from /proc (resettable, unlike getrusage).
long PeakRssKb() {
    return StatusKb("VmHWM: %ld kB");
}

long CurrentRssKb() {
    return StatusKb("VmRSS: %ld kB");
}

void ResetPeakRss() {
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

double PipeToCat(const std::string& source, long long bytes) {
    QElapsedTimer timer;
    timer.start();
    const std::string command = "'" + source + "' " + std::to_string(bytes) + " | cat > /dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "bench_screen: the pipe to cat failed\n");
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const std::string source = ExecutableDir() + "line_source";
    std::vector<long long> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoll(argv[i]));
        if (sizes.back() <= 0) {
            std::fprintf(stderr, "usage: bench_screen [MB ...]\n");
            return 2;
        }
    }
    if (sizes.empty())
        sizes = {5, 50};

    std::printf("%6s %12s %9s %9s %10s %10s %9s %14s %16s\n", "MB", "window MB/s", "handler%",
                "chunks", "screen MB/s", "cat MB/s", "peak MB", "peak/transcr.", "growth/transcr.");
    for (const long long mb : sizes) {
        const long long bytes = mb * 1000 * 1000;
        double seconds = 0;
        double handlerSeconds = 0;
        long long chunks = 0;
        long before = 0, peak = 0;
        {
            TF_Quendal window;
            window.show();
            QCoreApplication::processEvents();
            window.B_ClearClick(nullptr);
            // The end of the run looks for a report: none here, and no viewer.
            window.E_Outfile->setText(QStringLiteral("/nonexistent/bench-report.out"));
            window.CB_OpenOutFile->setChecked(false);
            window.Console.SetCommand("'" + source + "' " + std::to_string(bytes));
            QCoreApplication::processEvents();
            // Time spent in the window's own output handler, runner excluded.
            auto handler = window.Console.OnOutput;
            window.Console.OnOutput = [&](TConsoleApp* sender, const std::string& chunk) {
                QElapsedTimer inHandler;
                inHandler.start();
                handler(sender, chunk);
                handlerSeconds += inHandler.nsecsElapsed() / 1e9;
                ++chunks;
            };
            before = CurrentRssKb();
            ResetPeakRss();
            QElapsedTimer timer;
            timer.start();
            window.Console.Execute();
            QTimer tick;
            tick.start(50);
            while (window.Console.Running())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Output read before the end may still be on its way to the screen.
            QCoreApplication::processEvents();
            seconds = timer.nsecsElapsed() / 1e9;
            peak = PeakRssKb();
            const qsizetype shown = window.ScreenText().size();
            if (shown < bytes * 78 / 80 - 2)
                std::fprintf(stderr, "bench_screen: only %lld characters reached the screen\n",
                             static_cast<long long>(shown));
        }
        const double catSeconds = PipeToCat(source, bytes);
        // The screen alone: the same bytes in 1024-byte chunks, no child, no dialogue.
        double screenSeconds = 0;
        {
            std::string block;
            for (int line = 0; block.size() < 1024 * 64; ++line)
                block += "  " + std::to_string(1700 + line % 300) +
                         std::string(70, static_cast<char>('0' + line % 10)) + "\r\n";
            TF_Quendal window;
            window.show();
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            for (long long done = 0; done < bytes; done += 1024) {
                window.ScreenAppendFollow(
                    block.substr(static_cast<std::size_t>(done % 65536) / 1024 * 1024, 1024));
                if (done % (1024 * 256) == 0)
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            screenSeconds = timer.nsecsElapsed() / 1e9;
        }
        const double transcriptMb = bytes / 1e6;
        std::printf("%6lld %12.1f %9.0f %9lld %10.1f %10.1f %9.1f %14.2f %16.2f\n", mb,
                    transcriptMb / seconds, 100 * handlerSeconds / seconds, chunks,
                    transcriptMb / screenSeconds, transcriptMb / catSeconds, peak / 1024.0,
                    peak * 1024.0 / bytes, (peak - before) * 1024.0 / bytes);
        std::fflush(stdout);
    }
    return 0;
}
