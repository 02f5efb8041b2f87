// The crossdating view as a user meets it: a window on a report and its
// results file, the graphs' mouse and keys, the report's find, outline and
// files, and the window's life beside the main window.
#include "RealRun.h"

#include "EditPanel.h"
#include "GraphViews.h"
#include "QtTestMain.h"
#include "ReportView.h"
#include "ShiftModel.h"
#include "ViewerWindow.h"

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QtTest>

#include <cmath>
#include <memory>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace viewer;

namespace {

// Gives back a null QByteArray when the file cannot be opened, so a missing fixture reads the same
// as the explicit QByteArray() that FixtureCopy takes to mean "write no results file".
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY on a failed open records the failure and returns from this helper alone, so the calling
// test carries on and fails later on whatever it expected to find in the file.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The fixture's report and results in a folder of their own.
struct FixtureCopy {
    // The folder and everything in it go when the struct is destroyed, so a test may edit,
    // replace, delete or turn the copies into pipes without touching the shared test data.
    QTemporaryDir dir;
    QString report;
    // The default argument is the fixture's own results. A null array, as in
    // FixtureCopy{QByteArray()}, leaves the folder with the report alone. Any other array, even an
    // empty one, is written as small.json beside the report.
    explicit FixtureCopy(const QByteArray& results = readAll(VIEWER_TEST_DATA "/small.json")) {
        report = dir.filePath("small.out");
        // The report is copied as small.out into the same folder that holds small.json, so the two
        // sit side by side under matching names.
        QFile::copy(VIEWER_TEST_DATA "/small.out", report);
        if (!results.isNull())
            write(dir.filePath("small.json"), results);
    }
};

// The window is returned whether or not load succeeds, so tests can read its notice after a
// failure. WA_DeleteOnClose is turned off so that a close inside the test never deletes a window
// the unique_ptr still owns.
std::unique_ptr<ViewerWindow> openOn(const QString& report) {
    auto window = std::make_unique<ViewerWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->load(report);
    window->show();
    return window;
}

// The window's widgets, by their object names.
template <class T> T* part(const ViewerWindow& w, const char* name) {
    // findChild searches the whole widget tree by object name and type. qFatal on a miss stops the
    // entire test run, so a renamed widget is reported at once instead of showing up as a null
    // pointer dereference deeper in a test.
    T* found = w.findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("the viewer has no %s", name);
    return found;
}
// These wrappers each fix one object name and type that the tests look up again and again;
// "series" and "undatedSeries" are two separate SeriesView widgets, one per tab.
QTabWidget* tabsOf(const ViewerWindow& w) {
    return part<QTabWidget>(w, "tabs");
}
ReportView* reportOf(const ViewerWindow& w) {
    return part<ReportView>(w, "report");
}
SegmentsView* segmentsOf(const ViewerWindow& w) {
    return part<SegmentsView>(w, "segments");
}
SeriesView* seriesOf(const ViewerWindow& w) {
    return part<SeriesView>(w, "series");
}
SeriesView* undatedSeriesOf(const ViewerWindow& w) {
    return part<SeriesView>(w, "undatedSeries");
}
QComboBox* seriesChoiceOf(const ViewerWindow& w) {
    return part<QComboBox>(w, "seriesChoice");
}
QComboBox* undatedChoiceOf(const ViewerWindow& w) {
    return part<QComboBox>(w, "undatedChoice");
}
QListWidget* candidatesOf(const ViewerWindow& w) {
    return part<QListWidget>(w, "candidates");
}

// Two NaNs count as equal, so a statistic left undefined on both sides matches. Otherwise the
// absolute difference must be within the tolerance: same(0.2504, 0.250, 5e-4) holds, while
// same(NaN, 0.1, 1) does not, because fabs gives NaN and the comparison is false.
bool same(double a, double b, double tolerance) {
    return (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= tolerance;
}

} // namespace

// QtTest runs the private slots in declaration order, and each slot ending in _data feeds rows to
// the slot of the same name without the suffix. initTestCase runs first and prepares two real runs
// whose reports later tests share.
class TestViewerWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsReportAndGraphsOfTheFixture();
    void badResultsFileSaysWhyAndTheReportStillShows_data();
    void badResultsFileSaysWhyAndTheReportStillShows();
    void hostileFilesEndInAMessage_data();
    void hostileFilesEndInAMessage();
    void unreadableReportSaysSo();
    void seriesBoxShowsWholeIds();
    void readOnlyViewShowsTheRunsOptions();
    void clickOnATileShowsThatSegment();
    void segmentsShowTheSeriesChosenElsewhere();
    void keysShiftTheSeriesAndNothingIsWrittenBack();
    void arrowKeysShiftTheSeriesAfterAClickOnTheTabBar_data();
    void arrowKeysShiftTheSeriesAfterAClickOnTheTabBar();
    void choosingACandidateShowsTheSeriesThere();
    void clickOnTheGraphSelectsThatCandidateInTheList();
    void findOutlineAndZoom();
    void reportFiles();
    void savedCopyOpensWithItsGraphs();
    void recentReportsInTheFileMenu();
    void reportReplacedByANewRunOffersReload();
    void printLayoutWrapsWhatIsTooWide_data();
    void printLayoutWrapsWhatIsTooWide();
    void pdfOfALongReportHoldsEveryCharacter();
    void graphExportOfEachTab();
    void closingTheOwnerClosesItsViewers();
    void droppedReportOpensInANewWindow();
    void realRunOpensWithGraphs();
    void realRunFlagLettersFitTheirTiles_data();
    void realRunFlagLettersFitTheirTiles();
    void realRunShiftGivesTheReportedStatistics();
    void realRunSegmentsAtTheirShiftsGiveTheReportedCorrelations_data();
    void realRunSegmentsAtTheirShiftsGiveTheReportedCorrelations();

private:
    // These members belong to the test object, so both real runs' folders and reports stay on disk
    // until every test has finished.
    QTemporaryDir runDir_, otherRunDir_;
    QString runReport_, otherRunReport_;
    // Both runs are handed this one string for their error. Tests that need a run print it when
    // that run's report path came back empty.
    QString runError_;
};

// A failed run is not reported here; its report path is just left empty. Only the tests that need
// that run then fail, each with runError_ as its message, while the fixture-based tests still run.
void TestViewerWindow::initTestCase() {
    QVERIFY(runDir_.isValid());
    runReport_ = viewer_test::runQuendal(viewer_test::kCo021, runDir_.path(), &runError_);
    otherRunReport_ = viewer_test::runQuendal(viewer_test::kCa533, otherRunDir_.path(), &runError_);
}

void TestViewerWindow::showsReportAndGraphsOfTheFixture() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    // An empty notice means the report and its results both loaded without complaint.
    QCOMPARE(w->notice(), QString());
    // The report tab holds the file's text exactly as decoded with the local 8-bit codec, with
    // nothing added or dropped.
    QCOMPARE(reportOf(*w)->text(), QString::fromLocal8Bit(readAll(f.report)));
    QCOMPARE(reportOf(*w)->outline()->count(), 3);
    QCOMPARE(reportOf(*w)->outline()->item(1)->text(),
             QStringLiteral("Part 5: Correlation by segment of each series with master"));
    // This runs from SegmentsTab to SpansTab by number, so it takes the graph tabs to be numbered
    // one after another in that range.
    for (int tab = ViewerWindow::SegmentsTab; tab <= ViewerWindow::SpansTab; ++tab)
        QVERIFY(tabsOf(*w)->isTabEnabled(tab));
    // Five entries in the series box for this fixture, the last being the undated series, labelled
    // as such.
    QCOMPARE(seriesChoiceOf(*w)->count(), 5);
    QCOMPARE(seriesChoiceOf(*w)->itemText(4), QStringLiteral("UND01 (undated)"));
    // The series first shown is the first with a flagged segment.
    QCOMPARE(seriesOf(*w)->seriesIndex(), 1);
    // One undated series, which has two candidate placings in the fixture's results.
    QCOMPARE(undatedChoiceOf(*w)->count(), 1);
    QCOMPARE(candidatesOf(*w)->count(), 2);
    QVERIFY(w->windowTitle().startsWith("small.out"));
}

