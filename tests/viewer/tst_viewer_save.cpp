// Saving the corrected set loses nothing: a write that fails at any step
// changes no file and leaves the edits unsaved; a file changed on disk since
// the view read it is never saved over; the edit log is appended to, never
// replaced, and a `.log` that is not ours is kept.
#include "EditPanel.h"
#include "GraphExport.h"
#include "QtTestMain.h"
#include "RealRun.h"
#include "SeriesEdits.h"
#include "SeriesSave.h"
#include "ViewerWindow.h"
#include "file_write.h"
#include "readers.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace viewer;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> folder(const QString& dir) {
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        out.insert(name, readAll(QDir(dir).filePath(name)));
    return out;
}

EditSource sourceOf(const QString& path) {
    QString why;
    std::optional<EditSource> read = readEditSource(path, &why);
    if (!read)
        qFatal("%s", qPrintable(why));
    return *read;
}

quendal::SeriesSet setOf(const EditSource& from) {
    const quendal::FileInspection seen = quendal::inspectText(from.text, "");
    return quendal::parseSeries(from.text, "", seen.format);
}

// co021 (0.01 mm, CR LF) copied into `dir` as dated.rwl.
QString copyCo021(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("dated.rwl"));
    QFile::copy(QStringLiteral(QUENDAL_DATA_DIR "/co021.rwl"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Makes the writes of files whose names end with `ending` fail at `step` with
// ENOSPC, as on a full disk, while it lives.
class FullDisk {
public:
    FullDisk(const QString& ending, quendal::WriteStep step) {
        const std::string tail = ending.toStdString();
        quendal::setWriteFaultForTests(
            [tail, step](const std::string& path, quendal::WriteStep at) {
                return path.ends_with(tail) && at == step ? ENOSPC : 0;
            });
    }
    ~FullDisk() { quendal::setWriteFaultForTests({}); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

const char* const kSeries = "641114";
const char* const kOtherSeries = "641121";

} // namespace

Q_DECLARE_METATYPE(quendal::WriteStep)

class TestViewerSave : public QObject {
    Q_OBJECT
private slots:
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void changedOnDiskIsNeverSavedOver_data();
    void changedOnDiskIsNeverSavedOver();
    void editLogIsAppendedToNeverReplaced();
    void aLogThatIsNotOursIsKept();
    void panelKeepsEditsUnsavedAndOffersAnotherName();
    void everyOtherOutputOnAFullDisk_data();
    void everyOtherOutputOnAFullDisk();
};

void TestViewerSave::failedWriteChangesNothing_data() {
    QTest::addColumn<QString>("target");   // "dated.rwl": over the file read
    QTest::addColumn<bool>("savedBefore"); // the target saved once already (a log there)
    QTest::addColumn<QString>("failing");  // the ending of the file whose write fails
    QTest::addColumn<quendal::WriteStep>("step");
    using S = quendal::WriteStep;
    const QString over = QStringLiteral("dated.rwl"), fresh = QStringLiteral("fixed.rwl");
    QTest::newRow("over the file read: its data") << over << false << over << S::Data;
    QTest::newRow("over the file read: its sync") << over << false << over << S::Sync;
    QTest::newRow("over the file read: its close") << over << false << over << S::Close;
    QTest::newRow("over the file read: its rename") << over << false << over << S::Rename;
    QTest::newRow("over the file read: the backup's data")
        << over << false << QStringLiteral(".bak") << S::Data;
    QTest::newRow("over the file read: the log's data")
        << over << false << QStringLiteral(".log") << S::Data;
    QTest::newRow("over the file read: the log's rename, after the file's")
        << over << false << QStringLiteral(".log") << S::Rename;
    QTest::newRow("a new name: its data") << fresh << false << fresh << S::Data;
    QTest::newRow("a new name: the log's close")
        << fresh << false << QStringLiteral(".log") << S::Close;
    QTest::newRow("a new name: the log's rename, after the file's")
        << fresh << false << QStringLiteral(".log") << S::Rename;
    QTest::newRow("saved before: the log appended to, its data")
        << fresh << true << QStringLiteral(".log") << S::Data;
    QTest::newRow("saved before: the log appended to, its rename")
        << fresh << true << QStringLiteral(".log") << S::Rename;
}

// Whatever write fails, the error gives the system's reason, every file of
// the folder is as it was (the file read, an earlier save and its log), and no
// temporary file or backup is left.
void TestViewerSave::failedWriteChangesNothing() {
    QFETCH(QString, target);
    QFETCH(bool, savedBefore);
    QFETCH(QString, failing);
    QFETCH(quendal::WriteStep, step);
    QTemporaryDir dir;
    copyCo021(dir);
    EditSource from = sourceOf(dir.filePath(QStringLiteral("dated.rwl")));
    const quendal::SeriesSet set = setOf(from);
    EditHistory h(set, EditHistory::resolutionOf(set));
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, kSeries, 1500}, 0.5, 1'800'000'000).empty());
    const QString path = dir.filePath(target);
    if (savedBefore) {
        QCOMPARE(saveEditedSet(path, from, h).error, QString());
        QVERIFY(h.apply({SeriesEdit::Kind::Absent, kSeries, 1600}, 0.5, 1'800'000'100).empty());
    }
    const QMap<QString, QByteArray> before = folder(dir.path());

    SaveOutcome out;
    {
        FullDisk full(failing, step);
        out = saveEditedSet(path, from, h);
    }
    QVERIFY2(out.error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(out.error));
    QVERIFY(!out.error.contains(QLatin1String("Unknown error")));
    QVERIFY(out.writeFailed && !out.changedOnDisk);
    QVERIFY(out.backup.isEmpty());
    const QMap<QString, QByteArray> after = folder(dir.path());
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));

    // With room again, the same save goes through.
    const SaveOutcome again = saveEditedSet(path, from, h);
    QCOMPARE(again.error, QString());
    QVERIFY(readAll(path).contains("# Edited in the crossdating view"));
}

void TestViewerSave::changedOnDiskIsNeverSavedOver_data() {
    QTest::addColumn<QByteArray>("from"); // a line of the file read ...
    QTest::addColumn<QByteArray>("to");   // ... as another program left it
    QTest::addColumn<bool>("touched");    // only its time changed
    QTest::newRow("a value of the series edited")
        << QByteArray("641114  1270   148") << QByteArray("641114  1270   555") << false;
    QTest::newRow("a value of a series not edited")
        << QByteArray("641121  1590     0    29") << QByteArray("641121  1590     0    30")
        << false;
    QTest::newRow("a series taken out") << QByteArray("641121") << QByteArray("641199") << false;
    QTest::newRow("the same bytes written again later") << QByteArray() << QByteArray() << true;
    QTest::newRow("the file gone") << QByteArray("gone") << QByteArray() << false;
}

// Another program changed the file after the view read it: saving over it is
// refused with the reason, the other program's file stays as it left it, and
// saving under another name gives the edits made to the file as read.
void TestViewerSave::changedOnDiskIsNeverSavedOver() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, touched);
    QTemporaryDir dir;
    const QString path = copyCo021(dir);
    EditSource read = sourceOf(path);
    const quendal::SeriesSet set = setOf(read);
    EditHistory h(set, EditHistory::resolutionOf(set));
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, kSeries, 1500}, 0.5, 1'800'000'000).empty());

    QByteArray theirs = readAll(path);
    if (from == "gone") {
        QVERIFY(QFile::remove(path));
    } else {
        if (!from.isEmpty()) {
            QVERIFY(theirs.contains(from));
            theirs.replace(from, to);
        }
        QVERIFY(writeAll(path, theirs));
        if (touched) { // an older time, so that it differs from the one read at any clock step
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                  QFileDevice::FileModificationTime));
        }
    }
    const QMap<QString, QByteArray> before = folder(dir.path());
    const SaveOutcome out = saveEditedSet(path, read, h);
    QCOMPARE(out.error, QStringLiteral("Not saved: dated.rwl was changed on disk since it was "
                                       "read. Save the edits under another name."));
    QVERIFY(out.changedOnDisk);
    QCOMPARE(folder(dir.path()), before);

    // Under another name: the file as read with the edit, the other program's file kept.
    const QString other = dir.filePath(QStringLiteral("fixed.rwl"));
    const SaveOutcome elsewhere = saveEditedSet(other, read, h);
    QCOMPARE(elsewhere.error, QString());
    QCOMPARE(folder(dir.path()).value(QStringLiteral("dated.rwl")),
             before.value(QStringLiteral("dated.rwl")));
    const std::string saved = quendal::loadFile(QFile::encodeName(other).toStdString());
    const quendal::SeriesSet back =
        quendal::parseSeries(saved, "", quendal::inspectText(saved, "").format);
    QCOMPARE(back.series.size(), h.current().series.size());
    for (size_t k = 0; k < back.series.size(); ++k) {
        QCOMPARE(back.series[k].id, h.current().series[k].id);
        QVERIFY(back.series[k].values == h.current().series[k].values);
    }
}

