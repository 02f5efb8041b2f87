// The viewer's models and drawing as plain functions: the outline of a report,
// the tile colours, reading the results file (and refusing bad ones clearly),
// the tile grid and its figures, and the exports.
#include "GraphExport.h"
#include "GraphModels.h"
#include "Graphs.h"
#include "QtTestMain.h"
#include "Results.h"
#include "ShiftModel.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace viewer;

namespace {

// Reads the stored JSON fixture whole on every call; qFatal ends the run when it cannot be opened,
// so no test goes on to parse an empty array and report a misleading parse error instead.
QByteArray fixture() {
    QFile f(QStringLiteral(VIEWER_TEST_DATA "/small.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture");
    return f.readAll();
}

// The fixture with one change made to its JSON.
QByteArray changed(void (*change)(QJsonObject&)) {
    // Parses the fixture, lets the callback edit the top-level object in place, and writes it back
    // as indented JSON. The result is the fixture with just that one change, which is what each
    // bad-file row and each rank or probability test needs.
    QJsonObject o = QJsonDocument::fromJson(fixture()).object();
    change(o);
    return QJsonDocument(o).toJson();
}

// Colour as seen with a colour vision deficiency (Vienot, Brettel and Mollon's
// projections for protanopia and deuteranopia, Brettel's for tritanopia, on
// linear RGB).
QColor simulated(const QColor& c, const double m[9]) {
    // Turns an sRGB channel in 0..1 into linear light: straight division near black, the 2.4 power
    // curve above 0.04045. For example 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    auto lin = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The clamp comes first because the matrices hold negative entries, so a product can fall just
    // outside 0..1. The rest inverts lin, so 0.214 goes back to about 0.5.
    auto gam = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    // The nine values are read as a 3×3 matrix in row order: each output channel is one row's dot
    // product with the linear red, green and blue. The test rows all sum to 1, so greys come out
    // as the same grey.
    const double r = lin(c.redF()), g = lin(c.greenF()), b = lin(c.blueF());
    return QColor::fromRgbF(static_cast<float>(gam(m[0] * r + m[1] * g + m[2] * b)),
                            static_cast<float>(gam(m[3] * r + m[4] * g + m[5] * b)),
                            static_cast<float>(gam(m[6] * r + m[7] * g + m[8] * b)));
}

double distance(const QColor& a, const QColor& b) {
    return std::hypot(a.redF() - b.redF(), a.greenF() - b.greenF(), a.blueF() - b.blueF());
}

} // namespace

// Each private slot is a Qt Test function run in declaration order. A slot ending in _data fills a
// table for the slot of the same name without that suffix, which then runs once per row.
class TestViewerModels : public QObject {
    Q_OBJECT
private slots:
    // Rows pair a report's text with the part numbers and zero-based line indexes its headings
    // should give, and the first heading's title in sentence case.
    void outline_data();
    void outline();
    void colourScaleChangesHueAtTheCriticalLevel();
    void colourScaleStaysApartForColourBlindness_data();
    void colourScaleStaysApartForColourBlindness();
    void readsTheFixture();
    void readsTheSameInAnyLayoutOfTheText();
    void badResultsFile_data();
    void badResultsFile();
    void resultsPath_data();
    void resultsPath();
    void tileGridAndWhatATileTells();
    void tileUnderTheMouse();
    void positionsTriedCoverEveryPlacementWithEnoughOverlap();
    void shiftLimitsKeepAYearOverTheMaster();
    void seriesPlotAtAShiftAndAroundASegment();
    void positionPlotAndCandidateList();
    void candidatesAreNumberedByTheReportsRanks();
    void candidatesTellTheirDatingProbability();
    void candidateLabelsNeverOverlap_data();
    void candidateLabelsNeverOverlap();
    void flagLettersFitTheirTile_data();
    void flagLettersFitTheirTile();
    void textTooWideEndsInAnEllipsis();
    void exports_data();
    void exports();
};

void TestViewerModels::outline_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("firstTitle");
    QTest::newRow("headings in order, sentence case")
        << "\n[J]  T\n\nPART 1:  TITLE PAGE, OPTIONS\n---\ntext\nPART 5:  CORRELATION BY SEGMENT\n"
        << QList<int>{1, 5} << QList<int>{3, 6} << "Part 1: Title page, options";
    QTest::newRow("a part named inside a line is no heading")
        << "see PART 2: below\n  PART 3:  INDENTED\nPART 7:  DESCRIPTIVE STATISTICS"
        << QList<int>{7} << QList<int>{2} << "Part 7: Descriptive statistics";
    QTest::newRow("no headings") << "just text\n" << QList<int>{} << QList<int>{} << QString();
}

// Collects each entry's part and line, in the order reportOutline returns them, and compares the
// two lists whole. The title is checked only when there is an entry, since the no-headings row
// expects none.
void TestViewerModels::outline() {
    QFETCH(QString, text);
    QFETCH(QList<int>, parts);
    QFETCH(QList<int>, lines);
    QFETCH(QString, firstTitle);
    const std::vector<OutlineEntry> outline = reportOutline(text);
    QList<int> gotParts, gotLines;
    for (const OutlineEntry& e : outline) {
        gotParts << e.part;
        gotLines << e.line;
    }
    QCOMPARE(gotParts, parts);
    QCOMPARE(gotLines, lines);
    if (!outline.empty())
        QCOMPARE(outline.front().title, firstTitle);
}