void TestViewerWindow::badResultsFileSaysWhyAndTheReportStillShows_data() {
    // In each row, results is what FixtureCopy writes as small.json (null writes nothing), and
    // says is a piece of text the notice must contain.
    QTest::addColumn<QByteArray>("results");
    QTest::addColumn<QString>("says");
    const QByteArray whole = readAll(VIEWER_TEST_DATA "/small.json");
    QTest::newRow("no results file") << QByteArray() << "There is no results file";
    // The first 4000 bytes of a valid file, so the notice is expected to give the byte count at
    // which the file stops.
    QTest::newRow("truncated") << whole.left(4000) << "is cut short after 4000 bytes";
    QTest::newRow("older layout") << QByteArray("{\"layout\": 0, \"series\": []}")
                                  << "has an older layout (0)";
    QTest::newRow("not results") << QByteArray("hello") << "is not readable";
}

void TestViewerWindow::hostileFilesEndInAMessage_data() {
    // Here kind is a key for the chain of edits in the test body, and says is the text the notice
    // must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("results of another run")
        << "other run"
        << "belongs to another run (job SMALL, \"A small made-up run\"";
    QTest::newRow("results naming no run") << "no run"
                                           << "does not say which run wrote it";
    QTest::newRow("master of the others a billion years away")
        << "far apart"
        << "is year 1000000000, outside the years a run can name";
    QTest::newRow("master running a billion values long") << "long master"
                                                          << "reach beyond year 30000";
#ifndef Q_OS_WIN
    QTest::newRow("results a link to /dev/zero") << "zero"
                                                 << "is not a file on disk";
    QTest::newRow("results a pipe") << "results pipe"
                                    << "is not a file on disk";
    QTest::newRow("report a pipe") << "report pipe"
                                   << "is not a file on disk";
#endif
    // A folder given the name a report would have.
    QTest::newRow("report a folder") << "report folder"
                                     << "is a folder, not a file";
}

void TestViewerWindow::hostileFilesEndInAMessage() {
    // Each once aborted the program (bad_alloc), waited for ever or ran on for
    // minutes; now each ends in the viewer's notice and the window stays.
    QFETCH(QString, kind);
    QFETCH(QString, says);
    // The fixture is parsed once into o. The edited helper applies one change to o and serialises
    // the result. Only one branch below runs per row, so each row carries a single edit.
    QJsonObject o = QJsonDocument::fromJson(readAll(VIEWER_TEST_DATA "/small.json")).object();
    auto edited = [&](auto change) {
        change(o);
        return QJsonDocument(o).toJson();
    };
    // Rows that tamper with files on disk instead start from the unchanged results.
    QByteArray results = readAll(VIEWER_TEST_DATA "/small.json");
    if (kind == "other run")
        results = edited([](QJsonObject& r) { r["written"] = "Tue Dec 15 09:30:12 2026"; });
    else if (kind == "no run")
        results = edited([](QJsonObject& r) { r.remove("written"); });
    else if (kind == "far apart")
        results = edited([](QJsonObject& r) {
            // QJsonArray and QJsonObject are values, so each nested level is taken out, edited and
            // written back from the inside out. Without the three write-backs r would be left as
            // it was.
            QJsonArray series = r["series"].toArray();
            QJsonObject first = series[0].toObject();
            QJsonObject others = first["others"].toObject();
            others["first"] = 1000000000;
            first["others"] = others;
            series[0] = first;
            r["series"] = series;
        });
    else if (kind == "long master")
        results = edited([](QJsonObject& r) {
            QJsonObject m = r["master"].toObject();
            // The master is moved to start at year 29990, so its values run past year 30000. The
            // expected notice names that bound.
            m["first"] = 29990;
            r["master"] = m;
        });
    FixtureCopy f(results);
    QString report = f.report;
#ifndef Q_OS_WIN
    const QString resultsPath = f.dir.filePath("small.json");
    // The existing small.json is removed first, because both link and mkfifo fail when the name is
    // already taken.
    if (kind == "zero" || kind == "results pipe") {
        QFile::remove(resultsPath);
        if (kind == "zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), resultsPath));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(resultsPath).constData(), 0600), 0);
    } else if (kind == "report pipe") {
        // The report itself is a pipe; the results beside the fixture's report are left untouched.
        report = f.dir.filePath("pipe.out");
        QCOMPARE(::mkfifo(QFile::encodeName(report).constData(), 0600), 0);
    }
#endif
    if (kind == "report folder") {
        report = f.dir.filePath("folder.out");
        // mkdir is relative to the temporary folder, so this makes exactly the path held in
        // report.
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("folder.out")));
    }
    const auto w = openOn(report);
    // Every hostile row must end the same way: no results, a notice naming the reason, and a
    // window still on screen.
    QVERIFY(!w->hasResults());
    QVERIFY2(w->notice().contains(says), qPrintable(w->notice()));
    QVERIFY(w->isVisible());
}

void TestViewerWindow::badResultsFileSaysWhyAndTheReportStillShows() {
    QFETCH(QByteArray, results);
    QFETCH(QString, says);
    FixtureCopy f(results);
    const auto w = openOn(f.report);
    // The results are refused, yet the report text still loads and stays on show.
    QVERIFY(!w->hasResults());
    QVERIFY2(w->notice().contains(says), qPrintable(w->notice()));
    // The notice names the results file, so the user can tell which file was rejected.
    QVERIFY(w->notice().contains(QStringLiteral("small.json")));
    QVERIFY(reportOf(*w)->text().contains(QStringLiteral("PART 5:")));
    // With no results, the window stays on the report tab and every graph tab is disabled.
    QCOMPARE(tabsOf(*w)->currentIndex(), int(ViewerWindow::ReportTab));
    for (int tab = ViewerWindow::SegmentsTab; tab <= ViewerWindow::SpansTab; ++tab)
        QVERIFY(!tabsOf(*w)->isTabEnabled(tab));
    // exportCurrentGraph returns an error message and an empty string on success, so a non-empty
    // result here means there was nothing to export.
    QVERIFY(!w->exportCurrentGraph(f.dir.filePath("x.png")).isEmpty());
}

void TestViewerWindow::unreadableReportSaysSo() {
    QTemporaryDir dir;
    // A name inside a fresh temporary folder, so the file is sure not to exist.
    const auto w = openOn(dir.filePath("gone.out"));
    QVERIFY2(w->notice().contains(QStringLiteral("cannot be read")), qPrintable(w->notice()));
    QVERIFY(!w->hasResults());
}

