// Shows the real main window, lets it do a whole Quendal run with the bundled
// program and its samples, and saves a picture of the window once the report
// is on the screen. Used by tools/screenshot-window under a virtual X server.
// Usage: window_snapshot OUT.png
#include "Application.h"
#include "F_QuendalRemote.h"

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_snapshot OUT.png\n");
        return 2;
    }
    TApplication app(argc, argv);
    QTemporaryDir output;
    TF_Quendal window;
    window.show();
    QCoreApplication::processEvents();
    window.E_Outfile->setText(output.filePath(window.E_JobName->text() + "qnd.out"));
    window.CB_OpenOutFile->setChecked(false); // no viewer under the virtual server
    window.B_Go->click();
    QTimer tick;
    tick.start(50);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(60000);
    while ((window.Console.Running() || !window.B_Go->isEnabled()) && giveUp.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!giveUp.isActive()) {
        std::fprintf(stderr, "window_snapshot: the run did not end\n");
        return 1;
    }
    window.M_Screen->RefreshNow();
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "window_snapshot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("status line: %s\n", qPrintable(window.SBar->text()));
    return 0;
}