// Each save adds a dated block naming the backup it made; a second view of the
// saved file adds its own block under the first; the same edits saved again
// are not listed again, nor noted twice in the file.
void TestViewerSave::editLogIsAppendedToNeverReplaced() {
    QTemporaryDir dir;
    const QString path = copyCo021(dir);
    const QString log = path + QStringLiteral(".log");
    EditSource first = sourceOf(path);
    quendal::SeriesSet set = setOf(first);
    EditHistory h(set, EditHistory::resolutionOf(set));
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, kSeries, 1500}, 0.5, 1'800'000'000).empty());
    SaveOutcome one = saveEditedSet(path, first, h);
    QCOMPARE(one.error, QString());
    QCOMPARE(one.log, log);
    const QByteArray afterOne = readAll(log);
    QVERIFY(afterOne.startsWith(kEditLogHeading));
    QVERIFY(afterOne.contains("; the file it replaced is kept as dated.rwl.bak\n"));
    QCOMPARE(afterOne.count("\tmark the ring of 1500 absent"), 1);

    // The same edits saved again: a block naming the new backup, no edit listed twice.
    SaveOutcome again = saveEditedSet(path, first, h);
    QCOMPARE(again.error, QString());
    const QByteArray afterAgain = readAll(log);
    QVERIFY(afterAgain.startsWith(afterOne));
    QVERIFY(afterAgain.contains("; the file it replaced is kept as dated.rwl.bak.1; its edits are "
                                "listed above\n"));
    QCOMPARE(afterAgain.count("\tmark the ring of 1500 absent"), 1);
    QCOMPARE(readAll(path).count("# Edited in the crossdating view"), 1);

    // The view closed and opened again on the saved file: another edit, appended.
    EditSource second = sourceOf(path);
    set = setOf(second);
    EditHistory h2(set, EditHistory::resolutionOf(set));
    QVERIFY(h2.apply({SeriesEdit::Kind::Absent, kOtherSeries, 1600}, 0.5, 1'800'000'500).empty());
    QCOMPARE(saveEditedSet(path, second, h2).error, QString());
    const QByteArray afterTwo = readAll(log);
    QVERIFY(afterTwo.startsWith(afterAgain));
    QCOMPARE(afterTwo.count(kEditLogHeading), 1);
    QCOMPARE(afterTwo.count("\n# Saved "), 3);
    QVERIFY(afterTwo.contains("kept as dated.rwl.bak.2\n641121\tmark the ring of 1600 absent"));
    // The second view's note under the first's: each view's edits noted once.
    QCOMPARE(readAll(path).count("# Edited in the crossdating view"), 2);
    QCOMPARE(readAll(path + QStringLiteral(".bak.2")).count("# Edited in the crossdating view"), 1);
}

// A `.log` beside the target that is not an edit log of this view (a user's
// notes) is kept byte for byte; ours goes to `.edits.log`, and the note in
// the saved file and the outcome say so.
void TestViewerSave::aLogThatIsNotOursIsKept() {
    QTemporaryDir dir;
    const QString path = copyCo021(dir);
    const QString theirs = path + QStringLiteral(".log");
    const QByteArray notes = "My notes on this site: cores taken 1998.\n";
    QVERIFY(writeAll(theirs, notes));
    QVERIFY(writeAll(path + QStringLiteral(".edits.log"), "also mine\n"));
    EditSource from = sourceOf(path);
    const quendal::SeriesSet set = setOf(from);
    EditHistory h(set, EditHistory::resolutionOf(set));
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, kSeries, 1500}, 0.5, 1'800'000'000).empty());
    const SaveOutcome out = saveEditedSet(path, from, h);
    QCOMPARE(out.error, QString());
    QCOMPARE(out.foreignLog, theirs);
    QCOMPARE(out.log, path + QStringLiteral(".edits-2.log"));
    QCOMPARE(readAll(theirs), notes);
    QCOMPARE(readAll(path + QStringLiteral(".edits.log")), QByteArray("also mine\n"));
    QVERIFY(readAll(out.log).startsWith(kEditLogHeading));
    QVERIFY(readAll(path).contains("listed in dated.rwl.edits-2.log"));
}