// Ids of eight characters (the most a decadal file holds) whole in the
// Series box, its text measured with the box's own font and style.
void TestViewerWindow::seriesBoxShowsWholeIds() {
    // The first four series get new ids, two of them eight characters long. The first is mixed
    // letters and digits, the second lower case, and the third uses wide letters. The loop below
    // checks the first three.
    QJsonDocument doc = QJsonDocument::fromJson(readAll(VIEWER_TEST_DATA "/small.json"));
    QJsonObject root = doc.object();
    QJsonArray series = root.value(QStringLiteral("series")).toArray();
    const QStringList ids = {QStringLiteral("SFP013AW"), QStringLiteral("epb0110m"),
                             QStringLiteral("MWMWMWMW"), QStringLiteral("BBB02")};
    for (int i = 0; i < ids.size(); ++i) {
        QJsonObject s = series[i].toObject();
        s[QStringLiteral("id")] = ids[i];
        series[i] = s;
    }
    root[QStringLiteral("series")] = series;
    // The edited results are written beside a fresh copy of the report, so the window loads these
    // ids.
    FixtureCopy copy(QJsonDocument(root).toJson());
    const auto w = openOn(copy.report);
    // Waiting for exposure gives the combo box its laid-out size before its rect is measured.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    tabsOf(*w)->setCurrentIndex(ViewerWindow::SeriesTab);
    QComboBox* box = seriesChoiceOf(*w);
    for (int i = 0; i < 3; ++i) {
        box->setCurrentIndex(i);
        // The option is built as the style would paint the closed box. The edit-field sub-control
        // rect is the room left for the text once the frame and arrow are taken out.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.rect = box->rect();
        option.currentText = box->currentText();
        // editable is false so the style measures the label area of a non-editable box.
        option.editable = false;
        const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                        QStyle::SC_ComboBoxEditField, box);
        // The text's advance in the box's own font must fit that room; on a failure the message
        // gives the id, the pixels of text and the pixels of room.
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->currentText()) <= text.width(),
                 qPrintable(QStringLiteral("%1: %2 pixels of text in %3")
                                .arg(box->currentText())
                                .arg(box->fontMetrics().horizontalAdvance(box->currentText()))
                                .arg(text.width())));
    }
}

// The fixture's series files are not there: no edits, and the options panel,
// disabled, says the run's options (50, 25 and quendal's spline 32), not the
// boxes' lowest values.
void TestViewerWindow::readOnlyViewShowsTheRunsOptions() {
    FixtureCopy copy;
    const auto w = openOn(copy.report);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The spin boxes are found by object name. Being disabled marks the options as shown, not
    // editable.
    QSpinBox* segment = part<QSpinBox>(*w, "segmentLength");
    QVERIFY(!segment->isEnabled());
    QCOMPARE(segment->value(), 50);
    QCOMPARE(part<QSpinBox>(*w, "lag")->value(), 25);
    QCOMPARE(part<QSpinBox>(*w, "spline")->value(), 32);
}

void TestViewerWindow::clickOnATileShowsThatSegment() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    tabsOf(*w)->setCurrentIndex(ViewerWindow::SegmentsTab);
    SegmentsView* view = segmentsOf(*w);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The tile layout is computed the same way the view computes its own, from the run's segment
    // grid and the view's rect, so the click below lands on the centre of the intended tile.
    const SegmentsGeometry g = segmentsGeometry(segmentGrid(*w->results()), QRectF(view->rect()));
    // Row 2 (BBB01), column 1 (1925-1974): its flagged A segment.
    const QPoint centre = g.cell(2, 1).center().toPoint();
    // describeAt gives the tooltip text for a point: the id, the segment's years, then r and the
    // flag.
    QVERIFY(view->describeAt(centre).startsWith(
        QStringLiteral("BBB01  1925-1974\nr = 0.250  A: below")));
    // The spy records the segmentChosen signal, whose arguments are the row and then the column of
    // the tile clicked.
    QSignalSpy chosen(view, &SegmentsView::segmentChosen);
    QTest::mouseClick(view, Qt::LeftButton, {}, centre);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.front(), (QVariantList{2, 1}));
    // A click on a tile switches to the series tab, shows that row's series and gives the graph
    // focus, so arrow keys shift it straight away.
    QCOMPARE(tabsOf(*w)->currentIndex(), int(ViewerWindow::SeriesTab));
    QCOMPARE(seriesOf(*w)->seriesIndex(), 2);
    QCOMPARE(seriesChoiceOf(*w)->currentText(), QStringLiteral("BBB01"));
    QVERIFY(seriesOf(*w)->hasFocus());
    // Outside the tiles nothing is chosen.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(chosen.count(), 1);
}

void TestViewerWindow::segmentsShowTheSeriesChosenElsewhere() {
    // The run may have failed in initTestCase; its error message is shown when the report path
    // came back empty.
    QVERIFY2(!runReport_.isEmpty(), qPrintable(runError_));
    const auto w = openOn(runReport_);
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    QTabWidget* tabs = tabsOf(*w);
    tabs->setCurrentIndex(ViewerWindow::SegmentsTab);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    SegmentsView* segments = segmentsOf(*w);
    segments->setMaximumHeight(260); // co021's 34 dated series scroll at this height
    // QTRY_VERIFY waits for the layout to apply the new height before the test relies on
    // scrolling.
    QTRY_VERIFY(!segments->rowWindow().showsAll());
    const std::vector<int>& rows = segments->grid().rows;
    const int total = static_cast<int>(rows.size());
    // Finds the series' row in the grid and checks it lies inside the window of rows now visible.
    // A series with no row gives find's end, which is row == total, so it reads as not shown.
    auto shownInSegments = [&](int series) {
        const RowWindow win = segments->rowWindow();
        const int row =
            static_cast<int>(std::find(rows.begin(), rows.end(), series) - rows.begin());
        return row >= win.first && row < win.first + win.shown;
    };

    // The last series chosen in the series tab's list: shown on coming back.
    tabs->setCurrentIndex(ViewerWindow::SeriesTab);
    QComboBox* choice = seriesChoiceOf(*w);
    const int last = rows.back();
    // Emitting activated does what a user's pick in the list does. findData looks up the entry
    // whose data is that series index.
    emit choice->activated(choice->findData(last));
    QCOMPARE(seriesOf(*w)->seriesIndex(), last);
    tabs->setCurrentIndex(ViewerWindow::SegmentsTab);
    QVERIFY(shownInSegments(last));
    // The last row is brought into view at the bottom edge: the first visible row plus the number
    // shown equals the total row count.
    QCOMPARE(segments->firstRow() + segments->rowWindow().shown, total);

    // Scrolled by the user, the place is kept over a visit to another tab and
    // the choice of an undated series (which has no row there).
    segments->setFirstRow(5);
    // The undated series has no row in Segments, so choosing it must not move the user's place.
    tabs->setCurrentIndex(ViewerWindow::UndatedTab);
    emit undatedChoiceOf(*w)->activated(0);
    tabs->setCurrentIndex(ViewerWindow::SeriesTab);
    tabs->setCurrentIndex(ViewerWindow::SegmentsTab);
    QCOMPARE(segments->firstRow(), 5);

    // A click on the first series' row in Time spans shows it over its master,
    // and Segments scrolls back to it.
    tabs->setCurrentIndex(ViewerWindow::SpansTab);
    auto* spans = part<TimeSpansView>(*w, "spans");
    QTRY_VERIFY(spans->isVisible());
    spans->setFirstRow(0);
    // The Time spans view's scroll bar is named "rows" and takes space on the right. When it is
    // visible, the geometry uses only the width left of it, so click points match the drawing.
    const auto* bar = spans->findChild<QScrollBar*>(QStringLiteral("rows"));
    const double width = bar && bar->isVisible() ? bar->x() : spans->width();
    const TimeSpansGeometry g =
        timeSpansGeometry(*w->results(), QRectF(0, 0, width, spans->height()), 0);
    const int first = rows.front();
    QTest::mouseClick(spans, Qt::LeftButton, {}, g.row(first).center().toPoint());
    QCOMPARE(tabs->currentIndex(), int(ViewerWindow::SeriesTab));
    QCOMPARE(seriesOf(*w)->seriesIndex(), first);
    tabs->setCurrentIndex(ViewerWindow::SegmentsTab);
    // Choosing a dated series from Time spans scrolls Segments back so that series' row is
    // visible; for the first row that is row 0.
    QCOMPARE(segments->firstRow(), 0);
    // The same for a click on the undated series' row: the undated tab shows
    // it, and Segments stays where it was.
    segments->setFirstRow(7);
    tabs->setCurrentIndex(ViewerWindow::SpansTab);
    // Scans for the first series whose dated flag is false, as this run has one undated series.
    int undated = 0;
    while (w->results()->series[size_t(undated)].dated)
        ++undated;
    // showRow scrolls the undated row into view, so the geometry is recomputed with the view's
    // current first row before the click.
    spans->showRow(undated);
    const TimeSpansGeometry at =
        timeSpansGeometry(*w->results(), QRectF(0, 0, width, spans->height()), spans->firstRow());
    QTest::mouseClick(spans, Qt::LeftButton, {}, at.row(undated).center().toPoint());
    QCOMPARE(tabs->currentIndex(), int(ViewerWindow::UndatedTab));
    QCOMPARE(undatedSeriesOf(*w)->seriesIndex(), undated);
    tabs->setCurrentIndex(ViewerWindow::SegmentsTab);
    QCOMPARE(segments->firstRow(), 7);
}

