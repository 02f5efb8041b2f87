// Opens the crossdating view on a report and saves pictures of its felling
// dates, OUT_PREFIX-view.png, and of its time spans, OUT_PREFIX-spans.png.
// Used by tools/screenshot-viewer-felling under a virtual X server.
// Usage: viewer_felling_snapshot REPORT OUT_PREFIX
#include "FellingView.h"
#include "ViewerWindow.h"
#include "viewer_shot.h"

#include <QApplication>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: viewer_felling_snapshot REPORT OUT_PREFIX\n");
        return 2;
    }
    QApplication app(argc, argv);
    viewer::ViewerWindow window;
    if (!shot::openViewer(window, argv[1], "viewer_felling_snapshot"))
        return 1;
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabs"));
    auto* felling = window.findChild<viewer::FellingView*>(QStringLiteral("felling"));
    tabs->setCurrentIndex(viewer::ViewerWindow::FellingTab);
    if (felling->picture().rows.empty()) {
        std::fprintf(stderr, "viewer_felling_snapshot: no series tells its end\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(felling->summary()));
    shot::save(window, QString::fromLocal8Bit(argv[2]), "view", "viewer_felling_snapshot");
    // The time spans with the sapwood hatched at the ends of the bars.
    tabs->setCurrentIndex(viewer::ViewerWindow::SpansTab);
    shot::save(window, QString::fromLocal8Bit(argv[2]), "spans", "viewer_felling_snapshot");
    return 0;
}