// In the window: a save that fails leaves the edits unsaved (closing still
// asks), says why, and offers another name; a file changed on disk is never
// saved over and the edits go to the name chosen instead.
void TestViewerSave::panelKeepsEditsUnsavedAndOffersAnotherName() {
    QTemporaryDir dir;
    QString error;
    const QString report = viewer_test::runQuendal(viewer_test::kCo021, dir.path(), &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    const QString dated = dir.filePath(QStringLiteral("dated.rwl"));
    auto* w = new ViewerWindow;
    QVERIFY(w->load(report));
    w->show();
    EditPanel* panel = w->findChild<EditPanel*>(QStringLiteral("edits"));
    QVERIFY(panel);
    w->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(ViewerWindow::SeriesTab);
    QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
    QCOMPARE(panel->edit({SeriesEdit::Kind::Absent, kSeries, 1500}), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
    QVERIFY(panel->unsaved());
    const QByteArray datedBytes = readAll(dated);

    // A full disk: the reason said, the edits still unsaved, closing still asks.
    {
        FullDisk full(QStringLiteral("dated.rwl"), quendal::WriteStep::Data);
        const QString why = panel->saveAs(dated);
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(why));
    }
    QVERIFY(panel->unsaved());
    QVERIFY(panel->status().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    QCOMPARE(readAll(dated), datedBytes);
    // Through the dialog: the reason said, another name offered (declined here).
    QStringList offers;
    panel->askSavePath = [&](QWidget*, const QString&) { return dated; };
    panel->askSaveElsewhere = [&](QWidget*, const QString& text) {
        offers << text;
        return false;
    };
    {
        FullDisk full(QStringLiteral(".log"), quendal::WriteStep::Close);
        panel->askSave();
    }
    QCOMPARE(offers.size(), 1);
    QVERIFY2(offers.front().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(offers.front()));
    QVERIFY(panel->unsaved());
    QCOMPARE(readAll(dated), datedBytes);
    QStringList asked;
    panel->askUnsaved = [&](QWidget*, const QString& text) {
        asked << text;
        return EditPanel::Unsaved::Cancel;
    };
    QVERIFY(!w->close());
    QCOMPARE(asked.size(), 1);

    // Changed on disk: refused, the question offers another name, saved there.
    QByteArray theirs = datedBytes;
    theirs.replace("641114  1270   148", "641114  1270   555");
    QVERIFY(writeAll(dated, theirs));
    const QString other = dir.filePath(QStringLiteral("other.rwl"));
    QStringList paths{dated, other};
    panel->askSavePath = [&](QWidget*, const QString&) { return paths.takeFirst(); };
    QStringList questions;
    panel->askSaveElsewhere = [&](QWidget*, const QString& text) {
        questions << text;
        return true;
    };
    panel->askSave();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.front().startsWith(
                 QLatin1String("dated.rwl was changed on disk since it was read")),
             qPrintable(questions.front()));
    QVERIFY(paths.isEmpty());
    QCOMPARE(readAll(dated), theirs);
    QVERIFY(QFileInfo(other).isFile());
    QVERIFY(!panel->unsaved());
    panel->askUnsaved = [](QWidget*, const QString&) { return EditPanel::Unsaved::Discard; };
    delete w;
}

void TestViewerSave::everyOtherOutputOnAFullDisk_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("the report saved as a copy") << QStringLiteral("copy.out");
    QTest::newRow("its results file beside it") << QStringLiteral("copy.json");
    QTest::newRow("the report as PDF") << QStringLiteral("report.pdf");
    QTest::newRow("a graph as PNG") << QStringLiteral("graph.png");
    QTest::newRow("a graph as SVG") << QStringLiteral("graph.svg");
    QTest::newRow("a graph as PDF") << QStringLiteral("graph.pdf");
}