void TestViewerWindow::keysShiftTheSeriesAndNothingIsWrittenBack() {
    FixtureCopy f;
    // The results file is read before any key is pressed, so the end of the test can show that it
    // was not written.
    const QByteArray before = readAll(f.dir.filePath("small.json"));
    const auto w = openOn(f.report);
    w->showSeries(0, 0);
    SeriesView* view = seriesOf(*w);
    // The series index is copied so the test can later confirm that shifting left the values
    // untouched.
    const SeriesEntry& s = w->results()->series[0];
    const std::vector<double> index = s.index;
    QSignalSpy shifted(view, &SeriesView::shiftChanged);
    struct Step {
        Qt::Key key;
        int shift;
    };
    // Each step's shift is cumulative from 0. Right gives 1, PageUp +10 gives 11, Left gives 10,
    // PageDown gives 0, PageDown again gives -10, and Home returns to 0. So PageUp and PageDown
    // move ten years and Home resets the shift.
    for (const Step step :
         {Step{Qt::Key_Right, 1}, Step{Qt::Key_PageUp, 11}, Step{Qt::Key_Left, 10},
          Step{Qt::Key_PageDown, 0}, Step{Qt::Key_PageDown, -10}, Step{Qt::Key_Home, 0}}) {
        QTest::keyClick(view, step.key);
        QCOMPARE(view->shift(), step.shift);
        // statisticsAtShift recomputes the pair statistics independently, and the view must show
        // the same overlap and r at each shift.
        const quendal::PairStatistics expected = statisticsAtShift(*w->results(), s, step.shift);
        QCOMPARE(view->statistics().overlap, expected.overlap);
        QCOMPARE(view->statistics().r, expected.r);
    }
    // Six keys, six signals: every step above changes the shift, Home included, since it moves
    // from -10 back to 0.
    QCOMPARE(shifted.count(), 6);
    // The shift moved the drawing only: the values and the file are as they were.
    QCOMPARE(s.index, index);
    QCOMPARE(readAll(f.dir.filePath("small.json")), before);
    // The shift stops where the last year of the series still meets the master.
    view->setShift(-100000);
    QCOMPARE(view->shift(), shiftLimits(*w->results(), s).lowest);
    QCOMPARE(view->statistics().overlap, 1);
}

void TestViewerWindow::arrowKeysShiftTheSeriesAfterAClickOnTheTabBar_data() {
    // The tab to click and the object name of the SeriesView on that tab.
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("view");
    QTest::newRow("series tab") << int(ViewerWindow::SeriesTab) << "series";
    QTest::newRow("undated tab") << int(ViewerWindow::UndatedTab) << "undatedSeries";
}

void TestViewerWindow::arrowKeysShiftTheSeriesAfterAClickOnTheTabBar() {
    // The hint says Left/Right shift the series; a click on the tab bar once
    // gave it the keys, and Left/Right went to the next tab instead.
    QFETCH(int, tab);
    QFETCH(QString, view);
    FixtureCopy f;
    const auto w = openOn(f.report);
    // Keys sent with a null widget go to the active window's focus widget, so the window must be
    // active first.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    SeriesView* series = part<SeriesView>(*w, qPrintable(view));
    QTabBar* bar = tabsOf(*w)->tabBar();
    // The click lands on the tab's own rect in the tab bar, the way a user switches tabs by mouse.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    QCOMPARE(tabsOf(*w)->currentIndex(), tab);
    const int start = series->shift();
    // Keys go where the application sends them: to the focused widget.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Right);
    QCOMPARE(tabsOf(*w)->currentIndex(), tab);
    QCOMPARE(series->shift(), start + 1);
    // PageDown shifts by ten years: start + 1 - 10 = start - 9.
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_PageDown);
    QCOMPARE(series->shift(), start - 9);
    // Even when the tab bar has the focus again, as after Shift+Tab.
    bar->setFocus(Qt::BacktabFocusReason);
    // Sent straight to the tab bar, Left still shifts the series: start - 9 - 1 = start - 10.
    QTest::keyClick(bar, Qt::Key_Left);
    QCOMPARE(tabsOf(*w)->currentIndex(), tab);
    QCOMPARE(series->shift(), start - 10);
    // Other tabs keep the tab bar's own keys.
    tabsOf(*w)->setCurrentIndex(ViewerWindow::SegmentsTab);
    bar->setFocus(Qt::TabFocusReason);
    // On the Segments tab, Right on the bar moves to the next tab, which is the series tab, so
    // SeriesTab must come right after SegmentsTab.
    QTest::keyClick(bar, Qt::Key_Right);
    QCOMPARE(tabsOf(*w)->currentIndex(), int(ViewerWindow::SeriesTab));
}

void TestViewerWindow::choosingACandidateShowsTheSeriesThere() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    // The first candidate is shown at the start.
    QCOMPARE(undatedSeriesOf(*w)->shift(), 1929);
    candidatesOf(*w)->setCurrentRow(1);
    // Picking the second row moves the view to that candidate's shift, 1911 in the fixture.
    QCOMPARE(undatedSeriesOf(*w)->shift(), 1911);
    // A key moves the series on from the candidate.
    QTest::keyClick(undatedSeriesOf(*w), Qt::Key_Right);
    // A key shifts on from the candidate by one year: 1911 + 1 = 1912.
    QCOMPARE(undatedSeriesOf(*w)->shift(), 1912);
}

void TestViewerWindow::clickOnTheGraphSelectsThatCandidateInTheList() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    tabsOf(*w)->setCurrentIndex(ViewerWindow::UndatedTab);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The positions graph plots where the undated series could start. Clicking in it moves the
    // series there and selects the matching candidate row if there is one.
    auto* positions = part<PositionsView>(*w, "positions");
    QListWidget* list = candidatesOf(*w);
    QCOMPARE(list->currentRow(), 0);
    const Undated& u = w->results()->undated.front();
    // series[4] is the fifth entry, the undated series in this fixture, which is also the fifth
    // entry in the series box.
    const PositionPlot plot = positionPlot(*w->results(), u, w->results()->series[4]);
    const QRectF area(positions->rect());
    // The pixel column under a candidate's mark, and one far from every mark.
    auto columnOf = [&](int first) {
        for (int x = 0; x < positions->width(); ++x)
            if (positionAt(plot, area, x) == first)
                return x;
        return -1;
    };
    // Only x matters to positionAt, so the click height is taken from the middle of the graph.
    const int y = positions->height() / 2;
    const int second = columnOf(u.candidates[1].first);
    QVERIFY(second >= 0);
    QTest::mouseClick(positions, Qt::LeftButton, {}, QPoint(second, y));
    QCOMPARE(list->currentRow(), 1);
    QVERIFY(list->item(1)->isSelected());
    QCOMPARE(undatedSeriesOf(*w)->shift(), u.candidates[1].shift);
    // Between candidates no row is chosen, and the keys find a candidate's row again.
    const int between = columnOf(u.candidates[1].first + 4);
    QVERIFY(between >= 0);
    QTest::mouseClick(positions, Qt::LeftButton, {}, QPoint(between, y));
    QCOMPARE(list->currentRow(), -1);
    QVERIFY(list->selectedItems().isEmpty());
    // A click between candidates still moves the series, to that candidate's shift plus 4, but it
    // clears the list's current row and selection.
    QCOMPARE(undatedSeriesOf(*w)->shift(), u.candidates[1].shift + 4);
    // Four Left keys undo those four years, and reaching a candidate's shift selects its row
    // again.
    for (int k = 0; k < 4; ++k)
        QTest::keyClick(undatedSeriesOf(*w), Qt::Key_Left);
    QCOMPARE(list->currentRow(), 1);
    const int first = columnOf(u.candidates[0].first);
    QTest::mouseClick(positions, Qt::LeftButton, {}, QPoint(first, y));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(undatedSeriesOf(*w)->shift(), u.candidates[0].shift);
}

