// Opens the crossdating view on a report and saves a picture of the window on
// each of its tabs: OUT_PREFIX-report.png, -segments.png, -series.png,
// -undated.png, -spans.png. Used by tools/screenshot-viewer under a virtual X
// server. Usage: viewer_snapshot REPORT OUT_PREFIX
#include "GraphViews.h"
#include "ReportView.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: viewer_snapshot REPORT OUT_PREFIX\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    viewer::ViewerWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.load(QString::fromLocal8Bit(argv[1]));
    window.resize(1200, 780);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "viewer_snapshot: the window was not shown\n");
        return 1;
    }
    if (!window.hasResults()) {
        std::fprintf(stderr, "viewer_snapshot: %s\n", qPrintable(window.notice()));
        return 1;
    }
    auto save = [&](const char* name) {
        QCoreApplication::processEvents();
        const QString path = prefix + QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png");
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "viewer_snapshot: cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        std::printf("wrote %s\n", qPrintable(path));
    };
    // The report at its segment table, from the outline.
    auto* outline = window.report()->outline();
    for (int i = 0; i < outline->count(); ++i)
        if (outline->item(i)->text().startsWith(QLatin1String("Part 5:"))) {
            outline->setCurrentRow(i);
            window.report()->goToLine(outline->item(i)->data(Qt::UserRole).toInt());
        }
    save("report");
    window.tabs()->setCurrentIndex(viewer::ViewerWindow::SegmentsTab);
    save("segments");
    // The first flagged segment, moved to its best shift with the keys.
    const viewer::Results& r = *window.results();
    for (size_t i = 0; i < r.series.size(); ++i) {
        const auto& segments = r.series[i].segments;
        const auto flagged = std::find_if(segments.begin(), segments.end(),
                                          [](const viewer::Segment& s) { return s.flagged(); });
        if (flagged == segments.end())
            continue;
        window.showSeries(static_cast<int>(i), static_cast<int>(flagged - segments.begin()));
        for (int k = 0; k < std::abs(flagged->bestShift); ++k)
            QTest::keyClick(window.series(), flagged->bestShift > 0 ? Qt::Key_Right : Qt::Key_Left);
        break;
    }
    window.tabs()->setCurrentIndex(viewer::ViewerWindow::SeriesTab);
    save("series");
    if (window.tabs()->isTabEnabled(viewer::ViewerWindow::UndatedTab)) {
        window.tabs()->setCurrentIndex(viewer::ViewerWindow::UndatedTab);
        save("undated");
    }
    window.tabs()->setCurrentIndex(viewer::ViewerWindow::SpansTab);
    save("spans");
    return 0;
}
