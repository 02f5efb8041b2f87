// Pictures of the crossdating view's workbench: a dating error located, the
// proposed edit applied, and the segment tiles re-checked. Used by
// tools/screenshot-viewer-edits under a virtual X server.
// Usage: viewer_edit_snapshot --make-error SOURCE.rwl ID YEAR OUT.rwl
//          (writes SOURCE with the ring of YEAR of series ID left out)
//        viewer_edit_snapshot --make-shift SOURCE.rwl ID YEARS OUT.rwl
//          (writes SOURCE with the whole of series ID stated YEARS later)
//        viewer_edit_snapshot REPORT ID OUT_PREFIX
//          (OUT_PREFIX-tiles-before.png, -located.png, -applied.png, -tiles-after.png)
#include "EditPanel.h"
#include "GraphViews.h"
#include "SeriesSave.h"
#include "ViewerWindow.h"
#include "viewer_shot.h"
#include "readers.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

// Writes a copy of the file with one error made in it, for the --make-error and --make-shift
// modes; returns 1 and prints a reason when the edit, the rewrite or the write fails.
int makeError(char** argv) {
    try {
        const std::string text = quendal::loadFile(argv[2]);
        const quendal::FileInspection seen = quendal::inspectText(text, argv[2]);
        viewer::EditHistory h(quendal::parseSeries(text, argv[2], seen.format));
        // By default the edit removes the ring of the year in argv[4] from series argv[3].
        viewer::SeriesEdit e{viewer::SeriesEdit::Kind::Delete, argv[3], std::atoi(argv[4])};
        if (QByteArray(argv[1]) == "--make-shift") {
            // In shift mode the number in argv[4] is the shift in years instead of a year.
            e = {viewer::SeriesEdit::Kind::Shift, argv[3]};
            e.shift = std::atoi(argv[4]);
        }
        const std::string why = h.apply(e);
        std::string error;
        // decadalText runs only if apply gave no reason, so an empty result marks a failure of
        // either step.
        const std::string out =
            why.empty() ? viewer::decadalText(text, h, "# a dating error made", &error) : "";
        QFile f(QString::fromLocal8Bit(argv[5]));
        // A short write counts as a failure, so a partial file is reported.
        if (out.empty() || !f.open(QIODevice::WriteOnly) ||
            f.write(out.data(), static_cast<qint64>(out.size())) !=
                static_cast<qint64>(out.size())) {
            std::fprintf(stderr, "viewer_edit_snapshot: %s%s\n", why.c_str(), error.c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "viewer_edit_snapshot: %s\n", e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Both make modes are handled before the QApplication is built, so they need no display.
    if (argc == 6 &&
        (QByteArray(argv[1]) == "--make-error" || QByteArray(argv[1]) == "--make-shift"))
        return makeError(argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: viewer_edit_snapshot REPORT ID OUT_PREFIX\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString id = QString::fromLocal8Bit(argv[2]);
    const QString prefix = QString::fromLocal8Bit(argv[3]);
    viewer::ViewerWindow window;
    if (!shot::openViewer(window, argv[1], "viewer_edit_snapshot"))
        return 1;
    auto* panel = window.findChild<viewer::EditPanel*>(QStringLiteral("edits"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    tabs->setCurrentIndex(viewer::ViewerWindow::SeriesTab);
    // Waits up to 60 seconds for the panel to hold an analysis and be idle; on timeout the window
    // notice and panel status tell why.
    if (!QTest::qWaitFor([&] { return panel->analysis() && !panel->busy(); }, 60000)) {
        std::fprintf(stderr, "viewer_edit_snapshot: %s %s\n", qPrintable(window.notice()),
                     qPrintable(panel->status()));
        return 1;
    }
    auto save = [&](const char* name) { shot::save(window, prefix, name, "viewer_edit_snapshot"); };
    const viewer::SeriesEntry* s = window.results()->find(id, true);
    if (s == nullptr) {
        std::fprintf(stderr, "viewer_edit_snapshot: no dated series %s\n", qPrintable(id));
        return 1;
    }
    // showSeries takes an index, so the entry's position comes from its pointer's distance into
    // the results' series vector.
    const int index = static_cast<int>(s - window.results()->series.data());
    tabs->setCurrentIndex(viewer::ViewerWindow::SegmentsTab);
    save("tiles-before");
    window.showSeries(index);
    tabs->setCurrentIndex(viewer::ViewerWindow::SeriesTab);
    save("located");
    // The spy exists before applyProposal, so a recheck signalled during the call is not missed.
    QSignalSpy rechecked(panel, &viewer::EditPanel::rechecked);
    // Applies the panel's first proposal; a non-empty string means the edit was refused.
    const QString why = panel->applyProposal(0);
    if (!why.isEmpty() || !rechecked.wait(60000)) {
        std::fprintf(stderr, "viewer_edit_snapshot: %s\n", qPrintable(why));
        return 1;
    }
    // The series tab is saved after the recheck, then the segment tiles for comparison with
    // tiles-before.
    save("applied");
    tabs->setCurrentIndex(viewer::ViewerWindow::SegmentsTab);
    save("tiles-after");
    return 0;
}
