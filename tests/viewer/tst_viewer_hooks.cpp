// The desktop services open a report in the crossdating view, owned by the
// window that asks, and the view goes when that window closes.
#include "ViewerWindow.h"
#include "WindowServices.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestViewerHooks : public QObject {
    Q_OBJECT
private slots:
    void reportOpensInTheViewAndClosesWithItsWindow();
};

void TestViewerHooks::reportOpensInTheViewAndClosesWithItsWindow() {
    QTemporaryDir dir;
    const QString report = dir.filePath("small.out");
    QVERIFY(QFile::copy(VIEWER_TEST_DATA "/small.out", report));
    QVERIFY(QFile::copy(VIEWER_TEST_DATA "/small.json", dir.filePath("small.json")));
    QWidget mainWindow;
    mainWindow.show();
    TDesktopServices services;
    services.ViewReport(&mainWindow, report);
    QCOMPARE(viewer::ViewerWindow::openWindows().size(), 1);
    QPointer<viewer::ViewerWindow> view = viewer::ViewerWindow::openWindows().front();
    QCOMPARE(view->reportPath(), report);
    QTRY_VERIFY(view->hasResults()); // it loads behind its window
    QVERIFY(view->isVisible() && view->isWindow());
    mainWindow.close();
    QTRY_VERIFY(view.isNull());
}

QTEST_MAIN(TestViewerHooks)
#include "tst_viewer_hooks.moc"