void TestViewerWindow::findOutlineAndZoom() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    ReportView* r = reportOf(*w);
    r->setFindText(QStringLiteral("QUENDAL 1.01"));
    QVERIFY(r->findNext());
    QCOMPARE(r->currentLine(), 1);
    QVERIFY(r->findNext());
    QVERIFY(r->findNext());
    const int third = r->currentLine();
    QVERIFY(r->findNext()); // round the end to the first again
    QCOMPARE(r->currentLine(), 1);
    QVERIFY(r->findNext(true)); // and back round to the last
    QCOMPARE(r->currentLine(), third);
    r->setFindText(QStringLiteral("no such words"));
    // A failed search returns false and leaves the cursor on the line it was on.
    QVERIFY(!r->findNext());
    QCOMPARE(r->currentLine(), third);
    // Ctrl+F shows the find bar from any tab.
    tabsOf(*w)->setCurrentIndex(ViewerWindow::SpansTab);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Sent to the window itself, from a graph tab: the shortcut must switch to the report tab.
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(tabsOf(*w)->currentIndex(), int(ViewerWindow::ReportTab));
    // The outline goes to a part's heading.
    QListWidgetItem* part8 = r->outline()->item(2);
    QTest::mouseClick(r->outline()->viewport(), Qt::LeftButton, {},
                      r->outline()->visualItemRect(part8).center());
    QCOMPARE(r->editor()->textCursor().block().text().left(7), QStringLiteral("PART 8:"));
    const qreal size = r->editor()->font().pointSizeF();
    // zoom(2) enlarges the editor's font, and zoom(0) brings it back to the size it started at.
    r->zoom(2);
    QVERIFY(r->editor()->font().pointSizeF() > size);
    r->zoom(0);
    QCOMPARE(r->editor()->font().pointSizeF(), size);
    QVERIFY(r->editor()->isReadOnly());
}

void TestViewerWindow::reportFiles() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    const QString copy = f.dir.filePath("copy.out");
    // saveReportAs returns an empty string on success and the error text otherwise; the copy must
    // match the report byte for byte.
    QCOMPARE(w->saveReportAs(copy), QString());
    QCOMPARE(readAll(copy), readAll(f.report));
    const QString pdf = f.dir.filePath("report.pdf");
    QCOMPARE(w->exportReportPdf(pdf), QString());
    // A written PDF file starts with "%PDF".
    QVERIFY(readAll(pdf).startsWith("%PDF"));
    // Saving into folders that do not exist must fail with a message.
    QVERIFY(!w->saveReportAs(f.dir.filePath("no/such/folder/x.out")).isEmpty());
}

void TestViewerWindow::savedCopyOpensWithItsGraphs() {
    // Parses a file into its top-level JSON object. A missing or bad file gives an empty object.
    const auto jsonOf = [](const QString& path) {
        return QJsonDocument::fromJson(readAll(path)).object();
    };
    FixtureCopy f;
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("copies")));
    const auto w = openOn(f.report);
    QVERIFY(w->hasResults());
    const QString copy = f.dir.filePath("copies/mine.out");
    QCOMPARE(w->saveReportAs(copy), QString());
    QCOMPARE(readAll(copy), readAll(f.report));
    // Beside the copy, by the one rule, naming the copy; all else as it was.
    const QString results = resultsPathFor(copy);
    // resultsCopyPath gives the same path for a copy as resultsPathFor does, so where a results
    // copy goes is decided by one rule.
    QCOMPARE(w->resultsCopyPath(copy), results);
    QJsonObject saved = jsonOf(results);
    // take removes report_file while reading it. It must name the copy, and with it gone the rest
    // must equal the original with its own report_file removed.
    QCOMPARE(saved.take(QLatin1String("report_file")).toString(), copy);
    QJsonObject original = jsonOf(resultsPathFor(f.report));
    original.remove(QLatin1String("report_file"));
    QCOMPARE(saved, original);
    const auto opened = openOn(copy);
    QVERIFY2(opened->hasResults(), qPrintable(opened->notice()));
    QCOMPARE(opened->notice(), QString());

    // A file where the results would go is never replaced unasked: nothing is written.
    const QString other = f.dir.filePath("copies/other.out");
    // A file already sits where other.out's results would go.
    write(resultsPathFor(other), "kept");
    // Without permission nothing is written, not even the report, and the message says so. With
    // true as the second argument, the save goes ahead and overwrites it.
    QVERIFY(w->saveReportAs(other).contains(QStringLiteral("Nothing was saved")));
    QVERIFY(!QFile::exists(other));
    QCOMPARE(readAll(resultsPathFor(other)), QByteArray("kept"));
    QCOMPARE(w->saveReportAs(other, true), QString());
    QVERIFY(openOn(other)->hasResults());

    // Results refused (or none): the report alone, no results file made.
    FixtureCopy bare{QByteArray()};
    const auto noGraphs = openOn(bare.report);
    const QString alone = bare.dir.filePath("alone.out");
    QCOMPARE(noGraphs->saveReportAs(alone), QString());
    QVERIFY(QFile::exists(alone));
    // Saving a report that has no results makes no results file beside the copy.
    QVERIFY(!QFile::exists(resultsPathFor(alone)));

    // A real run's report and results, copied under a name of the other rule's kind.
    if (!runReport_.isEmpty() && QFile::exists(resultsPathFor(runReport_))) {
        const auto real = openOn(runReport_);
        QVERIFY(real->hasResults());
        // A copy named with .json gets its results at that name plus ".json", so the report and
        // its results never share a path.
        const QString realCopy = f.dir.filePath("copies/run.json");
        QCOMPARE(real->saveReportAs(realCopy), QString());
        QVERIFY(QFile::exists(realCopy + QStringLiteral(".json")));
        const auto reopened = openOn(realCopy);
        QVERIFY2(reopened->hasResults(), qPrintable(reopened->notice()));
    }
}

