// The graphs of one row per series at any size: Segments and Time spans keep
// every row readable and reachable by scrolling, and their exports hold every
// series, on a generated set of 2,000 dated series (and a few undated).
#include "GraphExport.h"
#include "GraphModels.h"
#include "GraphViews.h"
#include "Graphs.h"
#include "QtTestMain.h"
#include "Results.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace viewer;

namespace {

// `dated` series over 1500-1999, of 80 to 330 years, with segments of 50
// years lagged 25; every 7th segment flagged, every 11th not checked; and
// `undated` series at years 1-100.
Results generated(int dated, int undated) {
    // The series, the master and the segments are filled here in that order; `r.critical` is a
    // fixed value that no code shown in this file reads back.
    Results r;
    r.critical = 0.3281;
    r.master.first = 1500;
    // The master holds one value per year for 1500 to 1999, so 500 entries starting at `first`,
    // each of them 1.0.
    r.master.values.assign(500, 1.0);
    // Every year's depth is the count of dated series, so with 2000 series each entry is 2000.
    r.master.depth.assign(500, dated);
    // This counter runs across all series rather than restarting for each one, so the every-7th
    // flag and every-11th missing `r` count segments over the whole set.
    int segment = 0;
    for (int i = 0; i < dated; ++i) {
        SeriesEntry s;
        s.id = QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0'));
        // The start year wraps every 150 series: for i = 3 it is 1500 + 111 = 1611.
        s.first = 1500 + (i * 37) % 150;
        // The length is at least 80 years and is clipped at 1999: for i = 3 the last year is
        // min(1999, 1611 + 79 + 159) = 1849.
        s.last = std::min(1999, s.first + 79 + (i * 53) % 250);
        // Segments begin at the first multiple of 25 at or after the series' start, and they stop
        // once a full 50 years no longer fits: for 1611 the first one is (1635 / 25) * 25 =
        // 1625–1674.
        for (int first = (s.first + 24) / 25 * 25; first + 49 <= s.last; first += 25, ++segment) {
            Segment g;
            g.first = first;
            g.last = first + 49;
            // Segments whose global index is a multiple of 11 get a NaN `r`; the others get one of
            // ten steps from 0.2 to 0.74, for example segment 3 gives 0.2 + 0.6 * 1 / 10 = 0.26.
            g.r = segment % 11 == 0 ? std::nan("") : 0.2 + 0.6 * ((segment * 7) % 10) / 10.0;
            g.bestR = std::nan("");
            if (segment % 7 == 0)
                g.flag = QStringLiteral("A");
            s.segments.push_back(g);
        }
        r.series.push_back(std::move(s));
    }
    for (int i = 0; i < undated; ++i) {
        SeriesEntry s;
        s.id = QStringLiteral("U%1").arg(i);
        s.dated = false;
        s.first = 1;
        s.last = 100;
        r.series.push_back(std::move(s));
    }
    return r;
}

const Results& big() {
    // The set is built once, on the first call, and every test that asks for 2000 series reuses
    // it; it holds 2000 dated and 5 undated series.
    static const Results r = generated(2000, 5);
    return r;
}

// The rows that scrolling through `total` rows page by page shows, each
// counted once; fails when a window is empty or skips a row.
bool pagesCoverEveryRow(int total, const std::function<RowWindow(int)>& windowFrom, QString* why) {
    // The check starts at row 0 and requires each window to begin exactly where the one before it
    // ended; for 10 rows, windows of 0–3, 4–7 and 8–9 move `next` to 4, 8 and then 10. A gap, an
    // overlap or an empty window fails at once. No pages at all leaves `next` at 0, which only
    // passes when `total` is 0.
    const std::vector<int> starts = pageStarts(total, windowFrom);
    int next = 0;
    for (int first : starts) {
        const RowWindow w = windowFrom(first);
        if (w.first != next || w.shown < 1) {
            *why = QStringLiteral("page from %1 shows %2 rows from %3")
                       .arg(first)
                       .arg(w.shown)
                       .arg(w.first);
            return false;
        }
        next = w.first + w.shown;
    }
    if (next != total) {
        *why = QStringLiteral("the pages end at row %1 of %2").arg(next).arg(total);
        return false;
    }
    return true;
}

int pdfPages(const QByteArray& pdf) {
    // In a PDF, a page object's dictionary has `/Type /Page`, while the page tree has `/Pages`.
    // Requiring a character other than `s` after the word counts only the pages.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++n;
    return n;
}

} // namespace

