// The series view's own tools: zoom and pan of the years, the raw widths of
// the series and its master, and the skeleton plot (its rule on hand-computed
// cases, on a real series against tests/data/rwl/skeleton.py).
#include "GraphViews.h"
#include "Graphs.h"
#include "QtTestMain.h"
#include "RealRun.h"
#include "Results.h"
#include "ShiftModel.h"
#include "Skeleton.h"
#include "ViewerWindow.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace viewer;

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(viewer::YearRange)

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

const Results& fixture() {
    static const LoadedResults loaded = loadResults(QStringLiteral(VIEWER_TEST_DATA "/small.json"));
    if (!loaded.results)
        qFatal("cannot read the fixture: %s", qPrintable(loaded.error));
    return *loaded.results;
}

bool same(YearRange a, YearRange b) {
    return a.first == b.first && a.last == b.last;
}

QString text(YearRange r) {
    return QStringLiteral("%1-%2").arg(r.first).arg(r.last);
}

void send(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, to->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
}

} // namespace

class TestSeriesView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void skeletonRule_data();
    void skeletonRule();
    void skeletonFollowsTheShift();
    void zoomAndPanYears_data();
    void zoomAndPanYears();
    void viewZoomsPansAndResets();
    void wheelAndDragInTheView();
    void realSeriesAgainstNumpy();
    void windowChoosesTheDisplay();
    void flagLettersNeverOverprint_data();
    void flagLettersNeverOverprint();

private:
    QTemporaryDir runDir_;
    QString runReport_, runError_;
};

void TestSeriesView::initTestCase() {
    runReport_ = viewer_test::runQuendal(viewer_test::kCo021, runDir_.path(), &runError_);
}

void TestSeriesView::skeletonRule_data() {
    QTest::addColumn<std::vector<double>>("widths");
    QTest::addColumn<std::vector<int>>("marks");
    // Narrowness n = 1 - w / mean of the two neighbours: n >= 0.30 is 1, each
    // 0.05 more one more, 10 from n >= 0.75.
    QTest::newRow("30% narrower: 1") << std::vector<double>{1, 0.7, 1} << std::vector<int>{0, 1, 0};
    QTest::newRow("29% narrower: none")
        << std::vector<double>{1, 0.71, 1} << std::vector<int>{0, 0, 0};
    QTest::newRow("35% narrower: 2")
        << std::vector<double>{1, 0.65, 1} << std::vector<int>{0, 2, 0};
    QTest::newRow("half: 5") << std::vector<double>{2, 1, 2} << std::vector<int>{0, 5, 0};
    QTest::newRow("a quarter: 10") << std::vector<double>{2, 0.5, 2} << std::vector<int>{0, 10, 0};
    QTest::newRow("narrower than a quarter stays 10")
        << std::vector<double>{1, 0.05, 1} << std::vector<int>{0, 10, 0};
    QTest::newRow("absent ring: 10")
        << std::vector<double>{0.8, 0, 1.2} << std::vector<int>{0, 10, 0};
    // 0.5 against (0.4 + 1.6) / 2 = 1: n = 0.5, mark 5, though wider than 0.4.
    QTest::newRow("against the neighbours' mean")
        << std::vector<double>{0.4, 0.5, 1.6} << std::vector<int>{0, 5, 0};
    // 1.5 after 2 is less than 30% under (2 + 1.5) / 2; 1 after 2 would be 1.
    QTest::newRow("wider and level rings: none")
        << std::vector<double>{1, 2, 1.5, 1.5, 1.5} << std::vector<int>{0, 0, 0, 0, 0};
    QTest::newRow("level ring after a wide one: 1")
        << std::vector<double>{1, 2, 1, 1, 1} << std::vector<int>{0, 0, 1, 0, 0};
    // First and last ring have one neighbour; a missing ring marks nothing
    // beside it; 0.1 between 1 and 1 is 10.
    QTest::newRow("ends and missing rings")
        << std::vector<double>{0.1, 1, 0.1, kNan, 1, 0.1, 1, 0.1}
        << std::vector<int>{0, 0, 0, 0, 0, 10, 0, 0};
    QTest::newRow("neighbours both absent: none")
        << std::vector<double>{0, 0, 0} << std::vector<int>{0, 0, 0};
    // (1.0 + 0.2) / 2 = 0.6 against 0.6: level, no mark; 0.5 against 1.0: 5.
    QTest::newRow("a run of rings")
        << std::vector<double>{1.0, 0.5, 1.0, 0.6, 0.2} << std::vector<int>{0, 5, 0, 0, 0};
    QTest::newRow("too short") << std::vector<double>{0.5, 1} << std::vector<int>{0, 0};
    QTest::newRow("empty") << std::vector<double>{} << std::vector<int>{};
}