// The level matches the critical value read from the fixture in readsTheFixture. Taking one value
// 0.001 under it and one exactly at it shows that the hue turns exactly there, with the level
// itself on the upper arm.
void TestViewerModels::colourScaleChangesHueAtTheCriticalLevel() {
    const double critical = 0.3281;
    const QColor below = correlationColour(critical - 0.001, critical);
    const QColor at = correlationColour(critical, critical);
    // Oranges below (red over blue), purples from the level up (blue over red).
    QVERIFY(below.red() > below.blue());
    QVERIFY(at.blue() > at.red());
    // Darker the further from the level, on both arms.
    QVERIFY(correlationColour(0.0, critical).lightness() < below.lightness());
    QVERIFY(correlationColour(0.9, critical).lightness() < at.lightness());
    // Out of the scale: its end colours; not checked: grey.
    QCOMPARE(correlationColour(-0.9, critical), correlationColour(kScaleLow, critical));
    QCOMPARE(correlationColour(std::nan(""), critical), kMissingColour);
    // The text colour follows the tile: white on the dark top of the upper arm, black on the light
    // orange just under the level.
    QCOMPARE(textColourOn(correlationColour(0.95, critical)), QColor(Qt::white));
    QCOMPARE(textColourOn(below), QColor(Qt::black));
}

// Each row holds nine values for simulated(), read in row order. The values are used as given and
// are not derived in this test.
void TestViewerModels::colourScaleStaysApartForColourBlindness_data() {
    QTest::addColumn<QList<double>>("matrix");
    QTest::newRow("protanopia") << QList<double>{0.11238, 0.88762, 0,        0.11238, 0.88762,
                                                 0,       0.00401, -0.00401, 1};
    QTest::newRow("deuteranopia") << QList<double>{0.29275, 0.70725,  0,       0.29275, 0.70725,
                                                   0,       -0.02234, 0.02234, 1};
    QTest::newRow("tritanopia") << QList<double>{1,       0.14461, -0.14461, 0,      0.85924,
                                                 0.14076, 0,       0.85924,  0.14076};
}

// Each pair of colours is compared after both pass through the same simulation. Pairs that must
// stay apart across the critical level need a distance above 0.15; the scale's two ends and the
// line colours need more than 0.3.
void TestViewerModels::colourScaleStaysApartForColourBlindness() {
    QFETCH(QList<double>, matrix);
    const double critical = 0.3281;
    // Just below and at the critical level, and the two ends: told apart.
    const QColor lowEnd = simulated(correlationColour(kScaleLow, critical), matrix.data());
    const QColor below = simulated(correlationColour(critical - 0.01, critical), matrix.data());
    const QColor at = simulated(correlationColour(critical, critical), matrix.data());
    const QColor highEnd = simulated(correlationColour(1.0, critical), matrix.data());
    // QVERIFY2 prints the measured distance on failure, so a near miss shows by how much it
    // missed.
    QVERIFY2(distance(below, at) > 0.15, qPrintable(QString::number(distance(below, at))));
    QVERIFY(distance(lowEnd, highEnd) > 0.3);
    // The line colours too: the series against the master and the flag shading.
    QVERIFY(distance(simulated(kSeriesColour, matrix.data()),
                     simulated(kFlagColour, matrix.data())) > 0.3);
    QVERIFY(distance(simulated(kSeriesColour, matrix.data()), simulated(kTColour, matrix.data())) >
            0.15);
    // The time spans: undated series apart from the flagged segments and the dated bars.
    const QColor undated = simulated(kUndatedColour, matrix.data());
    QVERIFY(distance(undated, simulated(kFlagColour, matrix.data())) > 0.3);
    // Dated bars are drawn in the series colour lightened by half (lighter(150)), so that lighter
    // shade is the one checked against the undated colour.
    QVERIFY(distance(undated, simulated(kSeriesColour.lighter(150), matrix.data())) > 0.3);
}