void TestViewerWindow::recentReportsInTheFileMenu() {
    // The settings key is cleared so the list starts empty whatever earlier runs left behind.
    QSettings().remove(QStringLiteral("viewer/recentReports"));
    FixtureCopy f;
    QStringList reports;
    // Twelve copies of the report, two more than the list keeps, so the oldest two must drop off.
    for (int i = 0; i < 12; ++i) {
        reports << f.dir.filePath(QStringLiteral("r%1.out").arg(i));
        QVERIFY(QFile::copy(f.report, reports.back()));
    }
    QVERIFY(ViewerWindow::recentReports().isEmpty());
    {
        ViewerWindow w;
        QVERIFY(w.load(reports[0]));
        QVERIFY(w.load(reports[1]));
        QCOMPARE(ViewerWindow::recentReports(), (QStringList{reports[1], reports[0]}));
        // Loading a listed report again moves it to the top and keeps just one entry for it.
        QVERIFY(w.load(reports[0])); // again: to the top, once
        QCOMPARE(ViewerWindow::recentReports(), (QStringList{reports[0], reports[1]}));
        QVERIFY(!w.load(f.dir.filePath("none.out"))); // what cannot be read is not kept
        QCOMPARE(ViewerWindow::recentReports().size(), 2);
        for (const QString& r : reports)
            QVERIFY(w.load(r));
    }
    QStringList latest = reports.mid(2);
    std::reverse(latest.begin(), latest.end());
    // The list keeps the ten most recent loads, newest first: r11 down to r2.
    QCOMPARE(ViewerWindow::recentReports(), latest); // the last ten, the latest first

    // The menu lists them; choosing one in an empty window opens it there.
    ViewerWindow empty;
    empty.setAttribute(Qt::WA_DeleteOnClose, false);
    auto* menu = part<QMenu>(empty, "recent");
    // aboutToShow is emitted by hand because the menu fills its actions just before it is shown.
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().size(), 10);
    QFile::remove(reports[10]);
    emit menu->aboutToShow();
    // Newest first, so action 1 is r10, just removed from disk; its entry stays but is disabled.
    QVERIFY(!menu->actions().at(1)->isEnabled()); // gone from the disk
    QSignalSpy finished(&empty, &ViewerWindow::loadFinished);
    // Loading is asynchronous, so the test waits for loadFinished before checking the path and the
    // text.
    menu->actions().at(0)->trigger();
    QVERIFY(finished.wait());
    QCOMPARE(empty.reportPath(), reports[11]);
    QVERIFY(!reportOf(empty)->text().isEmpty());
}

void TestViewerWindow::reportReplacedByANewRunOffersReload() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    auto* bar = part<QWidget>(*w, "changedBar");
    // A freshly loaded report is unchanged and its notice bar hidden.
    QVERIFY(!w->reportChanged() && bar->isHidden());
    // As a run writes it: a new file renamed over the old one.
    QByteArray changed = readAll(f.report);
    changed.replace("TITLE PAGE", "TITLE PAGES");
    const QString written = f.dir.filePath("small.out.new");
    write(written, changed);
    // Remove then rename, so the path now names a new file. The watch must still see the change.
    QVERIFY(QFile::remove(f.report) && QFile::rename(written, f.report));
    QTRY_VERIFY(w->reportChanged());
    QVERIFY(!bar->isHidden());
    // The change is only offered: the shown text stays the old one until Reload is pressed.
    QVERIFY(!reportOf(*w)->text().contains(QStringLiteral("TITLE PAGES")));
    QSignalSpy finished(w.get(), &ViewerWindow::loadFinished);
    part<QPushButton>(*w, "reload")->click();
    QVERIFY(finished.wait());
    QVERIFY(!w->reportChanged());
    QCOMPARE(reportOf(*w)->text(), QString::fromUtf8(changed));
    // And again, written in place this time: the watch goes on with the new file.
    write(f.report, changed + "more\n");
    // The second change is written into the renamed file in place, so the watch must have moved on
    // to the new file after the reload.
    QTRY_VERIFY(w->reportChanged());
}

namespace {

// The report's lines from the pieces of a print layout, which must each fit
// the page.
QStringList linesOfLayout(const PrintLayout& layout, QPaintDevice* device, qreal width) {
    // Rebuilds the report's lines from the layout's pieces, each measured in the layout's font on
    // the device. A continuation piece has indent less room: with a width of 1000 and an indent of
    // 40 it must fit in 960.
    const QFontMetricsF metrics(layout.font, device);
    QStringList lines;
    for (const PrintedLine& piece : layout.lines) {
        const qreal room = width - (piece.continues ? layout.indent : 0);
        // A piece too wide, or a continuation with no line before it, logs a warning and returns
        // an empty list, which fails the caller's comparison.
        if (metrics.horizontalAdvance(piece.text) > room || (piece.continues && lines.isEmpty())) {
            qWarning("does not fit: %s", qPrintable(piece.text));
            return {};
        }
        if (piece.continues)
            lines.back() += piece.text;
        else
            lines.push_back(piece.text);
    }
    return lines;
}

QPrinter* pdfPrinter(QPrinter& printer, const QString& path) {
    // Output goes to the named PDF file instead of a physical printer.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return &printer;
}

} // namespace

void TestViewerWindow::printLayoutWrapsWhatIsTooWide_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pieces");
    // "saved: yes " forty times is 440 characters, 439 once trimmed, with spaces at which to
    // break.
    const QString words = QStringLiteral("saved: yes ").repeated(40);
    // Here pieces is the exact piece count expected at the normal print size, or -1 where wrapping
    // is expected.
    QTest::newRow("short lines stay as they are, blank ones too") << "a\n\n  b c\n" << 3;
    QTest::newRow("a line of words breaks after a space") << words.trimmed() << -1;
    QTest::newRow("a line with no space breaks where the page ends") << QString(900, 'x') << -1;
    // U+1D11E is one character stored as two UTF-16 units, so 300 of them make 600 units.
    QTest::newRow("a character of two units is never parted")
        << QStringLiteral("\U0001D11E").repeated(300) << -1;
    QTest::newRow("carriage returns are not printed") << "one\r\ntwo\r\n" << 2;
}

void TestViewerWindow::printLayoutWrapsWhatIsTooWide() {
    QFETCH(QString, text);
    QFETCH(int, pieces);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, dir.filePath("x.pdf"));
    // The printable part of the page in device pixels at the printer's resolution; its width is
    // the room for each line.
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    const PrintLayout layout = layOutForPrint(text, font, &printer, page);
    // The expected text drops carriage returns and one final newline, because the layout makes no
    // line after the last newline.
    QString expected = text;
    expected.remove(QLatin1Char('\r'));
    if (expected.endsWith(QLatin1Char('\n')))
        expected.chop(1);
    QCOMPARE(linesOfLayout(layout, &printer, page.width()).join(QLatin1Char('\n')), expected);
    // Text that fits stays at kPrintPointSize with one piece per line. Text that needs wrapping is
    // set at kSmallestPrintPointSize and split into more than one piece.
    if (pieces >= 0) {
        QCOMPARE(int(layout.lines.size()), pieces);
        QCOMPARE(layout.font.pointSizeF(), kPrintPointSize);
    } else {
        QCOMPARE(layout.font.pointSizeF(), kSmallestPrintPointSize);
        QVERIFY(layout.lines.size() > 1);
    }
    // In the words row, every piece ends with "yes " or "yes", so breaks fall after a space and
    // not inside a word.
    if (text.startsWith(QLatin1String("saved")))
        for (const PrintedLine& piece : layout.lines)
            QVERIFY2(piece.text.endsWith(QLatin1String("yes ")) ||
                         piece.text.endsWith(QLatin1String("yes")),
                     qPrintable(piece.text));
    // 0xD834 starts that row's surrogate pairs. No piece may end on a high surrogate, so a pair is
    // never split across pieces.
    if (text.startsWith(QChar(0xD834)))
        for (const PrintedLine& piece : layout.lines)
            QVERIFY(!piece.text.back().isHighSurrogate());
}

