// What the crossdating view holds for large results files: each case is a
// generated report and results file opened in a window of a process of its own,
// which prints the time until its graphs are ready and its peak resident memory.
// The cases: 2,000 and 8,000 series of 250-400 years far apart over 18,000
// years (the master's span much longer than any series'), 50,000 series of 60
// years over the same years, and, with `large`, the largest run quendal accepts
// (10 million series-years). Run: bench_viewer_memory [large]
// (--write N DIR writes case N's files only; --open DIR/big.out opens them.)
#include "SplitMix.h"
#include "Results.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using viewer::ViewerWindow;

namespace {

constexpr const char* kWritten = "Tue Dec 15 03:00:00 2026";

// Written as quendal lays its results out: one value a line.
void writeValues(QFile& out, const char* key, const std::vector<double>& values, bool last) {
    QByteArray text = QByteArray("   \"") + key + "\": [\n";
    for (size_t i = 0; i < values.size(); ++i) {
        text += "    ";
        text += std::isnan(values[i]) ? QByteArray("null") : QByteArray::number(values[i], 'g', 6);
        text += i + 1 < values.size() ? ",\n" : "\n";
    }
    text += last ? "   ]\n" : "   ],\n";
    out.write(text);
}

struct Case {
    const char* name;
    int series;
    int shortest, longest; // years of a series
    int first, years;      // over which the series lie
};

// The report and its results file in `dir`; the report's path.
QString generate(const QDir& dir, const Case& c) {
    Random random{20261215};
    const QString report = dir.filePath(QStringLiteral("big.out"));
    QFile text(report);
    if (!text.open(QIODevice::WriteOnly))
        return {};
    text.write(QByteArray("[BIG]  A generated run  QUENDAL 1.01  ") + kWritten +
               "\n\nPART 1: "
               "the series\n");
    QFile out(dir.filePath(QStringLiteral("big.json")));
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(
        QByteArray("{\n \"layout\": 1,\n \"job\": \"BIG\",\n \"title\": \"A generated run\",\n"
                   " \"report_file\": \"big.out\",\n \"written\": \"") +
        kWritten +
        "\",\n \"options\": {\"segment_length\": 50, \"lag\": 25},\n \"critical\": 0.3281,\n"
        " \"series\": [\n");
    std::vector<double> sum(static_cast<size_t>(c.years)), depth(sum.size());
    for (int k = 0; k < c.series; ++k) {
        const int n = random.between(c.shortest, c.longest);
        const int first = c.first + random.between(0, c.years - n);
        std::vector<double> raw, index, others, widths;
        for (int i = 0; i < n; ++i) {
            raw.push_back(std::round(100 * std::exp(0.3 * random.normal())) / 100);
            index.push_back(raw.back() / 1.02);
            others.push_back(1 + 0.1 * random.normal());
            widths.push_back(1 + 0.1 * random.normal());
            sum[static_cast<size_t>(first - c.first + i)] += index.back();
            depth[static_cast<size_t>(first - c.first + i)] += 1;
        }
        out.write(QStringLiteral("  {\n   \"id\": \"S%1\",\n   \"dated\": true,\n   \"first\": "
                                 "%2,\n   \"last\": %3,\n")
                      .arg(k)
                      .arg(first)
                      .arg(first + n - 1)
                      .toUtf8());
        writeValues(out, "raw", raw, false);
        writeValues(out, "index", index, false);
        out.write("   \"r\": 0.5,\n   \"glk\": 65,\n   \"tbp\": 5,\n   \"tho\": 5,\n   "
                  "\"segments\": [],\n");
        out.write(QStringLiteral("   \"others\": {\"first\": %1,\n").arg(first).toUtf8());
        writeValues(out, "index", others, false);
        writeValues(out, "widths", widths, true);
        out.write(k + 1 < c.series ? "   }\n  },\n" : "   }\n  }\n");
        if (k % 1000 == 0)
            text.write(QStringLiteral("S%1  %2\n").arg(k).arg(first).toUtf8());
    }
    std::vector<double> mean(sum.size(), std::nan(""));
    for (size_t i = 0; i < sum.size(); ++i)
        if (depth[i] > 0)
            mean[i] = sum[i] / depth[i];
    out.write(QStringLiteral(" ],\n \"master\": {\n   \"first\": %1,\n").arg(c.first).toUtf8());
    writeValues(out, "values", mean, false);
    writeValues(out, "index", mean, false);
    writeValues(out, "widths", mean, false);
    writeValues(out, "depth", depth, true);
    out.write(" },\n \"undated\": []\n}\n");
    return out.error() == QFile::NoError && text.error() == QFile::NoError ? report : QString();
}

// CPU seconds of the process so far, all threads: the figure to compare on a busy machine.
double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec +
           use.ru_stime.tv_usec / 1e6;
}

double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// In the child: opens the report, waits for its graphs, prints time and memory.
int open(const QString& report) {
    const double before = peakMb(), cpuBefore = cpuSeconds();
    QElapsedTimer t;
    t.start();
    ViewerWindow* window = ViewerWindow::openReport(report);
    bool done = false, readable = false;
    QObject::connect(window, &ViewerWindow::loadFinished, [&](bool ok) {
        done = true;
        readable = ok;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(); // the graphs drawn
    const QString notice = window->notice();
    std::printf("  open %.2f s (%.2f s CPU), peak resident %.0f MB (%.0f MB before)%s%s\n",
                t.nsecsElapsed() / 1e9, cpuSeconds() - cpuBefore, peakMb(), before,
                readable ? "" : ", not readable",
                notice.isEmpty() ? "" : qPrintable(QStringLiteral("\n  notice: ") + notice));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--open"))
        return open(args[2]);
    if (args.size() > 2 && args[1] == QLatin1String("--parse")) { // the results file alone
        QElapsedTimer t;
        t.start();
        const viewer::LoadedResults loaded = viewer::loadResults(args[2]);
        std::printf("  parsed %.2f s, peak resident %.0f MB%s\n", t.nsecsElapsed() / 1e9, peakMb(),
                    loaded.results ? "" : qPrintable(loaded.error));
        return 0;
    }
    std::vector<Case> cases{{"2,000 series far apart", 2000, 250, 400, -9000, 18000},
                            {"8,000 series far apart", 8000, 250, 400, -9000, 18000},
                            {"50,000 series of 60 years", 50000, 60, 60, 1900, 60}};
    if (args.contains(QLatin1String("large")))
        cases.push_back({"100,000 series of 100 years (10 million series-years)", 100000, 100, 100,
                         1000, 1000});
    // --write N DIR: only the files of case N, kept for a profiler.
    if (args.size() > 3 && args[1] == QLatin1String("--write"))
        return generate(QDir(args[3]), cases.at(args[2].toUInt())).isEmpty() ? 1 : 0;
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString report = generate(QDir(dir.path()), c);
        if (report.isEmpty()) {
            std::printf("%s: cannot write the files\n", c.name);
            continue;
        }
        std::printf("%s: results file %.0f MB\n", c.name,
                    QFileInfo(QDir(dir.path()).filePath(QStringLiteral("big.json"))).size() / 1e6);
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), report});
        child.waitForFinished(-1);
    }
    return 0;
}