// The series are read one by one as the text goes by: the same results whatever
// the order of the keys or the spacing, and with strings that look like keys.
void TestViewerModels::readsTheSameInAnyLayoutOfTheText() {
    // The reference parse uses the fixture's own indented text. The title is then set to a string
    // that holds a key, brackets and a backslash, so that a reader matching keys inside strings
    // would go wrong here.
    const Results pretty = *parseResults(fixture(), QStringLiteral("small.json")).results;
    QJsonObject top = QJsonDocument::fromJson(fixture()).object();
    top[QStringLiteral("title")] = QStringLiteral("\"series\": [ {\"id\": ] \\");
    // Compact text puts the keys in order: "series" after "master".
    const LoadedResults compact = parseResults(QJsonDocument(top).toJson(QJsonDocument::Compact),
                                               QStringLiteral("small.json"));
    QVERIFY2(compact.results, qPrintable(compact.error));
    const Results& r = *compact.results;
    QCOMPARE(r.title, top[QStringLiteral("title")].toString());
    QCOMPARE(r.series.size(), pretty.series.size());
    // Compares two value lists element by element, with NaN equal to NaN, because missing rings
    // are NaN and NaN never equals itself. The four-iterator std::equal also fails when the
    // lengths differ.
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
            return x == y || (std::isnan(x) && std::isnan(y));
        });
    };
    // Indexing pretty.series by the same i relies on the size check just above having passed.
    for (size_t i = 0; i < r.series.size(); ++i) {
        const SeriesEntry &a = r.series[i], &b = pretty.series[i];
        QCOMPARE(a.id, b.id);
        QVERIFY(same(a.raw, b.raw) && same(a.index, b.index));
        QVERIFY(same(a.masterIndex, b.masterIndex) && same(a.masterWidths, b.masterWidths));
        QCOMPARE(a.segments.size(), b.segments.size());
    }
    QVERIFY(same(r.master.index, pretty.master.index));
    QCOMPARE(r.undated.size(), pretty.undated.size());
    // A fault inside a series is told as when the text is read whole.
    QByteArray broken = fixture();
    // Turns the second series' id into a number, so the error must give its path with index 1, as
    // a reading of the whole text would.
    broken.replace("\"id\": \"AAA02\"", "\"id\": 2");
    const QString error = parseResults(broken, QStringLiteral("b.json")).error;
    QVERIFY2(error.contains(QStringLiteral("\"series[1].id\" should be text")), qPrintable(error));
}

// Fixes the fixture's shape, which later tests rely on: five series with AAA02 at index 1, an
// undated series at index 4, and a master starting in 1900 with 100 depth values.
void TestViewerModels::readsTheFixture() {
    const LoadedResults loaded = parseResults(fixture(), QStringLiteral("small.json"));
    QVERIFY2(loaded.results, qPrintable(loaded.error));
    const Results& r = *loaded.results;
    QCOMPARE(r.critical, 0.3281);
    QCOMPARE(r.segmentLength, 50);
    QCOMPARE(int(r.series.size()), 5);
    QCOMPARE(r.series[1].id, QStringLiteral("AAA02"));
    // A JSON null in raw becomes NaN, while a 0 is kept as 0; the two stand for different things
    // and must not merge.
    QVERIFY(std::isnan(r.series[1].raw[5])); // null: a missing ring
    QCOMPARE(r.series[2].raw[10], 0.0);      // an absent ring stays 0
    QCOMPARE(r.series[1].segments[0].flag, QStringLiteral("AB"));
    QCOMPARE(r.series[1].segments[0].bestShift, 2);
    QVERIFY(std::isnan(r.series[3].segments[0].r));
    QVERIFY(!r.series[4].dated);
    QCOMPARE(r.master.first, 1900);
    QCOMPARE(int(r.master.depth.size()), 100);
    QCOMPARE(int(r.undated.front().candidates.size()), 2);
    QCOMPARE(r.undated.front().candidates[0].shift, 1929);
    // Options the file leaves out take quendal's defaults.
    QVERIFY(!r.spearman && r.omitAbsent);
    QCOMPARE(r.splineRigidity, 32);
    QVERIFY(!r.logTransform && !r.firstDifference && !r.arModel);
    QCOMPARE(r.series[0].glkMark, QStringLiteral("*"));
    QCOMPARE(int(r.running.size()), 1);
    QCOMPARE(r.running[0].last, 1949);
    QCOMPARE(r.running[0].eps, 0.5);
}

