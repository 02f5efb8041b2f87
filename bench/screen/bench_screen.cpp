// How fast the window's output path takes a child's output, and how much memory
// the transcript costs: the real runner, the window's output handler and its
// screen (offscreen), beside the same child piped into `cat > /dev/null`.
// Then the end of a run that appends a large report file to the screen: the time the window
// is held and the memory it takes, against the report's size.
// Usage: bench_screen [MB ...] [--report MB]   (default 5 50 and a 345 MB report; the child is
// line_source beside it; --report 0 leaves the report out)
//        bench_screen --grab MB                 ("Grab All" of a screen of MB MB, alone)
#include "Application.h"
#include "F_QuendalRemote.h"
#include "Paths.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <malloc.h>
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

// Gives memory freed by the previous measurement back first, so that it cannot hide
// what the next one takes.
void ResetPeakRss() {
    malloc_trim(0);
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

// Writes a report-like file of about `bytes` bytes: CR LF lines of a table of figures.
bool WriteReport(const QString& path, long long bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string block;
    for (int line = 0; block.size() < 1024 * 1024; ++line) {
        std::string text = "  " + std::to_string(1700 + line % 300) + "  ";
        while (text.size() < 70)
            text += static_cast<char>('0' + (text.size() * 3 + line) % 10);
        block += text + "\r\n";
    }
    for (long long left = bytes; left > 0; left -= static_cast<long long>(block.size()))
        if (file.write(block.data(), static_cast<qint64>(std::min<long long>(
                                         left, static_cast<long long>(block.size())))) < 0)
            return false;
    return file.flush();
}

// The end of a run whose report has `mb` MB: the time the handler holds the window and the
// peak memory it adds.
void BenchReport(long long mb) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.out"));
    const long long bytes = mb * 1000 * 1000;
    if (!WriteReport(path, bytes)) {
        std::fprintf(stderr, "bench_screen: cannot write the report %s\n", qPrintable(path));
        return;
    }
    TF_Quendal window;
    window.show();
    QCoreApplication::processEvents();
    window.E_Outfile->setText(path);
    window.CB_OpenOutFile->setChecked(false);
    QCoreApplication::processEvents();
    ResetPeakRss();
    const long before = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    window.ConsoleDone(&window.Console, 0);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const long peak = PeakRssKb();
    const long long shown = window.M_Screen->Length();
    std::printf("\nreport %lld MB appended: %.2f s in the handler, screen %.1f MB, peak %.1f MB, "
                "added %.1f MB = %.2f x the report\n",
                mb, seconds, shown / 1e6, peak / 1024.0, (peak - before) / 1024.0,
                (peak - before) * 1024.0 / static_cast<double>(bytes));
}

// "Grab All" of a screen holding `mb` MB: the time the handler holds the window and the peak
// memory it adds, against the screen's text.
void BenchGrab(long long mb) {
    TF_Quendal window;
    window.show();
    QCoreApplication::processEvents();
    window.B_ClearClick(nullptr);
    std::string block;
    for (int line = 0; block.size() < 1024 * 1024; ++line)
        block += "  " + std::to_string(1700 + line % 300) +
                 std::string(70, static_cast<char>('0' + line % 10)) + "\n";
    const long long bytes = mb * 1000 * 1000;
    for (long long done = 0; done < bytes; done += static_cast<long long>(block.size()))
        window.ScreenAppend(block);
    QCoreApplication::processEvents();
    const long long shown = window.M_Screen->Length();
    ResetPeakRss();
    const long before = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    window.cc(window.B_GrabAll);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents();
    const long peak = PeakRssKb();
    std::printf("\ngrab all of %.1f MB: %.2f s in the handler, peak %.1f MB, added %.1f MB = "
                "%.2f x the screen's text\n",
                shown / 1e6, seconds, peak / 1024.0, (peak - before) / 1024.0,
                (peak - before) * 1024.0 / static_cast<double>(shown));
    // Another program pastes: the window's process hands the text over as UTF-8 bytes (what
    // the X clipboard asks of it for UTF8_STRING).
    ResetPeakRss();
    const long beforePaste = CurrentRssKb();
    timer.restart();
    const qsizetype handed =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
    const double pasteSeconds = timer.nsecsElapsed() / 1e9;
    const long pastePeak = PeakRssKb();
    std::printf("paste of it elsewhere: %.2f s to hand over %.1f MB, added %.1f MB = %.2f x\n",
                pasteSeconds, handed / 1e6, (pastePeak - beforePaste) / 1024.0,
                (pastePeak - beforePaste) * 1024.0 / static_cast<double>(shown));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const std::string source = ExecutableDir() + "line_source";
    std::vector<long long> sizes;
    long long reportMb = 345;
    long long grabMb = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--grab" && i + 1 < argc) {
            grabMb = std::atoll(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--report" && i + 1 < argc) {
            reportMb = std::atoll(argv[++i]);
            continue;
        }
        sizes.push_back(std::atoll(argv[i]));
        if (sizes.back() <= 0) {
            std::fprintf(stderr, "usage: bench_screen [MB ...] [--report MB] [--grab MB]\n");
            return 2;
        }
    }
    if (grabMb > 0) { // the grab alone
        BenchGrab(grabMb);
        return 0;
    }
    if (sizes.empty())
        sizes = {5, 50};

    // peak/transcr.: the whole process's peak against the transcript; growth/transcr.: what
    // the run added to it; screen growth/shown: what the screen alone adds, against the
    // text it shows.
    std::printf("%6s %12s %9s %9s %10s %10s %9s %14s %16s %20s\n", "MB", "window MB/s", "handler%",
                "chunks", "screen MB/s", "cat MB/s", "peak MB", "peak/transcr.", "growth/transcr.",
                "screen growth/shown");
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
            window.Console.SetWorkDir(ExecutableDir()); // the samples may not be built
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
            ResetPeakRss();
            before = CurrentRssKb();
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
        double screenGrowth = 0; // peak memory added, against the text shown
        {
            std::string block;
            for (int line = 0; block.size() < 1024 * 64; ++line)
                block += "  " + std::to_string(1700 + line % 300) +
                         std::string(70, static_cast<char>('0' + line % 10)) + "\r\n";
            TF_Quendal window;
            window.show();
            QCoreApplication::processEvents();
            ResetPeakRss();
            const long screenBefore = CurrentRssKb();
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
            screenGrowth = (PeakRssKb() - screenBefore) * 1024.0 /
                           static_cast<double>(window.M_Screen->Length());
        }
        const double transcriptMb = bytes / 1e6;
        std::printf("%6lld %12.1f %9.0f %9lld %10.1f %10.1f %9.1f %14.2f %16.2f %20.2f\n", mb,
                    transcriptMb / seconds, 100 * handlerSeconds / seconds, chunks,
                    transcriptMb / screenSeconds, transcriptMb / catSeconds, peak / 1024.0,
                    peak * 1024.0 / bytes, (peak - before) * 1024.0 / bytes, screenGrowth);
        std::fflush(stdout);
    }
    if (reportMb > 0)
        BenchReport(reportMb);
    return 0;
}