class TestViewerRows : public QObject {
    Q_OBJECT
private slots:
    void segmentsRowsStayReadableAndAllAreReached_data();
    void segmentsRowsStayReadableAndAllAreReached();
    void timeSpansRowsStayReadableAndAllAreReached_data();
    void timeSpansRowsStayReadableAndAllAreReached();
    void segmentsViewScrollsToEverySeries();
    void exportsHoldEverySeries_data();
    void exportsHoldEverySeries();
    void timeSpansShowUndatedAndFlaggedApart();
    void aPngTooLargeIsRefusedWithoutAFile();
};

void TestViewerRows::segmentsRowsStayReadableAndAllAreReached_data() {
    QTest::addColumn<int>("series");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("4 series fill the view, no strip") << 4 << QSizeF(800, 400);
    QTest::newRow("38 series, the smallest view") << 38 << QSizeF(400, 240);
    QTest::newRow("342 series in a window") << 342 << QSizeF(1100, 700);
    QTest::newRow("2000 series in a window") << 2000 << QSizeF(1100, 700);
    QTest::newRow("2000 series, the smallest view") << 2000 << QSizeF(400, 240);
}

void TestViewerRows::segmentsRowsStayReadableAndAllAreReached() {
    QFETCH(int, series);
    QFETCH(QSizeF, size);
    // big() also carries 5 undated series, so comparing the row count with 2000 requires the grid
    // to leave undated series out.
    const Results r = series == 2000 ? big() : generated(series, 0);
    const SegmentGrid grid = segmentGrid(r);
    QCOMPARE(int(grid.rows.size()), series); // the model lists them all
    const QRectF area(QPointF(0, 0), size);
    const SegmentsGeometry top = segmentsGeometry(grid, area);
    QVERIFY(top.cellHeight >= kReadableRow);
    QVERIFY2(area.contains(top.grid), "the tiles shown lie inside the view");
    QVERIFY(!top.grid.intersects(top.legend));
    // 124 units are held back for the title and the years. In the smallest view of 240 that leaves
    // 116, so the row count decides whether the strip appears.
    const bool fits = series * kReadableRow <= area.height() - 124; // less the title and years
    QCOMPARE(top.window.showsAll(), fits);
    QCOMPARE(top.window.overview.isEmpty(), fits);
    if (!fits) {
        QVERIFY(area.contains(top.window.overview));
        QVERIFY(!top.window.overview.intersects(top.grid) &&
                !top.window.overview.intersects(top.legend));
        // The strip's ends are the first and the last series.
        QCOMPARE(top.window.overviewRowAt(top.window.overview.topLeft() + QPointF(1, 0)), 0);
        QCOMPARE(top.window.overviewRowAt(top.window.overview.bottomLeft() + QPointF(1, 0)),
                 series - 1);
        // The last row's tiles are under the mouse where they are drawn.
        const SegmentsGeometry end = segmentsGeometry(grid, area, series - top.window.shown);
        QCOMPARE(end.window.first + end.window.shown, series);
        // The last column of the last row is the cell tested. Hitting its centre must give the
        // same row and column back, which shows that drawing and hit testing agree on a scrolled
        // page.
        const QRectF last = end.cell(series - 1, grid.columns.size() - 1);
        QCOMPARE(tileAt(end, last.center()),
                 (std::optional<TileIndex>{{series - 1, int(grid.columns.size()) - 1}}));
    }
    QString why;
    QVERIFY2(
        pagesCoverEveryRow(
            series, [&](int first) { return segmentsGeometry(grid, area, first).window; }, &why),
        qPrintable(why));
    // The tall picture of the export shows every row at a readable height.
    const QRectF tall(0, 0, size.width(), segmentsHeightForAll(grid, size.height()));
    const SegmentsGeometry all = segmentsGeometry(grid, tall);
    QVERIFY(all.window.showsAll());
    QCOMPARE(all.window.shown, series);
    QVERIFY(all.cellHeight >= kReadableRow);
    QVERIFY(tall.contains(all.grid));
    QCOMPARE(tall.height() > size.height(), !fits);
}