// Each row gives bytes that must be refused and a phrase the error text must contain;
// badResultsFile also checks that the file name is in it.
void TestViewerModels::badResultsFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");
    const QByteArray whole = fixture();
    // A lone newline counts as empty, not as unreadable JSON.
    QTest::newRow("empty") << QByteArray("\n") << "is empty";
    QTest::newRow("cut short in the middle") << whole.left(whole.size() / 2) << "cut short";
    // trimmed() drops the trailing whitespace, so chopped(1) removes the final closing brace and
    // leaves text that is whole except for its end.
    QTest::newRow("cut short before the last brace") << whole.trimmed().chopped(1) << "cut short";
    QTest::newRow("not JSON") << QByteArray("PART 1: a report, not results\n") << "not readable";
    QTest::newRow("a list, not an object") << QByteArray("[1, 2]") << "holds no object";
    // A layout of 0 is named in the message, and a missing layout key is reported as "none stated"
    // rather than as a missing key.
    QTest::newRow("older layout") << changed([](QJsonObject& o) { o["layout"] = 0; })
                                  << "older layout (0)";
    QTest::newRow("no layout stated")
        << changed([](QJsonObject& o) { o.remove("layout"); }) << "older layout (none stated)";
    // The missing key is named by its full path, with the array index in brackets, so the user can
    // find it in the file.
    QTest::newRow("missing key, named with its place") << changed([](QJsonObject& o) {
        QJsonArray s = o["series"].toArray();
        QJsonObject first = s[0].toObject();
        first.remove("index");
        s[0] = first;
        o["series"] = s;
    }) << "\"series[0].index\" is missing";
    QTest::newRow("wrong kind of value") << changed([](QJsonObject& o) {
        QJsonArray s = o["series"].toArray();
        QJsonObject second = s[1].toObject();
        QJsonArray segments = second["segments"].toArray();
        QJsonObject seg = segments[0].toObject();
        seg["r"] = "0.12";
        segments[0] = seg;
        second["segments"] = segments;
        s[1] = second;
        o["series"] = s;
    }) << "\"series[1].segments[0].r\" should be a number or null, not text";
    // The string "50" is refused, not converted, so a wrongly typed option cannot quietly become 0
    // or 50.
    QTest::newRow("an option of the wrong kind, not read as 0") << changed([](QJsonObject& o) {
        QJsonObject options = o["options"].toObject();
        options["segment_length"] = "50";
        o["options"] = options;
    }) << "\"options.segment_length\" should be a whole number, not text";
    QTest::newRow("a yes-or-no option given as a number") << changed([](QJsonObject& o) {
        QJsonObject options = o["options"].toObject();
        options["spearman"] = 1;
        o["options"] = options;
    }) << "\"options.spearman\" should be true or false, not a number";
    QTest::newRow("options not an object")
        << changed([](QJsonObject& o) { o["options"] = QJsonArray{50}; })
        << "\"options\" should be an object, not a list";
    QTest::newRow("GLK mark not text") << changed([](QJsonObject& o) {
        QJsonArray s = o["series"].toArray();
        QJsonObject first = s[0].toObject();
        first["glk_mark"] = 3;
        s[0] = first;
        o["series"] = s;
    }) << "\"series[0].glk_mark\" should be text, not a number";
    // 59.5 is a JSON number but not a whole one, which gives the message its "whole number, not a
    // number" wording.
    QTest::newRow("a candidate's overlap not whole") << changed([](QJsonObject& o) {
        QJsonArray u = o["undated"].toArray();
        QJsonObject first = u[0].toObject();
        QJsonArray candidates = first["candidates"].toArray();
        QJsonObject c = candidates[1].toObject();
        c["overlap"] = 59.5;
        candidates[1] = c;
        first["candidates"] = candidates;
        u[0] = first;
        o["undated"] = u;
    }) << "\"undated[0].candidates[1].overlap\" should be a whole number, not a number";
    // Moving the last year to 2005 makes the stated span longer than the 100 values on file, and
    // the message gives both counts.
    QTest::newRow("years and values disagree") << changed([](QJsonObject& o) {
        QJsonArray s = o["series"].toArray();
        QJsonObject first = s[0].toObject();
        first["last"] = 2005;
        s[0] = first;
        o["series"] = s;
    }) << "does not match its 100 raw and 100 index values";
    // With a newer layout and a missing key, the message names the newer layout, so a file from a
    // later writer is not blamed for that key.
    QTest::newRow("newer layout without a key says it is newer") << changed([](QJsonObject& o) {
        o["layout"] = 2;
        o.remove("master");
    }) << "newer layout (2)";
}

// Every row must fail with no results at all and a message that contains both the expected phrase
// and the name passed in.
void TestViewerModels::badResultsFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);
    const LoadedResults loaded = parseResults(bytes, QStringLiteral("run.json"));
    QVERIFY(!loaded.results);
    QVERIFY2(loaded.error.contains(says), qPrintable(loaded.error));
    QVERIFY2(loaded.error.contains(QStringLiteral("run.json")), qPrintable(loaded.error));
}

// Reads the tab-separated table at VIEWER_NAMES_TABLE line by line, skipping blank lines and lines
// starting with '#'. The first field is the report path and also the row's name; the second is the
// results path expected for it.
void TestViewerModels::resultsPath_data() {
    // The rows quendal's own test reads: the viewer finds the file quendal writes.
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("results");
    QFile table(QStringLiteral(VIEWER_NAMES_TABLE));
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!table.atEnd()) {
        // chopped(1) removes the line's final character, which is taken to be its newline.
        const QString line = QString::fromUtf8(table.readLine()).chopped(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        QTest::newRow(qPrintable(fields[0])) << fields[0] << fields[1];
    }
}

void TestViewerModels::resultsPath() {
    QFETCH(QString, report);
    QFETCH(QString, results);
    QCOMPARE(resultsPathFor(report), results);
}

// Builds the tile grid from the fixture: one row per dated series, columns in increasing order of
// first year, spanning 1900 to 1999.
void TestViewerModels::tileGridAndWhatATileTells() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const SegmentGrid grid = segmentGrid(r);
    QCOMPARE(int(grid.rows.size()), 4); // the undated series has no row
    QCOMPARE(grid.columns.front().first, 1900);
    QCOMPARE(grid.columns.back().last, 1999);
    for (size_t c = 1; c < grid.columns.size(); ++c)
        QVERIFY(grid.columns[c - 1].first < grid.columns[c].first);
    // AAA02 starts in 1910: no tile in the 1900 column, its first in 1925.
    QCOMPARE(grid.cell(r, 1, 0), nullptr);
    // cell(r, row, column) returns the series' segment in that column, or nullptr where the series
    // has none, as with AAA02 in the 1900 column.
    const Segment* ab = grid.cell(r, 1, 1);
    QVERIFY(ab != nullptr);
    QCOMPARE(ab->first, 1925);
    // The description gives the id and years, r with the letter of each flag explained, and, for a
    // segment with a best shift, that shift and its r.
    QCOMPARE(segmentDescription(r.series[1], *ab, r.critical),
             QStringLiteral("AAA02  1925-1974\nr = 0.120  A: below the critical 0.3281  B: "
                            "higher at another position\nbest shift +2 years: r = 0.410"));
    const Segment* unchecked = grid.cell(r, 3, 1);
    QVERIFY(segmentDescription(r.series[3], *unchecked, r.critical).contains("not checked"));
    // Segment 0 of the first series has no best shift in the fixture, so its description never
    // mentions one.
    QVERIFY(!segmentDescription(r.series[0], *grid.cell(r, 0, 0), r.critical).contains("shift"));
}

