// A report loads behind its window: the text shown is the file's, a close
// cancels the load with nothing delivered after it, and the memory of a
// closed viewer goes back.
#include "QtTestMain.h"
#include "ReportView.h"
#include "ViewerWindow.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBlock>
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
    void pagesOfALargeReport();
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
    const QString shown = w.findChild<ReportView*>(QStringLiteral("report"))->text();
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(shown == expected);
    // The editor lays out the first page of it.
    QVERIFY(textOf(w)->blockCount() <= ReportView::kPageLines);
    QVERIFY(expected.startsWith(textOf(w)->toPlainText()));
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
// A report of many pages: the editor holds one page around where the reader is;
// jumps, find, the scroll bar and copy go over the whole text.
void TestViewerLoad::pagesOfALargeReport() {
    QString text;
    const int lines = 8 * ReportView::kPageLines;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("line %1 of the report\n").arg(i, 6, 10, QLatin1Char('0'));
    ReportView view;
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setText(text);
    QCOMPARE(view.lineCount(), lines + 1); // and the empty line after the last newline
    QCOMPARE(view.editor()->blockCount(), ReportView::kPageLines);
    auto* scroll = view.findChild<QScrollBar*>(QStringLiteral("reportScroll"));
    QVERIFY(scroll && scroll->isVisible());
    QVERIFY(scroll->maximum() > lines - 100);
    const auto lineAtCursor = [&] { return view.editor()->textCursor().block().text(); };

    // A jump near the end lays out the page there.
    view.goToLine(lines - 10);
    QCOMPARE(view.currentLine(), lines - 10);
    QCOMPARE(view.topLine(), lines - 10 < scroll->maximum() ? lines - 10 : scroll->maximum());
    QCOMPARE(lineAtCursor(),
             QStringLiteral("line %1 of the report").arg(lines - 10, 6, 10, QLatin1Char('0')));
    QCOMPARE(scroll->value(), view.topLine());
    // Find goes over the whole text, and round its end.
    view.setFindText(QStringLiteral("LINE 000007 "));
    QVERIFY(view.findNext());
    QCOMPARE(view.currentLine(), 7);
    QCOMPARE(view.editor()->textCursor().selectedText(), QStringLiteral("line 000007 "));
    view.setFindText(QStringLiteral("line 0%1").arg(lines - 3));
    QVERIFY(view.findNext(true)); // backwards, round the top to the end
    QCOMPARE(view.currentLine(), lines - 3);
    QVERIFY(view.pageFirstLine() > lines - ReportView::kPageLines - 1);
    // The scroll bar moves the view anywhere; scrolling near the page's edge
    // moves the page on.
    scroll->setValue(lines / 2);
    QCOMPARE(view.topLine(), lines / 2);
    const int first = view.pageFirstLine();
    QVERIFY(first <= lines / 2 && lines / 2 < first + ReportView::kPageLines);
    view.editor()->verticalScrollBar()->setValue(ReportView::kPageLines - 50);
    QTRY_VERIFY(view.pageFirstLine() > first);
    QCOMPARE(view.topLine(), first + ReportView::kPageLines - 50);
    QCOMPARE(scroll->value(), view.topLine());

    // Copy over pages: from a line to the end of the text, and all of it.
    view.goToLine(100);
    QTest::keyClick(view.editor(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(view.currentLine(), lines);
    QTest::keyClick(view.editor(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             text.mid(text.indexOf(QStringLiteral("line 000100"))));
    view.selectAll();
    view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

#include "tst_viewer_load.moc"