// The view's other outputs on a full disk: the system's reason, the file of
// that name (and the report copy's partner) as it was, no temporary file.
void TestViewerSave::everyOtherOutputOnAFullDisk() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    for (const QString& f : {QStringLiteral("small.out"), QStringLiteral("small.json")})
        QVERIFY(QFile::copy(QStringLiteral(VIEWER_TEST_DATA "/") + f, dir.filePath(f)));
    const QString path = dir.filePath(name);
    QVERIFY(writeAll(path, "mine\n"));
    if (name == QLatin1String("copy.json")) // an earlier copy's, which the copy may replace
        QVERIFY(writeAll(dir.filePath(QStringLiteral("copy.out")), "an earlier copy\n"));
    const QMap<QString, QByteArray> before = folder(dir.path());
    ViewerWindow w;
    QVERIFY(w.load(dir.filePath(QStringLiteral("small.out"))));
    QTRY_VERIFY_WITH_TIMEOUT(!w.loading(), 20000);
    QString why;
    {
        FullDisk full(name, quendal::WriteStep::Data);
        if (name.startsWith(QLatin1String("copy")))
            why = w.saveReportAs(dir.filePath(QStringLiteral("copy.out")), true);
        else if (name == QLatin1String("report.pdf"))
            why = w.exportReportPdf(path);
        else
            why = exportGraph(path, QSize(200, 100), QStringLiteral("graph"),
                              [](QPainter& p, const QRectF& area) { p.drawRect(area); });
    }
    QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))), qPrintable(why));
    QCOMPARE(folder(dir.path()), before);
}

QR_TEST_MAIN(TestViewerSave)
#include "tst_viewer_save.moc"