void TestViewerWindow::pdfOfALongReportHoldsEveryCharacter() {
    // ca533's report has lines wider than a page at the usual size, which
    // were once cut at the page's edge.
    QVERIFY2(!otherRunReport_.isEmpty(), qPrintable(runError_));
    const auto w = openOn(otherRunReport_);
    const QString text = reportOf(*w)->text();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("ca533.pdf");
    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, pdf);
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    // The layout uses the report view's own font, as printing from the window does.
    const PrintLayout layout = layOutForPrint(text, reportOf(*w)->editor()->font(), &printer, page);
    // A trailing newline leaves an empty last element after split, which is removed to match the
    // layout's lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.back().isEmpty())
        lines.removeLast();
    QCOMPARE(linesOfLayout(layout, &printer, page.width()), lines);
    // Counts the continuation pieces, that is the wraps the layout needed.
    int continued = 0;
    for (const PrintedLine& piece : layout.lines)
        continued += piece.continues;
    qInfo("%d lines at %.2f points, %d pieces carried on", int(lines.size()),
          layout.font.pointSizeF(), continued);
    // The segment tables (over a hundred lines) stay whole; a few long lines wrap.
    QVERIFY(continued > 0 && continued < lines.size() / 100);
    QVERIFY(layout.font.pointSizeF() >= kSmallestPrintPointSize);
    QCOMPARE(w->exportReportPdf(pdf), QString());

    // And the PDF itself, read back: its text page by page, less each page's
    // number, is the report's, leaving out only the spaces.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext is not installed (tools/install-deps --tests)");
    QProcess read;
    // With -layout, the text keeps its page positions, and "-" sends the output to stdout.
    read.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(read.waitForFinished(60000));
    QCOMPARE(read.exitCode(), 0);
    const QStringList pages = QString::fromUtf8(read.readAllStandardOutput()).split(QChar('\f'));
    // Each page ends in a form feed, so splitting gives one more element than there are pages.
    QCOMPARE(pages.size() - 1, layout.pages()); // each page ends in a form feed
    QString printed;
    const QRegularExpression footer(QStringLiteral("run.out, page \\d+ of \\d+\\s*$"));
    // p is taken by value so remove edits a copy, dropping the footer at each page's end before
    // the pages are joined.
    for (QString p : pages)
        printed += p.remove(footer);
    const QRegularExpression space(QStringLiteral("\\s+"));
    // All whitespace is removed from both sides, so indents, wrapping and spacing do not count,
    // while every other character must match in order.
    QCOMPARE(printed.remove(space), QString(text).remove(space));

    // Pages chosen in the print dialog: those and no others.
    const QString part = dir.filePath("pages.pdf");
    QPrinter some(QPrinter::HighResolution);
    pdfPrinter(some, part);
    some.setDocName(QStringLiteral("run.out"));
    some.setPrintRange(QPrinter::PageRange);
    // setFromTo(2, 3) with PageRange asks for pages two and three only.
    some.setFromTo(2, 3);
    QVERIFY(reportOf(*w)->print(&some));
    read.start(pdftotext, {QStringLiteral("-layout"), part, QStringLiteral("-")});
    QVERIFY(read.waitForFinished(60000));
    const QStringList chosen = QString::fromUtf8(read.readAllStandardOutput()).split(QChar('\f'));
    QCOMPARE(chosen.size() - 1, 2);
    // The footers show the pages chosen keep their own numbers and the full page count.
    QVERIFY(chosen[0].contains(QStringLiteral("run.out, page 2 of %1").arg(layout.pages())));
    QVERIFY(chosen[1].contains(QStringLiteral("run.out, page 3 of %1").arg(layout.pages())));
}

void TestViewerWindow::graphExportOfEachTab() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    // The report tab has no graph, so export fails with a message.
    QVERIFY(!w->exportCurrentGraph(f.dir.filePath("report.png")).isEmpty()); // the text is no graph
    for (int tab = ViewerWindow::SegmentsTab; tab <= ViewerWindow::SpansTab; ++tab) {
        tabsOf(*w)->setCurrentIndex(tab);
        // Each graph tab is exported in three formats.
        for (const char* ext : {"png", "svg", "pdf"}) {
            const QString path = f.dir.filePath(QStringLiteral("tab%1.%2").arg(tab).arg(ext));
            QCOMPARE(w->exportCurrentGraph(path), QString());
            // The file must be more than 500 bytes, a little more than an empty file of these
            // formats would be.
            QVERIFY(QFileInfo(path).size() > 500);
        }
    }
}

void TestViewerWindow::closingTheOwnerClosesItsViewers() {
    FixtureCopy f;
    QWidget owner;
    owner.show();
    // Opened with an owner, yet made a top-level window of its own. QPointer turns null once a
    // viewer is deleted.
    QPointer<ViewerWindow> a = ViewerWindow::openReport(f.report, &owner);
    QPointer<ViewerWindow> b = ViewerWindow::openReport(f.report, &owner);
    // Opened with no owner, so nothing but its own close ends it.
    QPointer<ViewerWindow> free = ViewerWindow::openReport(f.report);
    QVERIFY(a && b && a->isVisible() && b->isVisible());
    QVERIFY(a->isWindow() && a->parentWidget() == nullptr); // a window of its own
    owner.showMinimized();                                  // the user putting it away is no close
    QVERIFY(a && a->isVisible());
    owner.close();
    // Closing the owner closes its viewers. QTRY_VERIFY waits for their deletion to be carried out
    // by the event loop.
    QTRY_VERIFY(a.isNull() && b.isNull());
    QVERIFY(free && free->isVisible());
    free->close();
    QTRY_VERIFY(free.isNull());
    // openWindows lists live viewers; with all three gone it is empty.
    QVERIFY(ViewerWindow::openWindows().isEmpty());
}

void TestViewerWindow::droppedReportOpensInANewWindow() {
    FixtureCopy f;
    const auto w = openOn(f.report);
    const int before = int(ViewerWindow::openWindows().size());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(f.report)});
    // The enter event is accepted only if the window takes the dragged file, here a local report
    // URL.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.get(), &drop);
    // The drop opens a new window, appended last to openWindows, on the same report, while the
    // first window keeps its own.
    QCOMPARE(int(ViewerWindow::openWindows().size()), before + 1);
    ViewerWindow* opened = ViewerWindow::openWindows().back();
    QCOMPARE(opened->reportPath(), w->reportPath());
    // The new window shows before its results are loaded, so the test waits until they arrive.
    QTRY_VERIFY(opened->hasResults()); // it loads behind its window
    opened->close();
}

void TestViewerWindow::realRunFlagLettersFitTheirTiles_data() {
    QTest::addColumn<int>("segment");
    QTest::newRow("the run's 50-year segments") << 50;
    QTest::newRow("40-year segments set in the window") << 40;
}