void TestViewerRows::timeSpansRowsStayReadableAndAllAreReached_data() {
    QTest::addColumn<int>("dated");
    QTest::addColumn<int>("undated");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("5 series, no strip") << 4 << 1 << QSizeF(800, 500);
    QTest::newRow("342 series in a window") << 341 << 1 << QSizeF(1100, 700);
    QTest::newRow("2005 series in a window") << 2000 << 5 << QSizeF(1100, 700);
    QTest::newRow("2005 series, a small view") << 2000 << 5 << QSizeF(400, 240);
}

void TestViewerRows::timeSpansRowsStayReadableAndAllAreReached() {
    QFETCH(int, dated);
    QFETCH(int, undated);
    QFETCH(QSizeF, size);
    // Unlike the segments grid, the time spans window counts the undated series as rows too, so
    // `total` adds both kinds.
    const Results r = dated == 2000 ? big() : generated(dated, undated);
    const int total = dated + undated;
    const QRectF area(QPointF(0, 0), size);
    const TimeSpansGeometry top = timeSpansGeometry(r, area);
    QCOMPARE(top.window.total, total);
    QVERIFY(top.rowHeight >= kReadableRow);
    QVERIFY(area.contains(top.bars) && area.contains(top.depth));
    QVERIFY(!top.bars.intersects(top.depth));
    // The last row shown must end inside the bars area; the 1e-9 allows for rounding in
    // floating-point row positions.
    QVERIFY(top.row(top.window.first + top.window.shown - 1).bottom() <= top.bars.bottom() + 1e-9);
    QCOMPARE(top.window.overview.isEmpty(), top.window.showsAll());
    if (!top.window.showsAll()) {
        QVERIFY(area.contains(top.window.overview));
        QVERIFY(!top.window.overview.intersects(top.bars));
    }
    QString why;
    QVERIFY2(pagesCoverEveryRow(
                 total, [&](int first) { return timeSpansGeometry(r, area, first).window; }, &why),
             qPrintable(why));
    const QRectF tall(0, 0, size.width(), timeSpansHeightForAll(r, size.height()));
    const TimeSpansGeometry all = timeSpansGeometry(r, tall);
    QVERIFY(all.window.showsAll());
    QVERIFY(all.rowHeight >= kReadableRow);
    QVERIFY(tall.contains(all.bars) && tall.contains(all.depth));
}

