// Dating an undated series of a run against a library from the crossdating
// view: a library of real data bank files with the series' own site in it
// (without the series), the ranked table, the series over the chosen
// reference, and what the user is told when it cannot be done.
#include "RealRun.h"

#include "GraphViews.h"
#include "LibraryMatch.h"
#include "QtTestMain.h"
#include "ViewerWindow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace viewer;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::unique_ptr<ViewerWindow> openOn(const QString& report) {
    auto window = std::make_unique<ViewerWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->load(report);
    window->show();
    return window;
}

// The first year of series `id` in a decadal file of the data bank.
int firstYearIn(const QString& file, const QByteArray& id) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (line.startsWith(id + ' '))
            return line.mid(6, 6).trimmed().toInt();
    }
    return 0;
}

// Answers the folder dialog with `folder` for as long as it lives.
struct FolderAnswer {
    explicit FolderAnswer(const QString& folder) {
        LibraryMatchDialog::setFolderChooser([folder](QWidget*, const QString&) { return folder; });
    }
    ~FolderAnswer() { LibraryMatchDialog::setFolderChooser({}); }
};

// Runs the window's action and waits for the dialog's answer.
LibraryMatchDialog* dateAgainst(ViewerWindow& w, const QString& folder) {
    const FolderAnswer answer(folder);
    w.dateAgainstLibrary();
    LibraryMatchDialog* dialog = w.libraryMatch();
    if (dialog && dialog->isBusy()) {
        QSignalSpy done(dialog, &LibraryMatchDialog::matchingFinished);
        if (!done.wait(60000))
            return nullptr;
    }
    return dialog;
}

} // namespace

class TestViewerLibrary : public QObject {
    Q_OBJECT
private slots:
    void ranksTheSeriesSiteAndYearsFirst_data();
    void ranksTheSeriesSiteAndYearsFirst();
    void folderWithoutReferencesSaysWhy_data();
    void folderWithoutReferencesSaysWhy();
    void seriesShorterThanTheRunsSegmentSaysSo();
    void optionsAreTheRunsWhereTheResultsStateThem();
    void stoppingLeavesNothingAndClosingWhileBusyWaits();
};

void TestViewerLibrary::ranksTheSeriesSiteAndYearsFirst_data() {
    QTest::addColumn<int>("run");
    QTest::newRow("co021 series lowered 1000 years") << 0;
    QTest::newRow("ca533 series lowered 900 years") << 1;
}

void TestViewerLibrary::ranksTheSeriesSiteAndYearsFirst() {
    QFETCH(int, run);
    const viewer_test::RunFiles files = run == 0 ? viewer_test::kCo021 : viewer_test::kCa533;
    QTemporaryDir dir;
    QString error;
    const QString report = viewer_test::runQuendal(files, dir.path(), &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));

    // The series' site without the series, and three sites of other regions.
    const QString site = QLatin1String(files.name) + QStringLiteral(".rwl");
    QDir(dir.path()).mkdir(QStringLiteral("library"));
    const QString library = dir.filePath(QStringLiteral("library"));
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("dated.rwl")), library + '/' + site));
    for (const char* other : {"ca533.rwl", "co021.rwl", "wa082.rwl", "TTHH_raw.rwl"})
        if (site != QLatin1String(other))
            QVERIFY(QFile::copy(QStringLiteral(QUENDAL_DATA_DIR "/") + QLatin1String(other),
                                library + '/' + QLatin1String(other)));

    const auto w = openOn(report);
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    LibraryMatchDialog* dialog = dateAgainst(*w, library);
    QVERIFY(dialog != nullptr);
    QVERIFY2(dialog->message().isEmpty(), qPrintable(dialog->message()));
    const quendal::SeriesMatches* m = dialog->matches();
    QVERIFY(m != nullptr);
    QCOMPARE(int(m->best.size()), 10);
    QCOMPARE(dialog->library()->references.size(), size_t(4));

    // Its own site first, at its true years, and clearly ahead.
    const int trueFirst =
        firstYearIn(QStringLiteral(QUENDAL_DATA_DIR "/") + site, QByteArray(files.undated));
    QVERIFY(trueFirst != 0);
    QTableWidget* table = dialog->table();
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->columnCount(), 14);
    QCOMPARE(table->item(0, 0)->text(), site);
    QCOMPARE(table->item(0, 2)->text(), QString::number(trueFirst));
    QCOMPARE(table->item(0, 4)->text(), signedYears(files.lowered));
    QCOMPARE(m->best.front().shift, files.lowered);
    QVERIFY(m->clearlyAhead);
    QVERIFY2(dialog->verdict().contains(QStringLiteral("Clearly ahead")),
             qPrintable(dialog->verdict()));
    // Ranked by the corrected p: never rising down the table.
    for (size_t k = 1; k < m->best.size(); ++k)
        QVERIFY(m->best[k].pCorrected >= m->best[k - 1].pCorrected);
    // Beside as quendal-match writes it, each with a tip naming the stronger
    // position; the neighbours of the true date are judged beside it.
    QCOMPARE(table->horizontalHeaderItem(13)->text(), QStringLiteral("Beside"));
    QVERIFY(!table->horizontalHeaderItem(13)->toolTip().isEmpty());
    int judgedBeside = 0;
    for (int k = 0; k < table->rowCount(); ++k) {
        const quendal::LibraryMatch& x = m->best[size_t(k)];
        const QTableWidgetItem* beside = table->item(k, 13);
        QCOMPARE(beside->text(), x.beside ? signedYears(x.beside) : QStringLiteral("-"));
        if (x.beside == 0)
            continue;
        ++judgedBeside;
        const QString stronger =
            QStringLiteral("%1-%2").arg(x.first - x.beside).arg(x.last - x.beside);
        QVERIFY2(beside->toolTip().contains(stronger), qPrintable(beside->toolTip()));
    }
    QCOMPARE(table->item(0, 13)->text(), QStringLiteral("-"));
    // ca533's piece has neighbours of its true date among the ten (so the
    // column is seen at work); co021's has none.
    if (run == 1)
        QVERIFY(judgedBeside > 0);

    // The best row is shown at once: the series over its site at that shift,
    // with the table's figures.
    SeriesView* view = dialog->seriesView();
    QCOMPARE(view->shift(), files.lowered);
    QCOMPARE(view->statistics().r, m->best.front().pair.r);
    QCOMPARE(view->statistics().overlap, m->best.front().pair.overlap);
    QVERIFY(view->graphTitle().contains(site));

    // A click on another row shows that reference at that position.
    const int row = 3;
    const quendal::LibraryMatch& x = m->best[row];
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(table->currentRow(), row);
    QCOMPARE(view->shift(), x.shift);
    QCOMPARE(view->statistics().r, x.pair.r);
    QCOMPARE(view->statistics().t, x.pair.t);
    QCOMPARE(view->statistics().glk.percent, x.pair.glk.percent);
    const quendal::LibraryReference& ref = dialog->library()->references[size_t(x.reference)];
    QVERIFY(view->graphTitle().contains(QString::fromStdString(ref.file)));

    // Shiftable as every series view.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->shift(), x.shift + 1);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->shift(), 0);

    // Nothing of the run was changed; the library holds its cache and its files.
    QVERIFY(QFile::exists(library + '/' + QLatin1String(quendal::kLibraryCacheName)));
    QCOMPARE(QDir(library).entryList(QDir::Files).size(), 4);
}