void TestSeriesView::skeletonRule() {
    QFETCH(std::vector<double>, widths);
    QFETCH(std::vector<int>, marks);
    QCOMPARE(skeletonMarks(widths), marks);
}

// Marks of the series at 1001 and 1004, of the master at 1002 and 1005: they
// meet with the series one year later, and the plot counts them then.
void TestSeriesView::skeletonFollowsTheShift() {
    Results r;
    r.master.first = 1000;
    r.master.widths = {1, 1, 0.5, 1, 1, 0.5, 1, 1};
    r.master.index = r.master.widths;
    SeriesEntry s;
    s.id = QStringLiteral("S");
    s.dated = false; // compared with the whole master
    s.first = 1000;
    s.last = 1005;
    s.raw = {1, 0.5, 1, 1, 0.5, 1};
    s.index = s.raw;
    const SkeletonPlot at0 = skeletonPlot(r, s, 0, {1000, 1007}, {});
    QCOMPARE(at0.seriesMarked, 2);
    QCOMPARE(at0.common, 0);
    QCOMPARE(at0.master, (std::vector<int>{0, 0, 5, 0, 0, 5, 0, 0}));
    const SkeletonPlot later = skeletonPlot(r, s, 1, {1000, 1007}, {});
    QCOMPARE(later.common, 2);
    QCOMPARE(later.shift, 1);
    QVERIFY(later.title.contains(QStringLiteral("shifted +1")));
    QCOMPARE(skeletonPlot(r, s, -1, {1000, 1007}, {}).common, 0);
}

void TestSeriesView::zoomAndPanYears_data() {
    QTest::addColumn<YearRange>("shown");
    QTest::addColumn<double>("year");
    QTest::addColumn<double>("factor"); // 0: pan by `pan` instead
    QTest::addColumn<int>("pan");
    QTest::addColumn<YearRange>("expected");
    const YearRange all{1000, 1099};
    const auto row = [&](const char* name, YearRange shown, double year, double factor, int pan,
                         YearRange expected) {
        QTest::newRow(name) << shown << year << factor << pan << expected;
    };
    row("closer around the middle", all, 1050, 0.5, 0, {1025, 1074});
    row("closer at the left edge keeps it", all, 1000, 0.5, 0, {1000, 1049});
    row("closer at the right edge keeps it", all, 1100, 0.5, 0, {1050, 1099});
    // 1025 - 0.25 * 50 = 1012.5, rounded away from zero.
    row("a quarter in keeps the year under the pointer", all, 1025, 0.5, 0, {1013, 1062});
    row("never fewer than ten years", {1040, 1059}, 1050, 0.01, 0, {1045, 1054});
    row("a tiny step still zooms", all, 1050, 0.999, 0, {1001, 1099});
    row("out: no more than all", {1025, 1074}, 1050, 4, 0, all);
    row("out near an edge stays inside", {1000, 1049}, 1000, 1.5, 0, {1000, 1074});
    row("pan later", {1000, 1049}, 0, 0, 10, {1010, 1059});
    row("pan past the end stops there", {1000, 1049}, 0, 0, 500, {1050, 1099});
    row("pan before the start stops there", {1030, 1079}, 0, 0, -500, {1000, 1049});
}

void TestSeriesView::zoomAndPanYears() {
    QFETCH(YearRange, shown);
    QFETCH(double, year);
    QFETCH(double, factor);
    QFETCH(int, pan);
    QFETCH(YearRange, expected);
    const YearRange all{1000, 1099};
    const YearRange got =
        factor > 0 ? zoomYears(shown, year, factor, all) : panYears(shown, pan, all);
    QVERIFY2(same(got, expected), qPrintable(text(got) + QStringLiteral(" not ") + text(expected)));
}

