// Shows the real main window and takes pictures of it as the screen shows it,
// at the screen's own resolution: first as it starts, then, when asked, after a
// whole Quendal run with the bundled program and its samples, once the report
// is on the screen. Used by tools/screenshot-window under a virtual X server.
// Usage: window_snapshot START.png [RUN.png]
#include "Application.h"
#include "F_QuendalRemote.h"

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// Serves events until `done` holds or `ms` milliseconds pass; false on time-out.
template <class Done> bool ServeUntil(Done done, int ms) {
    QTimer tick;
    tick.start(50);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(ms);
    while (!done() && giveUp.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

bool SavePicture(TF_Quendal& window, const char* name) {
    QCoreApplication::processEvents();
    const QRect frame = window.frameGeometry();
    const QPixmap picture =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!picture.save(QString::fromLocal8Bit(name))) {
        std::fprintf(stderr, "window_snapshot: cannot write %s\n", name);
        return false;
    }
    std::printf("%s: %dx%d device pixels at scale %g, window at %d,%d\n", name, picture.width(),
                picture.height(), window.devicePixelRatioF(), frame.x(), frame.y());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: window_snapshot START.png [RUN.png]\n");
        return 2;
    }
    TApplication app(argc, argv);
    QTemporaryDir output;
    TF_Quendal window;
    window.show();
    if (!ServeUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                    10000)) {
        std::fprintf(stderr, "window_snapshot: the window was never shown\n");
        return 1;
    }
    window.M_Screen->RefreshNow();
    if (!SavePicture(window, argv[1]))
        return 1;
    if (argc == 2)
        return 0;
    window.E_Outfile->setText(output.filePath(window.E_JobName->text() + "qnd.out"));
    window.CB_OpenOutFile->setChecked(false); // no viewer under the virtual server
    window.B_Go->click();
    if (!ServeUntil([&] { return !window.Console.Running() && window.B_Go->isEnabled(); }, 60000)) {
        std::fprintf(stderr, "window_snapshot: the run did not end\n");
        return 1;
    }
    window.M_Screen->RefreshNow();
    if (!SavePicture(window, argv[2]))
        return 1;
    std::printf("status line: %s\n", qPrintable(window.SBar->text()));
    return 0;
}
