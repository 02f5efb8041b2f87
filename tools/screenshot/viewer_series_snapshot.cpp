// Opens the crossdating view on a report and saves pictures of one series on
// the series tab: its skeleton plot over the master, whole and zoomed to a
// century, the same century shifted a year, and the indices over the raw
// widths: OUT_PREFIX-skeleton.png, -skeleton-zoomed.png, -skeleton-shifted.png,
// -widths.png. Used by tools/screenshot-viewer-series under a virtual X server.
// Usage: viewer_series_snapshot REPORT SERIES FIRST_YEAR OUT_PREFIX [YEARS]
// (YEARS: how many the zoomed pictures show, 100 unless given)
#include "GraphViews.h"
#include "ViewerWindow.h"
#include "viewer_shot.h"

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr,
                     "usage: viewer_series_snapshot REPORT SERIES FIRST_YEAR OUT_PREFIX [YEARS]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString id = QString::fromLocal8Bit(argv[2]);
    const int from = QString::fromLocal8Bit(argv[3]).toInt();
    const QString prefix = QString::fromLocal8Bit(argv[4]);
    const int years = argc == 6 ? QString::fromLocal8Bit(argv[5]).toInt() : 100;
    viewer::ViewerWindow window;
    if (!shot::openViewer(window, argv[1], "viewer_series_snapshot"))
        return 1;
    const viewer::SeriesEntry* entry = window.results()->find(id, true);
    if (entry == nullptr) {
        std::fprintf(stderr, "viewer_series_snapshot: no dated series %s\n", qPrintable(id));
        return 1;
    }
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    auto* series = window.findChild<viewer::SeriesView*>(QStringLiteral("series"));
    auto* display = window.findChild<QComboBox*>(QStringLiteral("seriesDisplay"));
    tabs->setCurrentIndex(viewer::ViewerWindow::SeriesTab);
    window.showSeries(static_cast<int>(entry - window.results()->series.data()));
    auto show = [&](const QString& text) {
        const int index = display->findText(text);
        display->setCurrentIndex(index);
        emit display->activated(index);
    };
    auto save = [&](const char* name) {
        shot::save(window, prefix, name, "viewer_series_snapshot");
    };
    auto century = [&] { series->showYears({from, from + years - 1}); };
    show(QStringLiteral("Skeleton plot"));
    save("skeleton");
    century();
    save("skeleton-zoomed");
    QTest::keyClick(series, Qt::Key_Right);
    save("skeleton-shifted");
    QTest::keyClick(series, Qt::Key_Home);
    show(QStringLiteral("Indices and raw widths"));
    save("widths");
    return 0;
}