void TestSeriesView::viewZoomsPansAndResets() {
    SeriesView view;
    view.resize(900, 500);
    view.setSeries(&fixture(), 0);
    const YearRange all = view.allYears();
    QVERIFY(all.years() > 40);
    QVERIFY(same(view.shownYears(), all));
    QVERIFY(!view.zoomed());

    const double middle = (all.first + all.last + 1) / 2.0;
    view.zoomAt(middle, 0.5);
    const YearRange half = view.shownYears();
    QVERIFY2(std::abs(half.years() - all.years() / 2) <= 1, qPrintable(text(half)));
    QVERIFY(std::abs((half.first + half.last + 1) / 2.0 - middle) <= 1);
    view.panBy(-5);
    QCOMPARE(view.shownYears().first, half.first - 5);
    QCOMPARE(view.shownYears().years(), half.years());

    // Moving the series keeps the years shown; a ring is picked (right click)
    // where it is drawn, in the series' own years.
    view.setShift(2);
    QCOMPARE(view.shownYears().first, half.first - 5);
    for (const double x : {300.5, 600.5})
        QCOMPARE(view.yearAt({x, 200}),
                 std::optional<int>(static_cast<int>(std::floor(view.axisYearAt(x))) - 2));
    view.setDisplay(SeriesView::Display::Skeleton);
    QCOMPARE(view.yearAt({300.5, 200}),
             std::optional<int>(static_cast<int>(std::floor(view.axisYearAt(300.5))) - 2));
    view.setDisplay(SeriesView::Display::Indices);

    // The keys: 0 shows all, + zooms in, - out again to all.
    QTest::keyClick(&view, Qt::Key_0);
    QVERIFY(!view.zoomed());
    const YearRange allShifted = view.allYears();
    QVERIFY(same(view.shownYears(), allShifted));
    QTest::keyClick(&view, Qt::Key_Plus);
    QVERIFY(view.shownYears().years() < allShifted.years());
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&view, Qt::Key_Minus);
    QVERIFY(!view.zoomed());
    QVERIFY(same(view.shownYears(), allShifted));

    // Years asked for: as asked, at least ten, inside all.
    view.showYears({allShifted.first + 10, allShifted.first + 29});
    QVERIFY(same(view.shownYears(), {allShifted.first + 10, allShifted.first + 29}));
    view.showYears({allShifted.first + 10, allShifted.first + 12});
    QVERIFY(same(view.shownYears(), {allShifted.first + 10, allShifted.first + 19}));
    view.showYears({allShifted.last - 5, allShifted.last + 30});
    QVERIFY(same(view.shownYears(), {allShifted.last - 35, allShifted.last}));

    // Another series starts with all its years.
    view.zoomAt(middle, 0.3);
    QVERIFY(view.zoomed());
    view.setSeries(&fixture(), 1);
    QVERIFY(!view.zoomed());
    QVERIFY(same(view.shownYears(), view.allYears()));
}