void TestViewerWindow::realRunFlagLettersFitTheirTiles() {
    // ca533's segments in the window as it first opens, at 96 dpi: every
    // flagged tile, "AB" among them, has its letters (one above the other in
    // tiles too narrow for them side by side).
    QFETCH(int, segment);
    QVERIFY2(!otherRunReport_.isEmpty(), qPrintable(runError_));
    const auto w = openOn(otherRunReport_);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // For 40-year segments the run is redone in the window through the edit panel, with the lag
    // set to half the segment length: 20 here.
    if (segment != 50) {
        tabsOf(*w)->setCurrentIndex(ViewerWindow::SeriesTab);
        EditPanel* panel = part<EditPanel>(*w, "edits");
        // The panel must have its analysis and be idle before options can be set; each wait is
        // allowed 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
        quendal::Options o = panel->options();
        o.segmentLength = segment;
        o.lag = segment / 2;
        // setOptions returns an error text, empty on success; the results then report the new
        // segment length.
        QCOMPARE(panel->setOptions(o), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
        QCOMPARE(w->results()->segmentLength, segment);
    }
    tabsOf(*w)->setCurrentIndex(ViewerWindow::SegmentsTab);
    const SegmentGrid grid = segmentGrid(*w->results());
    const SegmentsGeometry g = segmentsGeometry(grid, QRectF(segmentsOf(*w)->rect()));
    QStringList flags;
    for (int row = 0; row < g.rows; ++row)
        for (int column = 0; column < g.columns; ++column)
            if (const Segment* s = grid.cell(*w->results(), row, column); s && s->flagged()) {
                flags << s->flag;
                // Half a pixel is taken off each side, the room inside the tile's outline.
                const QSizeF tile = g.cell(row, column).adjusted(0.5, 0.5, -0.5, -0.5).size();
                // The letters must fit either side by side or stacked; either font function gives
                // no font when they do not fit.
                QVERIFY2(tileLetterFont(s->flag, tile) || stackedTileLetterFont(s->flag, tile),
                         qPrintable(QStringLiteral("%1 in %2 x %3")
                                        .arg(s->flag)
                                        .arg(tile.width())
                                        .arg(tile.height())));
            }
    QVERIFY(flags.contains(QStringLiteral("AB")));
}

void TestViewerWindow::realRunOpensWithGraphs() {
    QVERIFY2(!runReport_.isEmpty(), qPrintable(runError_));
    if (!QFile::exists(resultsPathFor(runReport_)))
        QSKIP("this quendal writes no results file yet");
    const auto w = openOn(runReport_);
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    QCOMPARE(w->notice(), QString());
    // Eight outline entries in the real run's report, one for each part heading it holds.
    QCOMPARE(reportOf(*w)->outline()->count(), 8);
    QCOMPARE(undatedChoiceOf(*w)->currentText(), QStringLiteral("UNDATD"));
    // The report's best candidate puts the series back at its true years.
    QCOMPARE(undatedSeriesOf(*w)->shift(), 1000);
    // Each candidate tells its dating probability, as the results file gives it.
    const QListWidget* list = candidatesOf(*w);
    const Undated& u = w->results()->undated.front();
    // One list row per candidate in the results file, each with its tooltip built by candidateTip
    // from that candidate.
    QCOMPARE(list->count(), int(u.candidates.size()));
    for (int k = 0; k < list->count(); ++k) {
        QVERIFY(!std::isnan(u.candidates[size_t(k)].pCorrected));
        QVERIFY2(list->item(k)->text().contains(QStringLiteral("p corr. ")),
                 qPrintable(list->item(k)->text()));
        QCOMPARE(list->item(k)->toolTip(), candidateTip(u.candidates[size_t(k)]));
    }
}

void TestViewerWindow::realRunShiftGivesTheReportedStatistics() {
    QVERIFY2(!runReport_.isEmpty(), qPrintable(runError_));
    if (!QFile::exists(resultsPathFor(runReport_)))
        QSKIP("this quendal writes no results file yet");
    const auto w = openOn(runReport_);
    QVERIFY2(w->hasResults(), qPrintable(w->notice()));
    const Results& r = *w->results();
    // Each candidate of the undated series: the view moved there gives the
    // figures of the results file, and r and t as the report's Part 8 prints them.
    const QString report = reportOf(*w)->text();
    const Undated& u = r.undated.front();
    // At least five candidates are needed so the loop checks more than the top placing.
    QVERIFY(u.candidates.size() >= 5);
    for (size_t k = 0; k < u.candidates.size(); ++k) {
        const Candidate& c = u.candidates[k];
        candidatesOf(*w)->setCurrentRow(int(k));
        const quendal::PairStatistics& s = undatedSeriesOf(*w)->statistics();
        QCOMPARE(undatedSeriesOf(*w)->shift(), c.shift);
        QCOMPARE(s.overlap, c.overlap);
        // Tolerances of 5e-4 for r and 5e-3 for t allow for rounding in the results file.
        QVERIFY2(
            same(s.r, c.r, 5e-4) && same(s.t, c.t, 5e-3),
            qPrintable(QStringLiteral("candidate %1: r %2 t %3").arg(k + 1).arg(s.r).arg(s.t)));
        QVERIFY(same(s.glk.percent, c.glk, 0.05) && same(s.tbp, c.tbp, 5e-3) &&
                same(s.tho, c.tho, 5e-3));
        // Matches a Part 8 row: leading spaces, the rank k+1, the first and last year, the signed
        // shift, then r to three places and t to two, all as the view computed them.
        // MultilineOption lets ^ match at each line start.
        const QRegularExpression line(QStringLiteral("^\\s+%1\\s+%2-%3\\s+%4\\s+%5\\s+%6\\s")
                                          .arg(k + 1)
                                          .arg(c.first)
                                          .arg(c.last)
                                          .arg(QRegularExpression::escape(signedYears(c.shift)),
                                               figure(s.r, 3), figure(s.t, 2)),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(report).hasMatch(), qPrintable(line.pattern()));
    }
    // Each dated series at its stated years: the figures of its own line.
    for (int i = 0; i < int(r.series.size()); ++i) {
        const SeriesEntry& s = r.series[size_t(i)];
        if (!s.dated)
            continue;
        // Each dated series is shown at its stated years, so its statistics must match that
        // series' own figures.
        w->showSeries(i);
        const quendal::PairStatistics& got = seriesOf(*w)->statistics();
        QVERIFY2(same(got.r, s.r, 5e-4), qPrintable(s.id));
        QVERIFY2(same(got.glk.percent, s.glk, 0.05) && same(got.tbp, s.tbp, 5e-3) &&
                     same(got.tho, s.tho, 5e-3),
                 qPrintable(s.id));
    }
}

void TestViewerWindow::realRunSegmentsAtTheirShiftsGiveTheReportedCorrelations_data() {
    QTest::addColumn<QString>("report");
    QTest::newRow("co021") << runReport_;
    QTest::newRow("ca533, with segments flagged A and B") << otherRunReport_;
}

void TestViewerWindow::realRunSegmentsAtTheirShiftsGiveTheReportedCorrelations() {
    QFETCH(QString, report);
    QVERIFY2(!report.isEmpty(), qPrintable(runError_));
    // The results are loaded directly with no window, and loaded.error gives the reason when
    // loading fails.
    const LoadedResults loaded = loadResults(resultsPathFor(report));
    QVERIFY2(loaded.results, qPrintable(loaded.error));
    const Results& r = *loaded.results;
    // Every checked segment of every dated series: its r at the stated dates
    // and its best r at its best shift, as the segment table gives them.
    int checked = 0, moved = 0, flagged = 0;
    for (const SeriesEntry& s : r.series)
        for (const Segment& seg : s.segments) {
            // A segment with a NaN r is skipped and not counted.
            if (std::isnan(seg.r))
                continue;
            ++checked;
            flagged += seg.flagged();
            // The segment's r is recomputed from its first and last year at shift 0 and must match
            // to within 1e-9.
            const double atZero = statisticsOfYears(r, s, seg.first, seg.last, 0).r;
            QVERIFY2(same(atZero, seg.r, 1e-9), qPrintable(QStringLiteral("%1 %2: %3 vs %4")
                                                               .arg(s.id)
                                                               .arg(seg.first)
                                                               .arg(atZero)
                                                               .arg(seg.r)));
            // A segment whose best shift is not zero and whose best r is defined is checked again
            // at that shift.
            if (seg.bestShift != 0 && !std::isnan(seg.bestR)) {
                ++moved;
                const double atBest = statisticsOfYears(r, s, seg.first, seg.last, seg.bestShift).r;
                QVERIFY2(same(atBest, seg.bestR, 1e-9), qPrintable(s.id));
            }
        }
    // More than a hundred checked segments, so the comparison covers the tables at large. For
    // ca533, flagged and moved segments must also both have occurred.
    QVERIFY(checked > 100);
    if (report == otherRunReport_)
        QVERIFY(flagged > 0 && moved > 0);
}

QR_TEST_MAIN(TestViewerWindow)
#include "tst_viewer_window.moc"
