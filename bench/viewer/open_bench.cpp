// What opening a results file costs in the viewer at sizes a hostile or a
// very large run gives: the refusal of spans no run can name, and the
// positions of an undated series along masters up to the longest a run can
// have (drawn when its tab is shown). Prints the time of each.
#include "Results.h"
#include "ShiftModel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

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

} // namespace

int main() {
    positions(1000, 300);
    positions(19999, 300);
    positions(19999, 2000);
    positions(19999, 19999);
    farApart();
    return 0;
}