void TestViewerLibrary::folderWithoutReferencesSaysWhy_data() {
    QTest::addColumn<QStringList>("files"); // name=contents
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty folder") << QStringList{} << QStringLiteral("holds no readable reference");
    QTest::newRow("only files that are not ring widths")
        << QStringList{QStringLiteral("notes.txt=Cores taken in May, see the field book.\n"),
                       QStringLiteral("photo.jpg=\xff\xd8\xff\xe0 binary")}
        << QStringLiteral("notes.txt");
    QTest::newRow("the folder went away")
        << QStringList{QStringLiteral("-")} << QStringLiteral("cannot be read");
}

void TestViewerLibrary::folderWithoutReferencesSaysWhy() {
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("library"));
    QDir(dir.path()).mkdir(QStringLiteral("library"));
    for (const QString& f : files) {
        if (f == QLatin1String("-"))
            folder = dir.filePath(QStringLiteral("gone"));
        else
            QVERIFY(write(folder + '/' + f.section('=', 0, 0), f.section('=', 1).toLatin1()));
    }
    const auto w = openOn(QStringLiteral(VIEWER_TEST_DATA "/small.out"));
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    LibraryMatchDialog* dialog = dateAgainst(*w, folder);
    QVERIFY(dialog != nullptr);
    QVERIFY2(dialog->message().contains(expected), qPrintable(dialog->message()));
    QCOMPARE(dialog->table()->rowCount(), 0);
    QVERIFY(!dialog->isBusy());
}

void TestViewerLibrary::seriesShorterThanTheRunsSegmentSaysSo() {
    // The fixture's undated series has 60 years; the run's segment is 100.
    QJsonObject top = QJsonDocument::fromJson(readAll(VIEWER_TEST_DATA "/small.json")).object();
    QJsonObject options = top.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("segment_length"), 100);
    top.insert(QStringLiteral("options"), options);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(VIEWER_TEST_DATA "/small.out", dir.filePath(QStringLiteral("small.out"))));
    QVERIFY(write(dir.filePath(QStringLiteral("small.json")), QJsonDocument(top).toJson()));
    QVERIFY(QFile::copy(QStringLiteral(QUENDAL_DATA_DIR "/wa082.rwl"),
                        dir.filePath(QStringLiteral("wa082.rwl"))));

    const auto w = openOn(dir.filePath(QStringLiteral("small.out")));
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    LibraryMatchDialog* dialog = dateAgainst(*w, dir.path());
    QVERIFY(dialog != nullptr);
    QVERIFY2(dialog->message().contains(QStringLiteral("too short")) &&
                 dialog->message().contains(QStringLiteral("100 years")),
             qPrintable(dialog->message()));
    QCOMPARE(dialog->table()->rowCount(), 0);
    // Nothing was read, nor written beside the user's files.
    QVERIFY(!QFile::exists(dir.filePath(QLatin1String(quendal::kLibraryCacheName))));
}