// Lays the grid out in an 800×400 area: the grid and legend rectangles lie inside the area and
// never overlap. tileAt maps a point back to a row and column, or to nullopt outside the tiles.
void TestViewerModels::tileUnderTheMouse() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const SegmentGrid grid = segmentGrid(r);
    const QRectF area(0, 0, 800, 400);
    const SegmentsGeometry g = segmentsGeometry(grid, area);
    QCOMPARE(g.rows, 4);
    QVERIFY(area.contains(g.grid) && area.contains(g.legend));
    QVERIFY(!g.grid.intersects(g.legend));
    const QRectF cell = g.cell(2, 1);
    QCOMPARE(tileAt(g, cell.center()), (std::optional<TileIndex>{TileIndex{2, 1}}));
    QCOMPARE(tileAt(g, cell.topLeft() + QPointF(0.1, 0.1)),
             (std::optional<TileIndex>{TileIndex{2, 1}}));
    QCOMPARE(tileAt(g, g.grid.bottomRight() + QPointF(1, 1)), std::nullopt);
    // (2, 2) lies in the area's corner outside the tiles, so it picks no tile, just like a point
    // past the grid's bottom right.
    QCOMPARE(tileAt(g, QPointF(2, 2)), std::nullopt);
}

// UND01 states years 1–60. Placed with first year 1890 it covers 1890–1949 and shares 1900–1949
// (50 years) with the master; at 1950 it shares 1950–1999. The tried positions therefore run from
// 1890 to 1950, which makes 61 of them.
void TestViewerModels::positionsTriedCoverEveryPlacementWithEnoughOverlap() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const SeriesEntry& und = r.series[4];
    const std::vector<PositionPoint> points = positionsTried(r, und);
    // 60 years over a master of 1900-1999, at least 50 in common.
    QCOMPARE(points.front().first, 1890);
    QCOMPARE(points.back().first, 1950);
    QCOMPARE(int(points.size()), 61);
    for (const PositionPoint& p : points) {
        // A position's shift is its first year minus the stated first, so 1890 is a shift of 1889,
        // and each point's r and t must equal a fresh computation at that shift.
        const quendal::PairStatistics s = statisticsAtShift(r, und, p.first - und.first);
        QVERIFY(s.overlap >= 50);
        QCOMPARE(p.r, s.r);
        QCOMPARE(p.t, s.t);
    }
}

// The lowest shift, 1840, moves the series to 1841–1900, and the highest, 1998, moves it to
// 1999–2058; each shares just one year with the master. A shift outside these limits is pulled
// back to the nearer one, except 0.
void TestViewerModels::shiftLimitsKeepAYearOverTheMaster() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const ShiftLimits limits = shiftLimits(r, r.series[4]); // years 1-60 on 1900-1999
    QCOMPARE(limits.lowest, 1900 - 60);
    QCOMPARE(limits.highest, 1999 - 1);
    QCOMPARE(statisticsAtShift(r, r.series[4], limits.lowest).overlap, 1);
    QCOMPARE(statisticsAtShift(r, r.series[4], limits.highest).overlap, 1);
    QCOMPARE(limits.clamp(-5000), limits.lowest);
    QCOMPARE(limits.clamp(0), 0); // the stated years, over the master or not
    QCOMPARE(limits.clamp(1), limits.lowest);
}

