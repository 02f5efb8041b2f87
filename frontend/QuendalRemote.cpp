// The program entry: the application, its one window and the event loop.
// "--view REPORT" opens the crossdating view on a report instead of the window.
#include "Application.h"
#include "Display.h"
#include "F_QuendalRemote.h"
#include "ViewerWindow.h"

#include <QIcon>

#include <cstdio>

int main(int argc, char** argv) {
    // Qt aborts when its platform plugin cannot connect: say why first.
    const auto reason = MissingDisplayReason();
    if (reason) {
        std::fprintf(stderr,
                     "QuendalRemote: %s; start it on a desktop, or under a virtual X server "
                     "with: xvfb-run -a %s\n",
                     reason->c_str(), argc > 0 ? argv[0] : "QuendalRemote");
        return 2;
    }
    // Positions, sizes and fonts are in device-independent pixels (pixels at
    // 96 dpi): Qt scales the whole window to the screen's resolution.
    TApplication app(argc, argv);
    // Desktops match the window to its menu entry, and so to its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.kirvo.QuendalRemote"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.kirvo.QuendalRemote")));
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype view = arguments.indexOf(QStringLiteral("--view")); view > 0) {
        if (view + 1 >= arguments.size()) {
            std::fprintf(stderr, "QuendalRemote: --view needs the report file to show\n");
            return 2;
        }
        for (qsizetype i = view + 1; i < arguments.size(); ++i)
            viewer::ViewerWindow::openReport(arguments.at(i));
        return app.exec();
    }
    TF_Quendal window;
    window.show();
    return app.exec();
}