void TestViewerLibrary::optionsAreTheRunsWhereTheResultsStateThem() {
    const QByteArray text = readAll(VIEWER_TEST_DATA "/small.json");
    // The fixture states only the segment, rank correlation and absent rings.
    LoadedResults plain = parseResults(text, QStringLiteral("small.json"));
    QVERIFY2(plain.results, qPrintable(plain.error));
    const quendal::Options defaults;
    const quendal::Options a = libraryRequest(*plain.results, plain.results->series.back()).options;
    QCOMPARE(a.segmentLength, 50);
    QCOMPARE(a.splineRigidity, defaults.splineRigidity);
    QCOMPARE(a.logTransform, defaults.logTransform);
    QCOMPARE(a.arModel, defaults.arModel);

    QJsonObject top = QJsonDocument::fromJson(text).object();
    QJsonObject options = top.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("segment_length"), 40);
    options.insert(QStringLiteral("spline_rigidity"), -67);
    options.insert(QStringLiteral("log_transform"), true);
    options.insert(QStringLiteral("first_difference"), true);
    options.insert(QStringLiteral("ar_model"), true);
    options.insert(QStringLiteral("spearman"), true);
    options.insert(QStringLiteral("omit_absent"), false);
    top.insert(QStringLiteral("options"), options);
    LoadedResults stated = parseResults(QJsonDocument(top).toJson(), QStringLiteral("small.json"));
    QVERIFY2(stated.results, qPrintable(stated.error));
    const SeriesEntry& s = stated.results->series.back();
    const LibraryRequest r = libraryRequest(*stated.results, s);
    QCOMPARE(r.options.segmentLength, 40);
    QCOMPARE(r.options.splineRigidity, -67);
    QVERIFY(r.options.logTransform && r.options.firstDifference && r.options.arModel &&
            r.options.spearman && !r.options.omitAbsent);
    // The widths as the run read them, at the stated years.
    QCOMPARE(QString::fromStdString(r.series.id), s.id);
    QCOMPARE(r.series.firstYear, s.first);
    QCOMPARE(r.series.values.size(), s.raw.size());
    QVERIFY(std::equal(s.raw.begin(), s.raw.end(), r.series.values.begin(),
                       [](double x, double y) { return x == y || (x != x && y != y); }));
}

void TestViewerLibrary::stoppingLeavesNothingAndClosingWhileBusyWaits() {
    QTemporaryDir dir;
    for (const char* f : {"ca533.rwl", "co021.rwl", "wa082.rwl", "TTHH_raw.rwl"})
        QVERIFY(QFile::copy(QStringLiteral(QUENDAL_DATA_DIR "/") + QLatin1String(f),
                            dir.filePath(QLatin1String(f))));
    LoadedResults loaded =
        parseResults(readAll(VIEWER_TEST_DATA "/small.json"), QStringLiteral("small.json"));
    QVERIFY(loaded.results);
    const LibraryRequest request = libraryRequest(*loaded.results, loaded.results->series.back());

    // Stopped before the first file: nothing matched, no cache written.
    int asked = 0;
    const LibraryOutcome stopped = runLibraryMatch(dir.path(), request, [&](int read, int toRead) {
        ++asked;
        return read < 0 && toRead < 0;
    });
    QVERIFY(stopped.stopped);
    QVERIFY(stopped.error.isEmpty());
    QCOMPARE(asked, 1);
    QVERIFY(!QFile::exists(dir.filePath(QLatin1String(quendal::kLibraryCacheName))));

    // Cancelled from the dialog, then closed while busy: the window's thread
    // never waits long and nothing is left running.
    auto dialog = std::make_unique<LibraryMatchDialog>(*loaded.results,
                                                       int(loaded.results->series.size()) - 1);
    dialog->show();
    dialog->start(dir.path());
    QVERIFY(dialog->isBusy());
    QVERIFY(dialog->cancelButton()->isVisible());
    QSignalSpy done(dialog.get(), &LibraryMatchDialog::matchingFinished);
    dialog->cancel();
    QVERIFY(done.wait(30000));
    QVERIFY(!dialog->isBusy());
    QVERIFY(!dialog->cancelButton()->isVisible());
    // Either it stopped, or it had already finished when asked to.
    QVERIFY2(dialog->message().startsWith(QStringLiteral("Cancelled")) || dialog->matches(),
             qPrintable(dialog->message()));
    dialog->start(dir.path());
    QVERIFY(dialog->isBusy());
    dialog.reset();
}

QR_TEST_MAIN(TestViewerLibrary)
#include "tst_viewer_library.moc"