// AAA02 is plotted at a shift of 2 against its master. The plot's series values share the series'
// own index storage, which the pointer comparison checks, while the master values are compared one
// by one.
void TestViewerModels::seriesPlotAtAShiftAndAroundASegment() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const SeriesEntry& s = r.series[1]; // AAA02, 1910-1999, its first segment flagged AB
    const quendal::PairStatistics atTwo = statisticsAtShift(r, s, 2);
    const quendal::MasterValues m = masterFor(r, s);
    const SeriesPlot whole = seriesPlot(r, s, 2, atTwo, std::nullopt, false, QString());
    QCOMPARE(whole.title, QStringLiteral("AAA02 (1910-1999) over its master"));
    QCOMPARE(whole.statistics, statisticsLine(atTwo, 2));
    QCOMPARE(whole.shift, 2);
    QCOMPARE(whole.seriesFirst, 1910);
    QCOMPARE(whole.series.data(), s.index.data());
    QCOMPARE(whole.masterFirst, m.first);
    QCOMPARE(whole.master.size(), m.index.size());
    QVERIFY(
        std::equal(whole.master.begin(), whole.master.end(), m.index.begin(),
                   [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }));
    QCOMPARE(whole.depth.size(), r.master.depth.size());
    QCOMPARE(int(whole.flagged.size()), s.flaggedCount());
    QCOMPARE(whole.flagged.front().flag, QStringLiteral("AB"));
    QVERIFY(!whole.focus);
    // The series moved to 1912-2001 over the master: the axis spans both.
    const int masterLast = m.first + int(m.index.size()) - 1;
    QCOMPARE(whole.shown.first, std::min(1912, m.first));
    QCOMPARE(whole.shown.last, std::max(2001, masterLast));

    // Around the flagged segment, over a named reference: the segment's own r
    // at the shift, and 50 years of room on each side of the moved segment.
    const SeriesPlot around = seriesPlot(r, s, 2, atTwo, 0, true, QStringLiteral("ref.rwl"));
    QCOMPARE(around.title, QStringLiteral("AAA02 (1910-1999) over ref.rwl"));
    QCOMPARE(around.masterName, QStringLiteral("ref.rwl"));
    QVERIFY(around.focus && around.focus->first == 1925 && around.focus->last == 1974);
    QCOMPARE(around.statistics, statisticsLine(atTwo, 2) +
                                    QStringLiteral("      segment 1925-1974: r ") +
                                    figure(statisticsOfYears(r, s, 1925, 1974, 2).r, 3));
    QCOMPARE(around.shown.first, 1927 - 50);
    QCOMPARE(around.shown.last, 1976 + 50);
    // A segment that is not there outlines nothing.
    QVERIFY(!seriesPlot(r, s, 0, atTwo, 7, true, QString()).focus);
    // The undated series says so.
    QVERIFY(seriesPlot(r, r.series[4], 0, {}, std::nullopt, false, QString())
                .title.startsWith(QStringLiteral("UND01 (1-60 stated, undated)")));
}

// The marks pair each candidate's placed first year with its rank: a shift of 1929 on a stated
// first of 1 gives 1930. Each text line reads rank, years, shift, r to three decimals and t to
// one.
void TestViewerModels::positionPlotAndCandidateList() {
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const Undated& u = r.undated.front();
    const PositionPlot plot = positionPlot(r, u, r.series[4]);
    QCOMPARE(plot.title, QStringLiteral("UND01: positions over the master"));
    QCOMPARE(plot.points.size(), positionsTried(r, r.series[4]).size());
    QCOMPARE(plot.candidates, (std::vector<CandidateMark>{{1930, 1}, {1912, 2}}));
    QCOMPARE(plot.statedFirst, 1);
    QVERIFY(!plot.chosen);
    QCOMPARE(candidateLines(u), (QStringList{QStringLiteral("1. 1930-1989 +1929 r 0.410 t 3.4"),
                                             QStringLiteral("2. 1912-1971 +1911 r 0.330 t 2.7")}));
}

// Rank 4 + 5k sets the ranks to 4 and 9, neither of which matches a list position, so both the
// marks and the text lines must carry the file's ranks.
void TestViewerModels::candidatesAreNumberedByTheReportsRanks() {
    // The ranks come from the file, not from where a candidate is in its list.
    const QByteArray ranked = changed([](QJsonObject& o) {
        QJsonArray undated = o["undated"].toArray();
        QJsonObject u = undated[0].toObject();
        QJsonArray candidates = u["candidates"].toArray();
        for (int k = 0; k < candidates.size(); ++k) {
            QJsonObject c = candidates[k].toObject();
            c["rank"] = 4 + 5 * k;
            candidates[k] = c;
        }
        u["candidates"] = candidates;
        undated[0] = u;
        o["undated"] = undated;
    });
    const Results r = *parseResults(ranked, QStringLiteral("small.json")).results;
    const Undated& u = r.undated.front();
    QCOMPARE(positionPlot(r, u, r.series[4]).candidates,
             (std::vector<CandidateMark>{{1930, 4}, {1912, 9}}));
    QVERIFY(candidateLines(u).at(0).startsWith(QStringLiteral("4. 1930-1989")));
    QVERIFY(candidateLines(u).at(1).startsWith(QStringLiteral("9. 1912-1971")));
}