void TestViewerRows::segmentsViewScrollsToEverySeries() {
    SegmentsView view;
    view.resize(900, 600);
    view.setResults(&big());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int total = 2000;
    auto* bar = view.findChild<QScrollBar*>(QStringLiteral("rows"));
    QVERIFY(bar != nullptr && bar->isVisible());
    RowWindow w = view.rowWindow();
    QCOMPARE(w.first, 0);
    QVERIFY(w.shown > 10 && w.shown < total);
    // The bar's range stops at `total - shown`, so its value can stand directly for the first row
    // shown. The check after the Page Down loop relies on this.
    QCOMPARE(bar->maximum(), total - w.shown);

    // Page Down from the top reaches the last series, every series on the way.
    QSet<int> seen;
    // Each Page Down must move the window on by at least one row, so `total` passes are enough to
    // reach the end; the loop leaves as soon as the last row is shown.
    for (int page = 0; page < total; ++page) {
        w = view.rowWindow();
        for (int row = w.first; row < w.first + w.shown; ++row)
            seen.insert(row);
        if (w.first + w.shown == total)
            break;
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY2(view.rowWindow().first > w.first, "Page Down moved on");
    }
    QCOMPARE(seen.size(), total);
    QCOMPARE(bar->value(), view.firstRow());
    // The last series' tile answers the mouse, and tells its name.
    const SegmentsGeometry g =
        segmentsGeometry(view.grid(), QRectF(0, 0, bar->x(), view.height()), view.firstRow());
    int column = 0;
    // The search starts at column 0 and moves on until the last series has a cell in the grid,
    // because that series does not reach into the earliest columns.
    while (view.grid().cell(big(), total - 1, column) == nullptr)
        ++column;
    const QPointF lastTile = g.cell(total - 1, column).center();
    QCOMPARE(view.segmentAt(lastTile)->first, total - 1);
    QVERIFY(view.describeAt(lastTile).startsWith(QStringLiteral("S1999  ")));
    QSignalSpy chosen(&view, &SegmentsView::segmentChosen);
    QTest::mouseClick(&view, Qt::LeftButton, {}, lastTile.toPoint());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.front().front().toInt(), total - 1);

    // Home, the bar, the wheel and the strip move it too.
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.firstRow(), 0);
    bar->setValue(1000);
    QCOMPARE(view.firstRow(), 1000);
    // An angle delta of -120 is one wheel notch towards the end. From row 1000 the view is
    // expected to land on 1003, which is three rows per notch.
    QWheelEvent down(QPointF(200, 300), view.mapToGlobal(QPointF(200, 300)), {}, {0, -120},
                     Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &down);
    QCOMPARE(view.firstRow(), 1003);
    w = view.rowWindow();
    QCOMPARE(view.overviewTipAt(w.overview.bottomLeft() + QPointF(2, 0)),
             QStringLiteral("S1999, series 2000 of 2000: click to go there"));
    QVERIFY(view.overviewTipAt(w.overview.topLeft() + QPointF(2, 0)).startsWith("S0000, "));
    // The click lands two units right of and one unit above the strip's bottom-left corner, which
    // keeps it inside the strip, so it should jump to the page that ends with the last series.
    QTest::mouseClick(&view, Qt::LeftButton, {}, w.overview.bottomLeft().toPoint() + QPoint(2, -1));
    QCOMPARE(view.firstRow() + view.rowWindow().shown, total);
    QCOMPARE(chosen.size(), 1); // a click on the strip chooses no segment
    // A re-check of the same series keeps the place; fewer rows pull it back.
    view.setResults(&big());
    QCOMPARE(view.firstRow() + view.rowWindow().shown, total);
    const Results few = generated(10, 0);
    view.setResults(&few);
    QCOMPARE(view.firstRow(), 0);
    QVERIFY(view.rowWindow().showsAll());
    QVERIFY(bar->isHidden());
}

void TestViewerRows::exportsHoldEverySeries_data() {
    QTest::addColumn<bool>("spans");
    QTest::addColumn<QString>("name");
    QTest::newRow("segments png") << false << "segments.png";
    QTest::newRow("segments svg") << false << "segments.svg";
    QTest::newRow("segments pdf") << false << "segments.pdf";
    QTest::newRow("time spans png") << true << "spans.png";
    QTest::newRow("time spans svg") << true << "spans.svg";
    QTest::newRow("time spans pdf") << true << "spans.pdf";
}

