// Opens the crossdating view on a report and saves a picture of the window on
// each of its tabs (and the end of a report of many pages): OUT_PREFIX-report.png, -segments.png,
// -series.png, -undated.png, -spans.png; with a LIBRARY folder also the undated series dated
// against it, OUT_PREFIX-library.png. Used by tools/screenshot-viewer under a virtual X server.
// Usage: viewer_snapshot REPORT OUT_PREFIX [LIBRARY]
#include "GraphViews.h"
#include "LibraryMatch.h"
#include "ReportView.h"
#include "ViewerWindow.h"
#include "viewer_shot.h"

#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: viewer_snapshot REPORT OUT_PREFIX [LIBRARY]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    viewer::ViewerWindow window;
    if (!shot::openViewer(window, argv[1], "viewer_snapshot"))
        return 1;
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    auto* report = window.findChild<viewer::ReportView*>(QStringLiteral("report"));
    auto* series = window.findChild<viewer::SeriesView*>(QStringLiteral("series"));
    auto save = [&](const char* name) { shot::save(window, prefix, name, "viewer_snapshot"); };
    // The report at its segment table, from the outline.
    auto* outline = report->outline();
    for (int i = 0; i < outline->count(); ++i)
        if (outline->item(i)->text().startsWith(QLatin1String("Part 5:"))) {
            outline->setCurrentRow(i);
            report->goToLine(outline->item(i)->data(Qt::UserRole).toInt());
        }
    save("report");
    // A report of many pages: its last lines, found from the top.
    if (report->lineCount() > viewer::ReportView::kPageLines) {
        report->goToLine(0);
        report->setFindText(report->text().trimmed().section(QLatin1Char('\n'), -1).trimmed());
        report->showFind();
        report->findNext(true);
        save("report-end");
    }
    tabs->setCurrentIndex(viewer::ViewerWindow::SegmentsTab);
    save("segments");
    // A segment that correlates better elsewhere, moved there with the keys;
    // else the first flagged one, at its stated dates.
    const viewer::Results& r = *window.results();
    std::optional<std::pair<int, int>> shown;
    for (const bool better : {true, false})
        for (size_t i = 0; i < r.series.size() && !shown; ++i)
            for (size_t k = 0; k < r.series[i].segments.size() && !shown; ++k) {
                const viewer::Segment& seg = r.series[i].segments[k];
                if (better ? seg.flag.contains(QLatin1Char('B')) : seg.flagged())
                    shown = std::pair<int, int>{static_cast<int>(i), static_cast<int>(k)};
            }
    if (shown) {
        window.showSeries(shown->first, shown->second);
        const viewer::Segment& seg = r.series[static_cast<size_t>(shown->first)]
                                         .segments[static_cast<size_t>(shown->second)];
        if (seg.flag.contains(QLatin1Char('B')))
            for (int k = 0; k < std::abs(seg.bestShift); ++k)
                QTest::keyClick(series, seg.bestShift > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
    tabs->setCurrentIndex(viewer::ViewerWindow::SeriesTab);
    save("series");
    if (tabs->isTabEnabled(viewer::ViewerWindow::UndatedTab)) {
        tabs->setCurrentIndex(viewer::ViewerWindow::UndatedTab);
        save("undated");
    }
    tabs->setCurrentIndex(viewer::ViewerWindow::SpansTab);
    save("spans");
    if (argc == 4 && tabs->isTabEnabled(viewer::ViewerWindow::UndatedTab)) {
        const QString library = QString::fromLocal8Bit(argv[3]);
        viewer::LibraryMatchDialog::setFolderChooser(
            [library](QWidget*, const QString&) { return library; });
        tabs->setCurrentIndex(viewer::ViewerWindow::UndatedTab);
        window.dateAgainstLibrary();
        viewer::LibraryMatchDialog* dialog = window.libraryMatch();
        if (dialog == nullptr) {
            std::fprintf(stderr, "viewer_snapshot: no library dialog\n");
            return 1;
        }
        QSignalSpy done(dialog, &viewer::LibraryMatchDialog::matchingFinished);
        if (dialog->isBusy() && !done.wait(60000)) {
            std::fprintf(stderr, "viewer_snapshot: the matching did not finish\n");
            return 1;
        }
        if (!QTest::qWaitForWindowExposed(dialog))
            return 1;
        shot::save(*dialog, prefix, "library", "viewer_snapshot");
    }
    return 0;
}