// Without p values in the file, pCorrected is NaN, the tip is empty and the line has no
// probability part.
void TestViewerModels::candidatesTellTheirDatingProbability() {
    // Files written before the probability show none and tell nothing more.
    const Results old = *parseResults(fixture(), QStringLiteral("small.json")).results;
    QVERIFY(std::isnan(old.undated.front().candidates.front().pCorrected));
    QVERIFY(candidateTip(old.undated.front().candidates.front()).isEmpty());

    // Adds p, corrected p and a beside offset to both candidates. The first is beside nothing (0);
    // the second is beside a position 18 years earlier.
    const QByteArray withP = changed([](QJsonObject& o) {
        QJsonArray undated = o["undated"].toArray();
        QJsonObject u = undated[0].toObject();
        QJsonArray candidates = u["candidates"].toArray();
        const double p[] = {2e-7, 0.004}, pc[] = {1.5e-5, 0.26};
        for (int k = 0; k < candidates.size(); ++k) {
            QJsonObject c = candidates[k].toObject();
            c["p"] = p[k];
            c["p_corrected"] = pc[k];
            c["beside"] = k == 0 ? 0 : 18; // the second judged beside the first
            candidates[k] = c;
        }
        u["candidates"] = candidates;
        undated[0] = u;
        o["undated"] = undated;
    });
    const Results r = *parseResults(withP, QStringLiteral("small.json")).results;
    const Undated& u = r.undated.front();
    QCOMPARE(u.candidates[1].beside, 18);
    // The small corrected p is shown in exponent form (1.5e-05) and the larger one with four
    // decimals (0.2600); "beside +18" is added only where beside is not 0.
    QCOMPARE(candidateLines(u),
             (QStringList{QStringLiteral("1. 1930-1989 +1929 r 0.410 t 3.4  p corr. 1.5e-05"),
                          QStringLiteral("2. 1912-1971 +1911 r 0.330 t 2.7  p corr. 0.2600  "
                                         "beside +18")}));
    QVERIFY(candidateTip(u.candidates[0]).contains(QStringLiteral("p 2.0e-07")));
    QVERIFY(!candidateTip(u.candidates[0]).contains(QStringLiteral("beside")));
    // The tip names the stronger position: 18 years before 1912-1971.
    QVERIFY2(candidateTip(u.candidates[1])
                 .contains(QStringLiteral("beside the stronger position "
                                          "1894-1953")),
             qPrintable(candidateTip(u.candidates[1])));
}

namespace {

// Positions 0..999 with r and t rising and falling, and ten candidates, some
// a year apart (as the best and second best often are) and some at the ends.
PositionPlot crowdedPlot() {
    // r follows 0.3·sin(first/37) with a 0.5 spike at position 500, and t is 10·r. Ranks 1 to 10
    // go in the order listed, so rank 5 lies at position 0 and rank 10 at 750.
    PositionPlot plot;
    plot.title = QStringLiteral("X");
    for (int first = 0; first < 1000; ++first) {
        const double r = 0.3 * std::sin(first / 37.0) + (first == 500 ? 0.5 : 0.0);
        plot.points.push_back({first, r, r * 10});
    }
    int rank = 1;
    for (int first : {500, 501, 499, 510, 0, 999, 998, 250, 252, 750})
        plot.candidates.push_back({first, rank++});
    return plot;
}

} // namespace

void TestViewerModels::candidateLabelsNeverOverlap_data() {
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("the smallest the view gets") << QSizeF(400, 200);
    QTest::newRow("a usual size") << QSizeF(800, 380);
    QTest::newRow("a wide window") << QSizeF(1800, 500);
}