void TestViewerRows::exportsHoldEverySeries() {
    QFETCH(bool, spans);
    QFETCH(QString, name);
    std::unique_ptr<RowsView> view;
    if (spans) {
        auto* v = new TimeSpansView;
        v->setResults(&big());
        view.reset(v);
    } else {
        auto* v = new SegmentsView;
        v->setResults(&big());
        view.reset(v);
    }
    view->resize(900, 600);
    // The time spans view also lists the 5 undated series; the segments view lists only the 2000
    // dated ones.
    const int total = spans ? 2005 : 2000;
    QVERIFY(!view->rowWindow().showsAll());
    const QSize tall = view->exportSize();
    // The export is as wide as the view less its scroll bar, which is why the width lies between
    // 860 and 900.
    QVERIFY(tall.width() < 900 && tall.width() > 860); // less the scroll bar
    QVERIFY(tall.height() >= total * kReadableRow);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString error = view->exportTo(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    if (name.endsWith(".png")) {
        // One tall picture at its own size (twice would be too many pixels).
        QCOMPARE(QImageReader(path).size(), tall);
    } else if (name.endsWith(".svg")) {
        // One tall picture; every series' name is written in it as text.
        QVERIFY(bytes.contains(QStringLiteral("height=\"%1\"").arg(tall.height()).toLatin1()));
        // This captures the text content of each element that ends in `</text>`. Trimming removes
        // padding, so ids can be matched exactly.
        static const QRegularExpression written(QStringLiteral(">([^<>]+)</text>"));
        QSet<QString> texts;
        for (auto it = written.globalMatch(QString::fromUtf8(bytes)); it.hasNext();)
            texts.insert(it.next().captured(1).trimmed());
        for (const SeriesEntry& s : big().series)
            if (s.dated || spans)
                QVERIFY2(texts.contains(s.id), qPrintable(s.id));
    } else {
        // Pages of the view's size, from the first row to the last.
        const std::vector<int> pages = view->exportPages();
        QVERIFY(pages.size() > 1);
        QCOMPARE(pdfPages(bytes), int(pages.size()));
        QString why;
        // Each PDF page is checked against a window of the export width and the view's height of
        // 600, matching the pages that exportPages() reports.
        const QRectF page(QPointF(0, 0), QSizeF(tall.width(), 600));
        QVERIFY2(pagesCoverEveryRow(
                     total,
                     [&](int first) {
                         return spans ? timeSpansGeometry(big(), page, first).window
                                      : segmentsGeometry(segmentGrid(big()), page, first).window;
                     },
                     &why),
                 qPrintable(why));
    }
}

void TestViewerRows::timeSpansShowUndatedAndFlaggedApart() {
    // Drawn at a size where every row shows: the undated series' bar, a
    // flagged segment and a clear stretch are each in their own colour.
    const Results r = generated(6, 1);
    const QRectF area(0, 0, 900, 500);
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    {
        QPainter p(&image);
        paintTimeSpans(p, area, r);
    }
    const TimeSpansGeometry g = timeSpansGeometry(r, area);
    QVERIFY(g.window.showsAll());
    const YearRange years = overallYears(r);
    auto at = [&](int series, int year) {
        const QRectF row = g.row(series);
        // A year is mapped to the middle of its own column. With bars from x = 100, 500 units wide
        // and years 1 to 500, year 1 lands at 100 + 0.5 * 500 / 500 = 100.5.
        const double x = g.bars.left() + (year + 0.5 - years.first) * g.bars.width() /
                                             (years.last + 1 - years.first);
        return image.pixelColor(QPointF(x, row.center().y()).toPoint());
    };
    // Series 0 spans 1500–1579, with segments 1500–1549 (global index 0, so flagged) and
    // 1525–1574. The flagged colour is sampled at year 1524.
    const SeriesEntry& s = r.series[0];
    const auto flagged = std::find_if(s.segments.begin(), s.segments.end(),
                                      [](const Segment& g) { return g.flagged(); });
    QVERIFY(flagged != s.segments.end());
    QCOMPARE(at(0, (flagged->first + flagged->last) / 2).rgb(), kFlagColour.rgb());
    // A year well away from every flagged segment.
    int clear = s.first + 3;
    // The loop repeats until no flagged segment lies within 3 years of the candidate. For series 0
    // the candidate starts at 1503, moves past 1500–1549 to 1553 and then stays there, well before
    // 1576.
    for (bool moved = true; moved;) {
        moved = false;
        for (const Segment& g : s.segments)
            if (g.flagged() && clear >= g.first - 3 && clear <= g.last + 3) {
                clear = g.last + 4;
                moved = true;
            }
    }
    QVERIFY(clear <= s.last - 3);
    QCOMPARE(at(0, clear).rgb(), kSeriesColour.lighter(150).rgb());
    // Row 6 is the single undated series, because the 6 dated series come first; year 50 falls
    // inside its years 1 to 100.
    QCOMPARE(at(6, 50).rgb(), kUndatedColour.lighter(170).rgb());
}

void TestViewerRows::aPngTooLargeIsRefusedWithoutAFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.png");
    bool painted = false;
    // 2000 by 40000 is 80 million pixels. The export must refuse it before the paint callback runs
    // and without creating the file.
    const QString error = exportGraph(path, QSize(2000, 40000), {},
                                      [&](QPainter&, const QRectF&) { painted = true; });
    QVERIFY(error.contains("as PDF or SVG"));
    QVERIFY(!painted);
    QVERIFY(!QFile::exists(path));
    // A PNG holds one picture, so a paged export to PNG must be refused with a message that points
    // to PDF.
    QVERIFY(exportGraphPages(dir.filePath("pages.png"), QSize(10, 10), 3, {}, {})
                .contains("only a PDF"));
}

QR_TEST_MAIN(TestViewerRows)
#include "tst_viewer_rows.moc"