void TestSeriesView::wheelAndDragInTheView() {
    SeriesView view;
    view.resize(900, 500);
    view.setSeries(&fixture(), 0);
    const YearRange all = view.allYears();
    // One notch up at a third of the way: 80% of the years, the year under
    // the pointer still under it (to a year).
    const QPointF at(view.width() / 3.0, view.height() / 2.0);
    const double before = view.axisYearAt(at.x());
    QWheelEvent wheel(at, view.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    const YearRange zoomed = view.shownYears();
    QCOMPARE(zoomed.years(), static_cast<int>(std::lround(all.years() * 0.8)));
    QVERIFY2(std::abs(view.axisYearAt(at.x()) - before) <= 1,
             qPrintable(QString::number(view.axisYearAt(at.x())) + " " + QString::number(before)));
    // Half a notch at a time: nothing until a whole one is made up.
    QWheelEvent halfNotch(at, view.mapToGlobal(at), {}, {0, 60}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &halfNotch);
    QVERIFY(same(view.shownYears(), zoomed));
    QCoreApplication::sendEvent(&view, &halfNotch);
    QVERIFY(view.shownYears().years() < zoomed.years());
    const YearRange closer = view.shownYears();

    // A drag to the left by ten years' width shows ten years later (as far as
    // there are years).
    const double perYear = (view.axisYearAt(500) - view.axisYearAt(400)) / 100;
    const double tenYears = 10 / perYear;
    const QPointF from(600, 200), to(600 - tenYears, 200);
    send(&view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(&view, QEvent::MouseMove, to, Qt::LeftButton);
    send(&view, QEvent::MouseButtonRelease, to, Qt::NoButton);
    const int expected = std::min(closer.first + 10, all.last - closer.years() + 1);
    QCOMPARE(view.shownYears().first, expected);
    QCOMPARE(view.shownYears().years(), closer.years());

    // A double click shows all again.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    QVERIFY(same(view.shownYears(), all));
}

// co021 without 646118, series 641114: the skeleton marks and the master's
// widths beside it as tests/data/rwl/skeleton.py computes them with numpy.
void TestSeriesView::realSeriesAgainstNumpy() {
    QVERIFY2(!runReport_.isEmpty(), qPrintable(runError_));
    const LoadedResults loaded = loadResults(resultsPathFor(runReport_));
    QVERIFY2(loaded.results, qPrintable(loaded.error));
    const Results& r = *loaded.results;
    const SeriesEntry* s = r.find(QStringLiteral("641114"), true);
    QVERIFY(s != nullptr);
    QCOMPARE(s->first, 1270);
    QCOMPARE(s->last, 1963);

    const std::vector<int> marks = skeletonMarks(s->raw);
    int marked = 0, sum = 0, tens = 0;
    QStringList firstMarked;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] == 0)
            continue;
        ++marked;
        sum += marks[i];
        tens += marks[i] == 10;
        if (firstMarked.size() < 8)
            firstMarked
                << QStringLiteral("%1:%2").arg(s->first + static_cast<int>(i)).arg(marks[i]);
    }
    QCOMPARE(marked, 180);
    QCOMPARE(sum, 912);
    QCOMPARE(tens, 37);
    QCOMPARE(firstMarked.join(QLatin1Char(' ')),
             QStringLiteral("1273:2 1276:3 1278:1 1280:5 1283:3 1285:3 1292:2 1295:8"));

    const MasterWidths beside = masterWidthsBeside(r, *s);
    QVERIFY(std::abs(beside.seriesMean - 0.297049) < 1e-6);
    const std::pair<int, double> expected[] = {
        {1300, 0.610613}, {1500, 0.063719}, {1700, 0.283475}, {1900, 0.111188}};
    for (const auto& [year, mm] : expected) {
        const double got = beside.widths[static_cast<size_t>(year - beside.first)];
        QVERIFY2(std::abs(got - mm) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2 not %3").arg(year).arg(got, 0, 'f', 6).arg(mm)));
    }

    // Each display draws the real series (the view builds its data as it paints).
    SeriesView view;
    view.resize(1000, 600);
    view.setSeries(&r, static_cast<int>(s - r.series.data()));
    for (auto d : {SeriesView::Display::Indices, SeriesView::Display::Widths,
                   SeriesView::Display::Skeleton}) {
        view.setDisplay(d);
        QVERIFY(!view.grab().isNull());
    }
}

void TestSeriesView::windowChoosesTheDisplay() {
    // A copy: nothing the window does may touch the fixture.
    QTemporaryDir dir;
    for (const char* name : {"small.out", "small.json"})
        QVERIFY(QFile::copy(QStringLiteral(VIEWER_TEST_DATA "/") + QLatin1String(name),
                            dir.filePath(QLatin1String(name))));
    ViewerWindow w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(w.load(dir.filePath(QStringLiteral("small.out"))));
    auto* choice = w.findChild<QComboBox*>(QStringLiteral("seriesDisplay"));
    auto* view = w.findChild<SeriesView*>(QStringLiteral("series"));
    QVERIFY(choice && view);
    QCOMPARE(view->display(), SeriesView::Display::Indices);
    const int skeleton = choice->findText(QStringLiteral("Skeleton plot"));
    QVERIFY(skeleton >= 0);
    choice->setCurrentIndex(skeleton);
    emit choice->activated(skeleton);
    QCOMPARE(view->display(), SeriesView::Display::Skeleton);
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    QCOMPARE(view->display(), SeriesView::Display::Widths);
}

void TestSeriesView::flagLettersNeverOverprint_data() {
    QTest::addColumn<double>("step"); // pixels between the starts of the flagged segments
    QTest::addColumn<QString>("drawn");
    // "AB" 20 pixels wide; segments lagged 25 years.
    QTest::newRow("zoomed in: every letter") << 40.0 << QStringLiteral("11111");
    QTest::newRow("whole series, 12 px a lag: each other") << 12.0 << QStringLiteral("10101");
    QTest::newRow("a long series: one in three") << 8.0 << QStringLiteral("10010");
}

// At a whole-series zoom the letters of overlapping flagged segments were
// drawn over each other ("AEABAB..."): only those clear of the last drawn are.
void TestSeriesView::flagLettersNeverOverprint() {
    QFETCH(double, step);
    QFETCH(QString, drawn);
    std::vector<QRectF> labels;
    for (int i = 0; i < 5; ++i)
        labels.emplace_back(100 + i * step, 10, 20, 14);
    QString got;
    for (bool b : labelsClearOfEachOther(labels))
        got += b ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, drawn);
}

QR_TEST_MAIN(TestSeriesView)
#include "tst_viewer_series_view.moc"