// For both panels, every label's box must lie inside the plot area, its text must be its ranks
// joined by ", ", and no two boxes may intersect. Crowded ranks may share a label, but each rank
// must appear exactly once.
void TestViewerModels::candidateLabelsNeverOverlap() {
    QFETCH(QSizeF, size);
    const PositionPlot plot = crowdedPlot();
    const QRectF area(QPointF(0, 0), size);
    const QRectF plotArea = positionsPlotArea(area);
    for (const PositionsPanel panel : {PositionsPanel::R, PositionsPanel::T}) {
        const std::vector<CandidateLabel> labels = candidateLabels(plot, area, panel);
        std::vector<int> ranks;
        for (size_t i = 0; i < labels.size(); ++i) {
            const CandidateLabel& a = labels[i];
            QVERIFY2(plotArea.contains(a.box), qPrintable(a.text));
            QStringList parts;
            for (int rank : a.ranks)
                parts << QString::number(rank);
            QCOMPARE(a.text, parts.join(QStringLiteral(", ")));
            ranks.insert(ranks.end(), a.ranks.begin(), a.ranks.end());
            for (size_t j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!a.box.intersects(labels[j].box),
                         qPrintable(a.text + QStringLiteral(" over ") + labels[j].text));
        }
        // Every rank once, in one label or another.
        std::sort(ranks.begin(), ranks.end());
        QCOMPARE(ranks, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // A label of its own where there is room: the far ends stand alone.
        const auto alone = [&](int rank) {
            return std::any_of(labels.begin(), labels.end(), [&](const CandidateLabel& l) {
                return l.ranks == std::vector<int>{rank};
            });
        };
        // Ranks 5 (position 0) and 10 (position 750) have no other candidate nearby, so each must
        // get a label of its own.
        QVERIFY(alone(5));
        QVERIFY(alone(10));
    }
    // A click on a mark is that candidate, even with another a year away.
    for (const CandidateMark& c : plot.candidates) {
        // Positions 0..999 split the plot width into 1000 equal columns; x is the middle of a
        // candidate's column, and positionAt must return exactly that position even where a
        // neighbour is one year away.
        const double x = plotArea.left() + (c.first + 0.5) / 1000 * plotArea.width();
        QCOMPARE(positionAt(plot, area, x), std::optional<int>(c.first));
    }
}

// Each row gives a tile size and whether the two letters "AB" should still get a font there.
void TestViewerModels::flagLettersFitTheirTile_data() {
    QTest::addColumn<QSizeF>("tile");
    QTest::addColumn<bool>("lettered");
    // A usual window over ca533's segments, and the smallest tiles that still
    // carry letters, and tiles too small for any.
    QTest::newRow("ca533 in the window's first size") << QSizeF(15.6, 16) << true;
    QTest::newRow("wide tile") << QSizeF(60, 23) << true;
    QTest::newRow("low tile") << QSizeF(40, 8) << true;
    QTest::newRow("too narrow") << QSizeF(8, 24) << false;
    QTest::newRow("too low") << QSizeF(40, 4) << false;
}

void TestViewerModels::flagLettersFitTheirTile() {
    QFETCH(QSizeF, tile);
    QFETCH(bool, lettered);
    for (const QString& letters :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AB")}) {
        // tileLetterFont returns no font when the letters cannot fit. Only "AB" is checked against
        // the row's answer, because the single letters may fit where the pair does not.
        const std::optional<QFont> font = tileLetterFont(letters, tile);
        if (letters == QLatin1String("AB"))
            QCOMPARE(font.has_value(), lettered);
        if (!font)
            continue;
        // The letters' ink, drawn centred, stays inside the tile.
        QImage image(tile.toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(*font);
        painter.setPen(Qt::black);
        const QRectF inked = painter.boundingRect(QRectF(QPointF(0, 0), tile),
                                                  Qt::AlignCenter | Qt::TextDontClip, letters);
        painter.end();
        // The width must leave at least 2 pixels on each side, and the font's cap height must fit
        // the tile's height.
        QVERIFY2(inked.width() <= tile.width() - 4, qPrintable(letters));
        QVERIFY(QFontMetricsF(*font).capHeight() <= tile.height());
    }
}

void TestViewerModels::textTooWideEndsInAnEllipsis() {
    // The statistics line of a series over its master in the smallest view:
    // it once showed "overlap 100" for an overlap of 1004 years.
    const QString line = QStringLiteral("shift +900   r 0.675   t 28.99   GLK 70.6% ***   "
                                        "TBP 27.20   THO 25.84   overlap 1004 years");
    // At 2000 pixels the line fits unchanged at the 12-pixel size. At each narrower width the
    // fitted text must fit within the width, keep a size of at least 9 pixels, and end in an
    // ellipsis (U+2026) after a prefix of the line.
    const FittedText whole = fitText(line, 12, false, 2000);
    QCOMPARE(whole.text, line);
    QCOMPARE(whole.font.pixelSize(), 12);
    for (const double width : {384.0, 200.0, 40.0}) {
        const FittedText fitted = fitText(line, 12, false, width);
        QVERIFY(QFontMetricsF(fitted.font).horizontalAdvance(fitted.text) <= width);
        QVERIFY(fitted.font.pixelSize() >= 9);
        QVERIFY2(fitted.text.endsWith(QChar(0x2026)), qPrintable(fitted.text));
        QVERIFY(line.startsWith(fitted.text.chopped(1)));
    }
}

// The file name's extension picks the format, whatever its case, as the ".SVG" row shows; each row
// gives the bytes the written file must start with.
void TestViewerModels::exports_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("starts");
    QTest::newRow("png") << "g.png" << QByteArray("\x89PNG");
    QTest::newRow("svg, any case") << "g.SVG" << QByteArray("<?xml");
    QTest::newRow("pdf") << "g.pdf" << QByteArray("%PDF");
}

// Paints the segment grid of the fixture into a 640×360 export and checks the written file's
// leading bytes.
void TestViewerModels::exports() {
    QFETCH(QString, name);
    QFETCH(QByteArray, starts);
    const Results r = *parseResults(fixture(), QStringLiteral("small.json")).results;
    const SegmentGrid grid = segmentGrid(r);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QString error = exportGraph(
        path, QSize(640, 360), QStringLiteral("Segments"),
        [&](QPainter& p, const QRectF& area) { paintSegments(p, area, r, grid, std::nullopt); });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith(starts));
    if (name.endsWith(".png")) {
        const QImage image = QImage::fromData(bytes);
        // The PNG comes out at twice the requested size, so a point in layout coordinates is
        // doubled to reach its pixel. Here (4, 4) inside AAA02's flagged tile must read as orange,
        // with red over blue.
        QCOMPARE(image.size(), QSize(1280, 720));
        // The flagged AB tile of AAA02 is painted, in an orange of the scale.
        const SegmentsGeometry g = segmentsGeometry(grid, QRectF(0, 0, 640, 360));
        const QColor tile =
            image.pixelColor((g.cell(1, 1).topLeft() + QPointF(4, 4)).toPoint() * 2);
        QVERIFY2(tile.red() > tile.blue(), qPrintable(tile.name()));
    }
    if (name.endsWith(".SVG"))
        QVERIFY(bytes.contains("<svg"));
    // A file of another kind is refused before anything is written.
    QVERIFY(
        exportGraph(dir.filePath("g.bmp"), QSize(10, 10), {}, {}).contains(".png, .svg or .pdf"));
    QVERIFY(!QFile::exists(dir.filePath("g.bmp")));
}

QR_TEST_MAIN(TestViewerModels)
#include "tst_viewer_models.moc"
