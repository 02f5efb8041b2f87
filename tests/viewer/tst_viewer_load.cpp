// A report loads behind its window: the text shown is the file's, a close
// cancels the load with nothing delivered after it, and the memory of a
// closed viewer goes back.
#include "QtTestMain.h"
#include "ReportView.h"
#include "ViewerWindow.h"

#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace viewer;

namespace {

// A report of about `megabytes` MB: the fixture's report, then rows of a
// series table over and over, with letters beyond ASCII so that some fall
// across the reader's pieces.
QString bigReport(const QTemporaryDir& dir, int megabytes) {
    QFile model(QStringLiteral(VIEWER_TEST_DATA "/small.out"));
    if (!model.open(QIODevice::ReadOnly))
        return {};
    const QString path = dir.filePath(QStringLiteral("big.out"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(model.readAll());
    const QByteArray row = "   Åbo-1  1701 1750   0.412  A  Öland ça ✓ 𝄞\n";
    const qint64 size = static_cast<qint64>(megabytes) * 1024 * 1024;
    for (int n = 0; out.size() < size; ++n)
        out.write(QByteArray::number(n) + row);
    return path;
}

QPlainTextEdit* textOf(const ViewerWindow& w) {
    return w.findChild<ReportView*>(QStringLiteral("report"))->editor();
}

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

} // namespace

class TestViewerLoad : public QObject {
    Q_OBJECT
private slots:
    void textShownIsTheFile();
    void closeCancelsTheLoad();
    void memoryGoesBackWhenTheViewerCloses();
};

void TestViewerLoad::textShownIsTheFile() {
    // Over one piece of the reader, and over many of what is shown per turn.
    QTemporaryDir dir;
    const QString path = bigReport(dir, 6);
    QVERIFY(!path.isEmpty());
    ViewerWindow w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    QSignalSpy finished(&w, &ViewerWindow::loadFinished);
    w.startLoad(path);
    QVERIFY(w.loading());
    // Nothing half read is saved or exported.
    QVERIFY(w.saveReportAs(dir.filePath("early.out")).contains(QStringLiteral("still loading")));
    QVERIFY(w.exportReportPdf(dir.filePath("early.pdf")).contains(QStringLiteral("still loading")));
    QVERIFY(!QFile::exists(dir.filePath("early.out")) && !QFile::exists(dir.filePath("early.pdf")));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!w.loading());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(file.readAll());
    const QString shown = textOf(w)->toPlainText();
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
    QCOMPARE(w.findChild<ReportView*>(QStringLiteral("report"))->outline()->count(), 3);
    // No results file beside it: the report shows, and the bar says why.
    QVERIFY(!w.hasResults());
    QVERIFY(w.notice().contains(QStringLiteral("no results file")));
}

void TestViewerLoad::closeCancelsTheLoad() {
    QTemporaryDir dir;
    const QString path = bigReport(dir, 24);
    QVERIFY(!path.isEmpty());
    // One window kept after its close (so a late delivery would show in it),
    // one deleted by its close (a late delivery would reach freed memory).
    ViewerWindow kept;
    kept.setAttribute(Qt::WA_DeleteOnClose, false);
    QPointer<ViewerWindow> deleted = ViewerWindow::openReport(path);
    kept.show();
    QSignalSpy finished(&kept, &ViewerWindow::loadFinished);
    kept.startLoad(path);
    QTRY_VERIFY_WITH_TIMEOUT(!textOf(kept)->document()->isEmpty(), 20000); // the first page
    QTRY_VERIFY_WITH_TIMEOUT(!textOf(*deleted)->document()->isEmpty(), 20000);
    QVERIFY(kept.loading() && deleted->loading());
    QVERIFY(kept.close());
    QVERIFY(deleted->close());
    QVERIFY(!kept.loading());
    QTRY_VERIFY(deleted.isNull());
    const int blocks = textOf(kept)->blockCount();
    // The workers see the cancel at their next piece and end.
    QTRY_VERIFY_WITH_TIMEOUT(!ViewerWindow::loadsRunning(), 20000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(textOf(kept)->blockCount(), blocks);
    QVERIFY(!kept.hasResults());
    QVERIFY(!kept.findChild<QWidget*>(QStringLiteral("loadProgress"))->isVisible());
}

void TestViewerLoad::memoryGoesBackWhenTheViewerCloses() {
#ifndef Q_OS_LINUX
    QSKIP("reads the resident size from /proc");
#else
    QTemporaryDir dir;
    const QString path = bigReport(dir, 16);
    QVERIFY(!path.isEmpty());
    const auto settle = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    };
    settle();
    const qint64 before = residentBytes();
    QPointer<ViewerWindow> w = ViewerWindow::openReport(path);
    QSignalSpy finished(w.data(), &ViewerWindow::loadFinished);
    QVERIFY(finished.wait(60000));
    const qint64 open = residentBytes();
    QVERIFY(w->close());
    QTRY_VERIFY(w.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!ViewerWindow::loadsRunning(), 20000);
    settle();
    const qint64 after = residentBytes();
    qInfo("resident: %lld MB before, %lld MB open, %lld MB after the close", before >> 20,
          open >> 20, after >> 20);
    // A 16 MB report takes far more than its size shown; most of it goes (what
    // the window's thread allocated meanwhile keeps some pages in use: 10 to
    // 25% was seen kept, against all of it when the document stayed).
    QVERIFY2(open - before > 32ll << 20, "the report took less memory than it must");
    QVERIFY2(after - before < (open - before) * 2 / 5, qPrintable(QStringLiteral("kept %1 of %2 MB")
                                                                      .arg((after - before) >> 20)
                                                                      .arg((open - before) >> 20)));
#endif
}

QR_TEST_MAIN(TestViewerLoad)
#include "tst_viewer_load.moc"
