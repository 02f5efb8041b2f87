// What opening a results file costs in the viewer at sizes a hostile or a
// very large run gives: the refusal of spans no run can name, and the
// positions of an undated series along masters up to the longest a run can
// have (drawn when its tab is shown); and a report of 100 MB opened in a
// window: how long until its first page shows, until all of it, and the
// longest the window's thread was kept from its events meanwhile, then a jump
// to its end, to its middle and back, and a search for a line near its end.
// Prints the time of each. Run: bench_viewer_open [report MB] (default 100)
#include "ReportView.h"
#include "Results.h"
#include "ShiftModel.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QKeyEvent>
#include <QScrollBar>

#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace viewer;

namespace {

std::vector<double> wave(int n, double phase) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(1 + 0.3 * std::sin(0.7 * i + phase) + 0.1 * std::sin(0.13 * i * i));
    return v;
}

void positions(int masterYears, int undatedYears) {
    Results r;
    r.segmentLength = 50;
    r.master.first = -9999;
    r.master.index = wave(masterYears, 0);
    r.master.widths = r.master.index;
    r.master.values = r.master.index;
    SeriesEntry s;
    s.dated = false;
    s.first = 1;
    s.last = undatedYears;
    s.index = wave(undatedYears, 1);
    s.raw = s.index;
    r.series.push_back(s);
    QElapsedTimer t;
    t.start();
    const size_t n = positionsTried(r, r.series[0]).size();
    std::printf("positions: master %6d years, undated %5d years: %7zu positions %8.3f s\n",
                masterYears, undatedYears, n, t.nsecsElapsed() / 1e9);
}

void farApart() {
    // A master of 2,000,000 values (once 120 s and 1.4 GB), and one a billion years away.
    QJsonObject master{{"first", 1000},
                       {"values", QJsonArray()},
                       {"index", QJsonArray()},
                       {"widths", QJsonArray()},
                       {"depth", QJsonArray()}};
    QJsonArray values;
    for (int i = 0; i < 2000000; ++i)
        values.append(1.0);
    for (const char* key : {"values", "index", "widths", "depth"})
        master[key] = values;
    const QByteArray big = QJsonDocument(QJsonObject{{"layout", 1},
                                                     {"critical", 0.3},
                                                     {"series", QJsonArray()},
                                                     {"master", master},
                                                     {"undated", QJsonArray()}})
                               .toJson(QJsonDocument::Compact);
    QElapsedTimer t;
    t.start();
    const LoadedResults loaded = parseResults(big, QStringLiteral("big.json"));
    std::printf("master of 2,000,000 values (%.0f MB): %s in %.3f s\n", big.size() / 1e6,
                loaded.results ? "read" : "refused", t.nsecsElapsed() / 1e9);
    std::printf("  %s\n", qPrintable(loaded.error.left(160)));
}

// A report of `megabytes` MB: a real report's parts, the body of one part
// (its series' rows) over and over, as a run of many series gives.
QString bigReport(const QTemporaryDir& dir, int megabytes) {
    QFile model(QStringLiteral(VIEWER_TEST_DATA "/small.out"));
    if (!model.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = model.readAll().split('\n');
    QByteArray body;
    for (const QByteArray& line : lines)
        if (!line.startsWith("PART ") && !line.trimmed().isEmpty())
            body += line + '\n';
    const QString path = dir.filePath(QStringLiteral("big.out"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(lines.join('\n'));
    const qint64 size = static_cast<qint64>(megabytes) * 1024 * 1024;
    while (out.size() < size)
        out.write(body);
    out.write("The last line: written once, for the search to find.\n");
    return path;
}

double residentMb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024 * 1024) : -1;
}

void bigReportInAWindow(int megabytes) {
    QTemporaryDir dir;
    const QString path = bigReport(dir, megabytes);
    if (path.isEmpty()) {
        std::printf("report: cannot write the report\n");
        return;
    }
    // The longest time between two turns of the window's event loop.
    QElapsedTimer turn;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, turn.nsecsElapsed());
        turn.restart();
    });
    const double before = residentMb();
    QElapsedTimer t;
    t.start();
    ViewerWindow* window = ViewerWindow::openReport(path);
    const double opened = t.nsecsElapsed() / 1e9;
    bool done = false;
    QObject::connect(window, &ViewerWindow::loadFinished, [&] { done = true; });
    ReportView* report = window->findChild<ReportView*>(QStringLiteral("report"));
    QPlainTextEdit* text = report->editor();
    turn.start();
    ticker.start();
    double firstPage = -1;
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (firstPage < 0 && !text->document()->isEmpty())
            firstPage = t.nsecsElapsed() / 1e9;
    }
    const double all = t.nsecsElapsed() / 1e9;
    ticker.stop();
    std::printf("report of %d MB: window shown after %.3f s, first page %.3f s, all shown %.2f s, "
                "longest wait of the window's thread %.3f s, %d lines\n",
                megabytes, opened, firstPage, all, longest / 1e9, report->lineCount());
    // Each jump until the lines are laid out and painted.
    const auto timed = [&](const char* what, const std::function<void()>& jump) {
        QElapsedTimer j;
        j.start();
        jump();
        text->viewport()->repaint();
        std::printf("  %-44s %.3f s (line %d shown)\n", what, j.nsecsElapsed() / 1e9,
                    report->topLine());
    };
    timed("a jump to the end (Ctrl+End)", [&] {
        text->setFocus();
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::sendEvent(text, &end);
    });
    timed("a jump to the middle (the scroll bar)", [&] {
        report->findChild<QScrollBar*>(QStringLiteral("reportScroll"))
            ->setValue(report->lineCount() / 2);
    });
    timed("back to the top (Ctrl+Home)", [&] {
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
        QCoreApplication::sendEvent(text, &home);
    });
    // Found from the top: the search goes over all of the text first.
    report->setFindText(QStringLiteral("written once, for the search"));
    timed("a search hit near the end, from the top", [&] { report->findNext(); });
    timed("a search backwards round the top to the end", [&] {
        report->goToLine(0);
        report->findNext(true);
    });
    const double open = residentMb();
    t.restart();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double closed = t.nsecsElapsed() / 1e9;
    QCoreApplication::processEvents(); // what the viewer left to do after its close
    std::printf("  closed in %.3f s; resident %.0f MB before, %.0f MB open, %.0f MB after the "
                "close\n",
                closed, before, open, residentMb());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bigReportInAWindow(argc > 1 ? std::atoi(argv[1]) : 100);
    positions(1000, 300);
    positions(19999, 300);
    positions(19999, 2000);
    positions(19999, 19999);
    farApart();
    return 0;
}
