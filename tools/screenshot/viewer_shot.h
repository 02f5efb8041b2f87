// What the viewer's picture tools share: the window opened on a report at the
// size every picture is taken, and one way to save and name a picture.
#pragma once

#include "ViewerWindow.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace shot {

// Opens `window` on REPORT at 1200 x 780 and waits until it is shown; false,
// said on stderr under the tool's name, when it is not shown with its graphs.
inline bool openViewer(viewer::ViewerWindow& window, const char* report, const char* tool) {
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.load(QString::fromLocal8Bit(report));
    window.resize(1200, 780);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "%s: the window was not shown\n", tool);
        return false;
    }
    if (!window.hasResults()) {
        std::fprintf(stderr, "%s: %s\n", tool, qPrintable(window.notice()));
        return false;
    }
    return true;
}

// Saves what `widget` shows as PREFIX-NAME.png; a picture that cannot be
// written ends the tool, so a script never takes an old picture for a new one.
inline void save(QWidget& widget, const QString& prefix, const char* name, const char* tool) {
    QCoreApplication::processEvents();
    const QString path = prefix + QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png");
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, qPrintable(path));
        std::exit(1);
    }
    std::printf("wrote %s\n", qPrintable(path));
}

} // namespace shot
