// The workbench: each edit of a series and its undo, proposals applied clear
// the flags a dating error caused, and the corrected set saved as a file that
// keeps the series not edited byte for byte, never replaces a file without a
// backup, and gives quendal the flags and figures the viewer showed.
#include "EditPanel.h"
#include "GraphViews.h"
#include "Graphs.h"
#include "QtTestMain.h"
#include "RealRun.h"
#include "Results.h"
#include "ViewerWindow.h"
#include "SeriesEdits.h"
#include "SeriesSave.h"
#include "Workbench.h"
#include "proposal_cases.h"
#include "readers.h"

#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace viewer;
using quendal::Series;

Q_DECLARE_METATYPE(viewer::SeriesEdit)

namespace {

// The window's widgets, by their object names.
template <class T> T* part(const QObject& w, const char* name) {
    T* found = w.findChild<T*>(QLatin1String(name));
    if (found == nullptr)
        qFatal("the viewer has no %s", name);
    return found;
}

Series tenRings() {
    Series s;
    s.id = "S";
    s.firstYear = 1900;
    for (int i = 1; i <= 10; ++i)
        s.values.push_back(i);
    return s;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file as the view reads it to edit it.
EditSource sourceOf(const QString& path) {
    QString why;
    std::optional<EditSource> read = readEditSource(path, &why);
    if (!read)
        qFatal("%s", qPrintable(why));
    return *read;
}

quendal::SeriesSet co021() {
    return quendal::readSeriesFile(QUENDAL_DATA_DIR "/co021.rwl", quendal::FileFormat::Tucson01);
}

// co021 with the ring of 1700 of 641114 left out (the rings before it stated
// one year late), as the calibration of the proposals makes its cases.
const char* const kErrorSeries = "641114";
constexpr int kErrorYear = 1700;

SeriesEdit ringLeftOut() {
    SeriesEdit e;
    e.kind = SeriesEdit::Kind::Delete; // the same change as leaving the ring out
    e.series = kErrorSeries;
    e.year = kErrorYear;
    return e;
}

// Writes co021 with the ring left out to `path` (through the saving itself).
bool writeWrongFile(const QString& path) {
    const std::string realText = quendal::loadFile(QUENDAL_DATA_DIR "/co021.rwl");
    EditHistory maker(co021());
    maker.apply(ringLeftOut());
    std::string why;
    const std::string text = decadalText(realText, maker, "# a ring left out", &why);
    QFile f(path);
    return !text.empty() && f.open(QIODevice::WriteOnly) &&
           f.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

// Writes co021 with the whole of 641114 stated `years` late to `path`.
bool writeShiftedFile(const QString& path, int years) {
    const std::string realText = quendal::loadFile(QUENDAL_DATA_DIR "/co021.rwl");
    EditHistory maker(co021());
    SeriesEdit moved{SeriesEdit::Kind::Shift, kErrorSeries};
    moved.shift = years;
    if (!maker.apply(moved).empty())
        return false;
    std::string why;
    const std::string text = decadalText(realText, maker, "# a series misplaced", &why);
    QFile f(path);
    return !text.empty() && f.open(QIODevice::WriteOnly) &&
           f.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
}

// Runs quendal in `dir` on `dated` with the default options; the results file's path.
QString runQuendal(const QString& dir, const QString& dated) {
    QProcess quendal;
    quendal.setWorkingDirectory(dir);
    quendal.start(QStringLiteral(QUENDAL_PROGRAM), {});
    quendal.write(QStringLiteral("\nEDIT\nre-run\n%1\nY\n\n%2.out\n\n")
                      .arg(dated, QFileInfo(dated).completeBaseName())
                      .toLocal8Bit());
    quendal.closeWriteChannel();
    if (!quendal.waitForFinished(60000) || quendal.exitCode() != 0) {
        qWarning("%s", quendal.readAll().right(2000).constData());
        return {};
    }
    return QDir(dir).filePath(QFileInfo(dated).completeBaseName() + QStringLiteral(".json"));
}

const quendal::SeriesResult* resultOf(const quendal::AnalysisResult& a, const std::string& id) {
    for (const quendal::SeriesResult& s : a.series)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The figures a view shows of each series: r, and each segment's flag and best shift.
QStringList figures(const Results& r) {
    QStringList out;
    for (const SeriesEntry& s : r.series) {
        QString line =
            QStringLiteral("%1 %2-%3 r %4:").arg(s.id).arg(s.first).arg(s.last).arg(s.r, 0, 'f', 4);
        for (const Segment& g : s.segments)
            line += QStringLiteral(" %1-%2 %3 %4 %5")
                        .arg(g.first)
                        .arg(g.last)
                        .arg(g.r, 0, 'f', 4)
                        .arg(g.flag.isEmpty() ? QStringLiteral("-") : g.flag)
                        .arg(g.bestShift);
        out << line;
    }
    return out;
}

const char* const kFormats = QUENDAL_DATA_DIR "/../formats/";

quendal::SeriesSet readBack(const QString& path) {
    const std::string text = quendal::loadFile(QFile::encodeName(path).toStdString());
    return quendal::parseSeries(text, "", quendal::inspectText(text, "").format);
}

// Whether two sets hold the same series: ids, dates, widths (to a millionth
// of a millimetre: a decimal text read back is not always the same double).
QString sameSets(const quendal::SeriesSet& a, const quendal::SeriesSet& b) {
    if (a.series.size() != b.series.size())
        return QStringLiteral("%1 series, not %2").arg(a.series.size()).arg(b.series.size());
    for (size_t k = 0; k < a.series.size(); ++k) {
        const Series &x = a.series[k], &y = b.series[k];
        if (x.id != y.id || x.firstYear != y.firstYear || x.length() != y.length())
            return QStringLiteral("%1 %2+%3, not %4 %5+%6")
                .arg(QString::fromStdString(x.id))
                .arg(x.firstYear)
                .arg(x.length())
                .arg(QString::fromStdString(y.id))
                .arg(y.firstYear)
                .arg(y.length());
        for (int i = 0; i < x.length(); ++i) {
            const double u = x.values[size_t(i)], v = y.values[size_t(i)];
            if (!(std::abs(u - v) < 1e-6 || (std::isnan(u) && std::isnan(v))))
                return QStringLiteral("%1 in %2: %3, not %4")
                    .arg(QString::fromStdString(x.id))
                    .arg(x.firstYear + i)
                    .arg(u)
                    .arg(v);
        }
    }
    return {};
}

// A file's text cut where each series begins (a line holding `opening`).
QList<QByteArray> seriesBlocks(const QByteArray& text, const QByteArray& opening) {
    QList<QByteArray> blocks;
    QList<QByteArray> lines = text.split('\n');
    if (lines.back().isEmpty())
        lines.removeLast(); // after the last line end
    for (const QByteArray& line : lines) {
        if (line.contains(opening) || blocks.isEmpty())
            blocks << QByteArray();
        blocks.back() += line + '\n';
    }
    return blocks;
}

} // namespace

class TestViewerEdits : public QObject {
    Q_OBJECT
private slots:
    void eachEditAndItsUndo_data();
    void eachEditAndItsUndo();
    void editsThatCannotBeMade();
    void typedWidthIsTheFilesFromTheEdit_data();
    void typedWidthIsTheFilesFromTheEdit();
    void yearUnderTheCursor();
    void seriesThatCannotBeWritten();
    void unsavedStateFollowsUndoAndNewEdits();
    void editedLinesKeepTheFilesPadding();
    void acceptedUndatedSeriesJoinsAndIsSaved();
    void windowAcceptsAnUndatedSeriesAtACandidate();
    void proposalsAppliedClearTheFlags();
    void seriesLeftOutOfTheMaster();
    void savedFileKeepsUnchangedSeriesAndReRunsAsShown();
    void savingOverAFileKeepsEveryBackup_data();
    void savingOverAFileKeepsEveryBackup();
    void savedInTheLayoutRead_data();
    void savedInTheLayoutRead();
    void layoutsThatCannotCarryTheEdit_data();
    void layoutsThatCannotCarryTheEdit();
    void viewSettingsInTheLog();
    void everyRealFileCarriesAnEdit_data();
    void everyRealFileCarriesAnEdit();
    void layoutVariantsKeptWithTheEdit_data();
    void layoutVariantsKeptWithTheEdit();
    void windowAppliesAProposalUndoesAndAsksBeforeClosing();
    void misplacedSeriesIsOfferedItsShift();
    void shiftButtonKeepsThePositionShown();
};

void TestViewerEdits::eachEditAndItsUndo_data() {
    QTest::addColumn<SeriesEdit>("edit");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("year");
    QTest::addColumn<double>("value");  // at `year` after the edit
    QTest::addColumn<double>("before"); // at `year` - 1 after the edit
    using K = SeriesEdit::Kind;
    using F = SeriesEdit::Fill;
    // Rings 1..10 mm in 1900..1909.
    QTest::newRow("insert, mean of neighbours: the years up to it one earlier")
        << SeriesEdit{K::Insert, "S", 1905, 0, F::Mean, 0, false} << 1899 << 11 << 1905 << 6.5
        << 6.0;
    QTest::newRow("insert, value typed")
        << SeriesEdit{K::Insert, "S", 1905, 0, F::Typed, 0.42, false} << 1899 << 11 << 1905 << 0.42
        << 6.0;
    QTest::newRow("insert, absent") << SeriesEdit{K::Insert, "S", 1905, 0, F::Absent, 0, false}
                                    << 1899 << 11 << 1905 << 0.0 << 6.0;
    QTest::newRow("insert at the first year")
        << SeriesEdit{K::Insert, "S", 1900, 0, F::Mean, 0, false} << 1899 << 11 << 1900 << 1.5
        << 1.0;
    QTest::newRow("delete: the years before it one later")
        << SeriesEdit{K::Delete, "S", 1905, 0, F::Mean, 0, false} << 1901 << 9 << 1905 << 5.0
        << 4.0;
    QTest::newRow("delete the last ring") << SeriesEdit{K::Delete, "S", 1909, 0, F::Mean, 0, false}
                                          << 1901 << 9 << 1909 << 9.0 << 8.0;
    QTest::newRow("mark absent") << SeriesEdit{K::Absent, "S", 1905, 0, F::Mean, 0, false} << 1900
                                 << 10 << 1905 << 0.0 << 5.0;
    QTest::newRow("shift two years later") << SeriesEdit{K::Shift, "S", 0, 2, F::Mean, 0, false}
                                           << 1902 << 10 << 1902 << 1.0 << quendal::kMissing;
}

void TestViewerEdits::eachEditAndItsUndo() {
    QFETCH(SeriesEdit, edit);
    QFETCH(int, first);
    QFETCH(int, length);
    QFETCH(int, year);
    QFETCH(double, value);
    QFETCH(double, before);
    quendal::SeriesSet set;
    set.series = {tenRings(), tenRings()};
    set.series[1].id = "T";
    EditHistory h(set);
    QCOMPARE(QString::fromStdString(h.apply(edit, 0.3, 1000)), QString());
    const Series& s = h.current().series[0];
    QCOMPARE(s.firstYear, first);
    QCOMPARE(s.length(), length);
    QCOMPARE(s.at(year), value);
    if (std::isnan(before))
        QVERIFY(std::isnan(s.at(year - 1)));
    else
        QCOMPARE(s.at(year - 1), before);
    if (edit.kind != SeriesEdit::Kind::Delete)
        QCOMPARE(s.at(s.lastYear()), 10.0); // the outer ring stays the last
    QVERIFY(h.changed("S"));
    QVERIFY(!h.changed("T"));
    QCOMPARE(h.done().size(), size_t(1));
    QVERIFY(!h.done().front().edit.describe().empty());

    QVERIFY(h.undo());
    QCOMPARE(h.current().series[0].firstYear, 1900);
    QCOMPARE(h.current().series[0].values, tenRings().values);
    QVERIFY(!h.changed("S"));
    QVERIFY(!h.undo());
    QVERIFY(h.redo());
    QCOMPARE(h.current().series[0].firstYear, first);
    QCOMPARE(h.current().series[0].at(year), value);
    QVERIFY(!h.redo());
}

void TestViewerEdits::typedWidthIsTheFilesFromTheEdit_data() {
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("typed");
    QTest::addColumn<double>("held");
    QTest::addColumn<QString>("listed");
    QTest::newRow("0.01 mm file: 0.123 held as 0.12")
        << 0.01 << 0.123 << 0.12 << QStringLiteral("(0.12 mm)");
    QTest::newRow("0.001 mm file: 0.1234 held as 0.123")
        << 0.001 << 0.1234 << 0.123 << QStringLiteral("(0.123 mm)");
    QTest::newRow("0.01 mm file: 0.5 as typed") << 0.01 << 0.5 << 0.5 << QStringLiteral("(0.5 mm)");
    QTest::newRow("no step known: as typed")
        << 0.0 << 0.123 << 0.123 << QStringLiteral("(0.123 mm)");
}

// The width the re-check uses, the edit listed (and logged) and the file
// saved agree from the moment of the edit.
void TestViewerEdits::typedWidthIsTheFilesFromTheEdit() {
    QFETCH(double, resolution);
    QFETCH(double, typed);
    QFETCH(double, held);
    QFETCH(QString, listed);
    quendal::SeriesSet set;
    set.series = {tenRings()};
    EditHistory h(set, resolution);
    QCOMPARE(h.apply({SeriesEdit::Kind::Insert, "S", 1905, 0, SeriesEdit::Fill::Typed, typed}),
             std::string());
    QCOMPARE(h.current().series[0].at(1905), held);
    QCOMPARE(h.done().back().edit.value, held);
    const QString text = QString::fromStdString(h.done().back().edit.describe());
    QVERIFY2(text.endsWith(listed), qPrintable(text));
    if (resolution == 0.01) {
        const std::string original =
            "S       1900   100   200   300   400   500   600   700   800   900  1000\n"
            "S       1910   999\n";
        std::string why;
        const std::string saved = decadalText(original, h, "# note", &why);
        QVERIFY2(!saved.empty(), why.c_str());
        QCOMPARE(
            quendal::parseSeries(saved, "", quendal::FileFormat::Tucson01).series.front().at(1905),
            held);
    }
}

void TestViewerEdits::editsThatCannotBeMade() {
    quendal::SeriesSet set;
    set.series = {tenRings()};
    EditHistory h(set);
    using K = SeriesEdit::Kind;
    const SeriesEdit bad[] = {
        {K::Insert, "S", 1899, 0, SeriesEdit::Fill::Mean, 0, false},
        {K::Delete, "S", 1910, 0, SeriesEdit::Fill::Mean, 0, false},
        {K::Absent, "S", 1850, 0, SeriesEdit::Fill::Mean, 0, false},
        {K::Insert, "S", 1905, 0, SeriesEdit::Fill::Typed, -1, false},
        {K::Shift, "S", 0, 0, SeriesEdit::Fill::Mean, 0, false},
        {K::Absent, "NOSUCH", 1905, 0, SeriesEdit::Fill::Mean, 0, false},
    };
    for (const SeriesEdit& e : bad) {
        const std::string why = h.apply(e);
        QVERIFY2(!why.empty(), e.describe().c_str());
        QCOMPARE(h.current().series[0].values, tenRings().values);
        QVERIFY(!h.canUndo());
    }
}

// The year a right click edits: the one drawn under the cursor, at any shift.
void TestViewerEdits::yearUnderTheCursor() {
    SeriesPlot plot;
    plot.shown = {1900, 1999};
    const QRectF area(0, 0, 1086, 400); // 1000 pixels of years: 10 a year from x = 70
    QCOMPARE(seriesYearAt(plot, area, 70.0), std::optional<int>(1900));
    QCOMPARE(seriesYearAt(plot, area, 79.9), std::optional<int>(1900));
    QCOMPARE(seriesYearAt(plot, area, 80.1), std::optional<int>(1901));
    QCOMPARE(seriesYearAt(plot, area, 1069.9), std::optional<int>(1999));
    QCOMPARE(seriesYearAt(plot, area, 69.0), std::nullopt);
    QCOMPARE(seriesYearAt(plot, area, 1070.5), std::nullopt);
    plot.shift = 3; // drawn three years later: the ring under 1910 is that of 1907
    QCOMPARE(seriesYearAt(plot, area, 175.0), std::optional<int>(1907));
}

void TestViewerEdits::seriesThatCannotBeWritten() {
    const std::string original =
        "S       1900   100   200   300   400   500   600   700   800   900  1000\n"
        "S       1910   999\n";
    const quendal::SeriesSet set =
        quendal::parseSeries(original, "", quendal::FileFormat::Tucson01);
    QCOMPARE(set.series.front().values, tenRings().values);
    struct Case {
        SeriesEdit edit;
        const char* why;
    };
    const Case cases[] = {
        {{SeriesEdit::Kind::Shift, "S", 0, -3000}, "four columns"},
        {{SeriesEdit::Kind::Insert, "S", 1905, 0, SeriesEdit::Fill::Typed, 9.99}, "precision"},
        {{SeriesEdit::Kind::Insert, "S", 1905, 0, SeriesEdit::Fill::Typed, 1000.0}, "precision"},
    };
    for (const Case& c : cases) {
        EditHistory h(set, 0.01);
        QVERIFY(h.apply(c.edit).empty());
        std::string why;
        QVERIFY(decadalText(original, h, "# note", &why).empty());
        QVERIFY2(why.find(c.why) != std::string::npos, why.c_str());
    }
    // An accepted series whose id is wider than the file's eight columns for one.
    {
        EditHistory h(set, 0.01);
        Series undated = tenRings();
        undated.id = "NINECHARS";
        QVERIFY(h.join(undated, 1950).empty());
        std::string why;
        QVERIFY(decadalText(original, h, "# note", &why).empty());
        QVERIFY2(why.find("more than 8 characters") != std::string::npos, why.c_str());
    }
    // A series read from blank-separated words: no columns to write it back in.
    {
        const std::string words = "S 1900 100 200 300 400 500 600 700 800 900 1000\nS 1910 999\n";
        const quendal::SeriesSet read =
            quendal::parseSeries(words, "", quendal::FileFormat::Tucson01);
        QCOMPARE(read.series.front().values, tenRings().values);
        EditHistory h(read, 0.01);
        QVERIFY(h.apply({SeriesEdit::Kind::Absent, "S", 1903}).empty());
        std::string why;
        QVERIFY(decadalText(words, h, "# note", &why).empty());
        QVERIFY2(why.find("not in six-column fields") != std::string::npos, why.c_str());
    }
    // The file changed since it was read.
    {
        EditHistory h(set, 0.01);
        QVERIFY(h.apply({SeriesEdit::Kind::Absent, "S", 1903}).empty());
        std::string why;
        QVERIFY(decadalText("T       1900   100   200   999\n", h, "# note", &why).empty());
        QVERIFY2(why.find("changed since") != std::string::npos, why.c_str());
    }
}

void TestViewerEdits::acceptedUndatedSeriesJoinsAndIsSaved() {
    quendal::SeriesSet set;
    set.format = quendal::FileFormat::Tucson01;
    set.series = {tenRings()};
    Series u;
    u.id = "U";
    u.firstYear = 500;
    u.values = {0.5, 0.25, 1.5};
    EditHistory h(set, 0.01);
    QCOMPARE(QString::fromStdString(h.join(u, 1902)), QString());
    QCOMPARE(h.current().series.size(), size_t(2));
    QCOMPARE(h.current().series[1].firstYear, 1902);
    QVERIFY(h.joined("U") && h.changed("U") && !h.changed("S"));
    QVERIFY(!h.join(tenRings(), 1800).empty()); // a dated series has that id
    QVERIFY(h.undo());
    QCOMPARE(h.current().series.size(), size_t(1));
    QVERIFY(!h.joined("U"));
    QVERIFY(h.redo());
    QCOMPARE(h.current().series[1].firstYear, 1902);

    const std::string original =
        "S       1900   100   200   300   400   500   600   700   800   900  1000\r\n"
        "S       1910   999\r\n";
    std::string why;
    const std::string text = decadalText(original, h, "# note", &why);
    QVERIFY2(!text.empty(), why.c_str());
    QCOMPARE(QString::fromStdString(text),
             QStringLiteral("# note\r\n") + QString::fromStdString(original) +
                 QStringLiteral("U       1902    50    25   150   999\r\n"));
}

void TestViewerEdits::windowAcceptsAnUndatedSeriesAtACandidate() {
    QTemporaryDir dir;
    QString error;
    const QString report = viewer_test::runQuendal(viewer_test::kCo021, dir.path(), &error);
    QVERIFY2(!report.isEmpty(), qPrintable(error));
    auto* w = new ViewerWindow;
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(w->load(report));
    w->show();
    part<QTabWidget>(*w, "tabs")->setCurrentIndex(ViewerWindow::SeriesTab);
    EditPanel* panel = part<EditPanel>(*w, "edits");
    QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
    QCOMPARE(w->results()->undated.size(), size_t(1));
    const Candidate best = w->results()->undated.front().candidates.front();
    w->showUndated(0, 0);
    QSignalSpy rechecked(panel, &EditPanel::rechecked);
    part<QPushButton>(*w, "accept")->click();
    QCOMPARE(w->statusBar()->currentMessage(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(rechecked.count() == 1 && !panel->busy(), 20000);
    const SeriesEntry* joined = w->results()->find(QStringLiteral("UNDATD"), true);
    QVERIFY(joined);
    QCOMPARE(joined->first, best.first);
    QVERIFY(w->results()->undated.empty());
    QVERIFY(joined->r > 0.5); // at its true dates, 1000 years later than stated
    QCOMPARE(best.first, w->results()->find(QStringLiteral("UNDATD"), true)->first);
    // Saved: written into the dated set's file at those dates, and logged;
    // the undated file as it was.
    const QString undatedPath = dir.filePath(QStringLiteral("undated.rwl"));
    const QByteArray undatedBytes = readAll(undatedPath);
    const QString saved = dir.filePath(QStringLiteral("joined.rwl"));
    QCOMPARE(panel->saveAs(saved), QString());
    QCOMPARE(readAll(undatedPath), undatedBytes);
    const quendal::SeriesSet back = readBack(saved);
    QCOMPARE(back.series.back().id, std::string("UNDATD"));
    QCOMPARE(back.series.back().firstYear, best.first);
    QCOMPARE(back.series.back().values, readBack(undatedPath).series.front().values);
    QVERIFY(readAll(saved + QStringLiteral(".log"))
                .contains(QStringLiteral("UNDATD\taccepted as dated from %1 to ")
                              .arg(best.first)
                              .toLatin1()));
    QCOMPARE(panel->undo(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(rechecked.count() == 2 && !panel->busy(), 20000);
    QVERIFY(w->results()->find(QStringLiteral("UNDATD"), false));
    QCOMPARE(w->results()->undated.size(), size_t(1));
    panel->askUnsaved = [](QWidget*, const QString&) { return EditPanel::Unsaved::Discard; };
    delete w;
}

// Lines padded with blanks to 80 columns (as cards were) are written so
// again when their series is edited.
void TestViewerEdits::editedLinesKeepTheFilesPadding() {
    const std::string original =
        QByteArray("S       1900   100   200   300   400   500   600   700   800"
                   "   900  1000")
            .leftJustified(80)
            .append("\r\n")
            .append(QByteArray("S       1910   999").leftJustified(80))
            .append("\r\n")
            .toStdString();
    const quendal::SeriesSet set =
        quendal::parseSeries(original, "", quendal::FileFormat::Tucson01);
    EditHistory h(set, 0.01);
    QCOMPARE(h.apply({SeriesEdit::Kind::Insert, "S", 1905}), std::string());
    std::string why;
    const QByteArray saved = QByteArray::fromStdString(decadalText(original, h, "# note", &why));
    QVERIFY2(!saved.isEmpty(), why.c_str());
    const QList<QByteArray> lines = saved.split('\n');
    // The note, the ring before 1900, 1900-1909, the end marker; nothing after the last end.
    QCOMPARE(lines.size(), 5);
    for (qsizetype i = 1; i < 4; ++i)
        QVERIFY2(lines[i].size() == 81 && lines[i].endsWith(" \r"), lines[i].constData());
}

void TestViewerEdits::unsavedStateFollowsUndoAndNewEdits() {
    quendal::SeriesSet set;
    set.series = {tenRings()};
    EditHistory h(set);
    SeriesEdit absent{SeriesEdit::Kind::Absent, "S", 1903, 0, SeriesEdit::Fill::Mean, 0, false};
    QVERIFY(!h.unsaved());
    h.apply(absent);
    QVERIFY(h.unsaved());
    h.markSaved();
    QVERIFY(!h.unsaved());
    h.undo();
    QVERIFY(h.unsaved());
    h.redo();
    QVERIFY(!h.unsaved()); // back where it was saved
    h.undo();
    // The question before closing says what is not saved, never "0 edit(s)".
    QCOMPARE(h.unsavedText("d.rwl"),
             std::string("1 saved edit(s) of the series of d.rwl were undone; the file saved "
                         "still has them."));
    absent.year = 1904;
    h.apply(absent); // as many edits as when saved, but other ones
    QVERIFY(h.unsaved());
    QCOMPARE(h.unsavedText("d.rwl"),
             std::string("The series of d.rwl differ from those last saved: saved edits were "
                         "undone and others made."));
    h.markSaved();
    QCOMPARE(h.unsavedText("d.rwl"), std::string());
    absent.year = 1905;
    h.apply(absent);
    h.apply({SeriesEdit::Kind::Shift, "S", 0, 2});
    QCOMPARE(h.unsavedText("d.rwl"),
             std::string("2 edit(s) of the series of d.rwl are not saved."));
}

void TestViewerEdits::proposalsAppliedClearTheFlags() {
    quendal::RunSetup run;
    run.dated = co021();
    const Rechecked untouched = recheck(run);
    EditHistory maker(run.dated);
    QCOMPARE(QString::fromStdString(maker.apply(ringLeftOut())), QString());
    run.dated = maker.current();

    const Rechecked wrong = recheck(run);
    QVERIFY2(wrong.results.has_value(), qPrintable(wrong.error));
    const quendal::SeriesResult* bad = resultOf(wrong.analysis, kErrorSeries);
    QVERIFY(bad &&
            bad->flaggedCount() > resultOf(untouched.analysis, kErrorSeries)->flaggedCount());
    QVERIFY(!bad->proposals.empty());

    EditHistory h(run.dated, EditHistory::resolutionOf(run.dated));
    for (const quendal::Proposal& p : bad->proposals)
        QCOMPARE(QString::fromStdString(h.apply(editOf(kErrorSeries, p), bad->r)), QString());
    QVERIFY(std::abs(bad->proposals.front().year - kErrorYear) <= 5);
    run.dated = h.current();
    const Rechecked fixed = recheck(run);
    const quendal::SeriesResult* now = resultOf(fixed.analysis, kErrorSeries);
    QVERIFY(now);
    QCOMPARE(now->flaggedCount(), resultOf(untouched.analysis, kErrorSeries)->flaggedCount());
    // The r the proposal promised (its inserted ring rounded to the file's 0.01 mm).
    QVERIFY2(
        std::abs(now->r - bad->proposals.back().rAfter) < 0.002,
        qPrintable(
            QStringLiteral("r %1, proposed %2").arg(now->r).arg(bad->proposals.back().rAfter)));
    QVERIFY(now->r > bad->r + 0.05);
    // The viewer's results, read through the results file's text, say the same.
    const SeriesEntry* entry = fixed.results->find(QString::fromLatin1(kErrorSeries), true);
    QVERIFY(entry);
    QCOMPARE(entry->flaggedCount(), now->flaggedCount());
}

// A series left out of the master: every other series gets the figures of the
// set without it, and it is checked against that master.
void TestViewerEdits::seriesLeftOutOfTheMaster() {
    quendal::RunSetup with;
    with.dated = co021();
    with.outOfMaster = {kErrorSeries};
    quendal::RunSetup without;
    without.dated = co021();
    std::erase_if(without.dated.series, [](const Series& s) { return s.id == kErrorSeries; });
    const quendal::AnalysisResult a = recheck(with).analysis, b = recheck(without).analysis;
    QCOMPARE(a.series.size(), b.series.size() + 1);
    for (const quendal::SeriesResult& r : b.series) {
        const quendal::SeriesResult* same = resultOf(a, r.id);
        QVERIFY(same);
        QCOMPARE(same->r, r.r);
        QCOMPARE(same->flaggedCount(), r.flaggedCount());
        QCOMPARE(same->pair.glk.percent, r.pair.glk.percent);
    }
    QCOMPARE(a.signal.rbar, b.signal.rbar);
    const int offset = b.master.firstYear - a.master.firstYear;
    QVERIFY(offset >= 0);
    for (size_t i = 0; i < b.masterIndex.size(); ++i) {
        const double x = a.masterIndex[i + static_cast<size_t>(offset)], y = b.masterIndex[i];
        QVERIFY(x == y || (std::isnan(x) && std::isnan(y)));
        QCOMPARE(a.depth[i + static_cast<size_t>(offset)], b.depth[i]);
    }
    // The series left out is checked against that master.
    const quendal::SeriesResult* out = resultOf(a, kErrorSeries);
    QVERIFY(out);
    for (size_t i = 0; i < out->othersIndex.size(); ++i) {
        const double m =
            a.masterIndex[static_cast<size_t>(out->firstYear - a.master.firstYear) + i];
        QVERIFY(out->othersIndex[i] == m || (std::isnan(m) && std::isnan(out->othersIndex[i])));
    }
    QVERIFY(!std::isnan(out->r));
}

void TestViewerEdits::savedFileKeepsUnchangedSeriesAndReRunsAsShown() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file with the error, written by the saving itself from the real file.
    const std::string realText = quendal::loadFile(QUENDAL_DATA_DIR "/co021.rwl");
    EditHistory maker(co021());
    maker.apply(ringLeftOut());
    std::string why;
    const std::string wrongText = decadalText(realText, maker, "# a ring left out", &why);
    QVERIFY2(!wrongText.empty(), why.c_str());
    const QString wrongPath = dir.filePath(QStringLiteral("dated.rwl"));
    {
        QFile f(wrongPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(wrongText.data(), static_cast<qint64>(wrongText.size()));
    }
    const QString resultsPath = runQuendal(dir.path(), QStringLiteral("dated.rwl"));
    QVERIFY(!resultsPath.isEmpty());
    const LoadedResults loaded = loadResults(resultsPath);
    QVERIFY2(loaded.results, qPrintable(loaded.error));

    // The run made again from its results file, and the proposals applied.
    const RunSource source = runOfResults(resultsPath, *loaded.results);
    QVERIFY2(source.run, qPrintable(source.error));
    quendal::RunSetup run = *source.run;
    const Rechecked first = recheck(run);
    QCOMPARE(figures(*first.results), figures(*loaded.results)); // the same run as the report's
    const quendal::SeriesResult* bad = resultOf(first.analysis, kErrorSeries);
    QVERIFY(bad && !bad->proposals.empty());
    EditHistory h(run.dated, EditHistory::resolutionOf(run.dated));
    for (const quendal::Proposal& p : bad->proposals)
        QVERIFY(h.apply(editOf(kErrorSeries, p), bad->r, 1'800'000'000).empty());
    run.dated = h.current();
    const Rechecked shown = recheck(run);
    h.setLastR(seriesR(shown.analysis, kErrorSeries));

    const QByteArray before = readAll(wrongPath);
    const QString savedPath = dir.filePath(QStringLiteral("fixed.rwl"));
    EditSource from = source.datedFile;
    QCOMPARE(from.path, source.datedPath);
    const SaveOutcome saved = saveEditedSet(savedPath, from, h);
    QVERIFY2(saved.error.isEmpty(), qPrintable(saved.error));
    QVERIFY(saved.backup.isEmpty());
    QCOMPARE(readAll(wrongPath), before); // the file read is kept as it was

    // Every line of the series not edited, as read, in the order read, after
    // the new note line (the earlier note kept as a header line).
    const QList<QByteArray> in = before.split('\n'), out = readAll(savedPath).split('\n');
    QList<QByteArray> keptIn, keptOut;
    for (const QByteArray& l : in)
        if (!l.startsWith(kErrorSeries))
            keptIn << l;
    for (const QByteArray& l : out.mid(1))
        if (!l.startsWith(kErrorSeries))
            keptOut << l;
    QCOMPARE(keptOut, keptIn);
    QVERIFY(out.front().startsWith("# Edited in the crossdating view"));

    // The edit log beside it.
    const QByteArray log = readAll(saved.log);
    QVERIFY(log.startsWith("series\tedit\tyear\tr_before\tr_after\ttime\n"));
    QVERIFY(log.contains(QByteArray(kErrorSeries) + "\tinsert a ring at "));
    QVERIFY(log.contains("2027-01-15 08:00:00 UTC"));
    // The heading, the save's dated line, an edit a line.
    QVERIFY(log.contains("\n# Saved "));
    QCOMPARE(log.count('\n'), static_cast<qsizetype>(2 + bad->proposals.size()));

    // quendal on the saved file: the flags and figures the viewer showed.
    const QString rerun = runQuendal(dir.path(), QStringLiteral("fixed.rwl"));
    QVERIFY(!rerun.isEmpty());
    const LoadedResults again = loadResults(rerun);
    QVERIFY2(again.results, qPrintable(again.error));
    QCOMPARE(figures(*again.results), figures(*shown.results));
    QCOMPARE(again.results->find(QString::fromLatin1(kErrorSeries), true)->flaggedCount(),
             shown.results->find(QString::fromLatin1(kErrorSeries), true)->flaggedCount());
}

void TestViewerEdits::savingOverAFileKeepsEveryBackup_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("0.01 mm, 999 end markers, CR LF") << QStringLiteral("co021.rwl");
    QTest::newRow("0.001 mm, -9999 end markers, a header line, CR CR LF")
        << QStringLiteral("TTHH_raw.rwl");
    QTest::newRow("0.01 mm, three header lines") << QStringLiteral("wa082.rwl");
    // Data-bank files with comment lines, stray lines, more than ten fields,
    // three-digit years.
    QTest::newRow("ausl009.rwl") << QStringLiteral("../databank-hard/ausl009.rwl");
    QTest::newRow("che421.rwl") << QStringLiteral("../databank-hard/che421.rwl");
    QTest::newRow("germ5.rwl") << QStringLiteral("../databank-hard/germ5.rwl");
    QTest::newRow("indi006x.rwl") << QStringLiteral("../databank-hard/indi006x.rwl");
    QTest::newRow("japa013x.rwl") << QStringLiteral("../databank-hard/japa013x.rwl");
    QTest::newRow("mong040.rwl") << QStringLiteral("../databank-hard/mong040.rwl");
    QTest::newRow("nc023.rwl") << QStringLiteral("../databank-hard/nc023.rwl");
    QTest::newRow("ne004.rwl") << QStringLiteral("../databank-hard/ne004.rwl");
}

void TestViewerEdits::savingOverAFileKeepsEveryBackup() {
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QFileInfo(file).fileName());
    QVERIFY(QFile::copy(QStringLiteral(QUENDAL_DATA_DIR "/") + file, path));
    const QByteArray original = readAll(path);
    const std::string text = quendal::loadFile(QFile::encodeName(path).toStdString());
    const quendal::FileInspection seen = quendal::inspectText(text, "");
    const quendal::SeriesSet set = quendal::parseSeries(text, "", seen.format);
    EditHistory h(set, EditHistory::resolutionOf(set));
    // An absent ring in the first series, a ring inserted with a typed width
    // in the second: written anew at the file's precision.
    const Series& a = set.series[0];
    const Series& b = set.series[1];
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, a.id, a.firstYear + a.length() / 2}).empty());
    QVERIFY(h.apply({SeriesEdit::Kind::Insert, b.id, b.firstYear + 17, 0, SeriesEdit::Fill::Typed,
                     1.23456})
                .empty());

    EditSource from = sourceOf(path);
    SaveOutcome first = saveEditedSet(path, from, h);
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QCOMPARE(first.backup, path + QStringLiteral(".bak"));
    QCOMPARE(readAll(first.backup), original);
    const QByteArray once = readAll(path);
    QVERIFY(once != original);
    // The saved file reads back with the edit and nothing else changed.
    const std::string backText = quendal::loadFile(QFile::encodeName(path).toStdString());
    const quendal::SeriesSet back =
        quendal::parseSeries(backText, "", quendal::inspectText(backText, "").format);
    QCOMPARE(back.format, set.format);
    QCOMPARE(back.series.size(), h.current().series.size());
    for (size_t k = 0; k < back.series.size(); ++k) {
        QCOMPARE(back.series[k].id, h.current().series[k].id);
        QCOMPARE(back.series[k].firstYear, h.current().series[k].firstYear);
        for (size_t i = 0; i < back.series[k].values.size(); ++i)
            QVERIFY(back.series[k].values[i] == h.current().series[k].values[i] ||
                    (std::isnan(back.series[k].values[i]) &&
                     std::isnan(h.current().series[k].values[i])));
    }

    SaveOutcome second = saveEditedSet(path, from, h);
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(second.backup, path + QStringLiteral(".bak.1"));
    QCOMPARE(readAll(path + QStringLiteral(".bak")), original); // the first backup untouched
    QCOMPARE(readAll(second.backup), once);
    QVERIFY(
        QDir(dir.path()).entryList(QStringList{QStringLiteral("*.tmp*")}, QDir::Files).isEmpty());
}

void TestViewerEdits::savedInTheLayoutRead_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("opening"); // of each series' lines
    // In each series written anew; none: its header's title stays as read
    // (a compact title is the series' name to other readers).
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("compact, 0.01 mm in ten six-column fields, the titles kept")
        << QStringLiteral("co021_34.cmp") << QByteArray("=N ") << QByteArray();
    QTest::newRow("Heidelberg, Tree, 1/100 mm, the last line filled with 0")
        << QStringLiteral("ca533_three.fh") << QByteArray("HEADER:")
        << QByteArray("EditNote=Edited in the crossdating view 20");
}

// A ring marked absent in the first series, one inserted with the mean of its
// neighbours and one deleted in the second, an undated series accepted: saved
// in the layout read, the series not edited as they were, the edits read back
// by the program's reader, the file read kept.
void TestViewerEdits::savedInTheLayoutRead() {
    QFETCH(QString, file);
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, note);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QVERIFY(QFile::copy(QString::fromLatin1(kFormats) + file, path));
    const QString undatedPath = dir.filePath(QStringLiteral("undated.rwl"));
    QVERIFY(QFile::copy(QString::fromLatin1(kFormats) + QStringLiteral("co021_646107_undated.rwl"),
                        undatedPath));
    const QByteArray original = readAll(path), undatedBytes = readAll(undatedPath);
    const std::string text = quendal::loadFile(QFile::encodeName(path).toStdString());
    const quendal::SeriesSet set = readBack(path);
    QVERIFY(set.format == quendal::FileFormat::Compact ||
            set.format == quendal::FileFormat::Heidelberg);
    QCOMPARE(fileResolution(text, set), 0.01);
    EditHistory h(set, fileResolution(text, set));
    const Series &a = set.series[0], &b = set.series[1];
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, a.id, a.firstYear + a.length() / 2}).empty());
    const int y = b.firstYear + 17;
    QVERIFY(h.apply({SeriesEdit::Kind::Insert, b.id, y}).empty());
    // The mean of its neighbours at the file's 0.01 mm.
    QCOMPARE(h.current().series[1].at(y), std::round((b.at(y) + b.at(y + 1)) / 2 * 100) / 100);
    QVERIFY(h.apply({SeriesEdit::Kind::Delete, b.id, b.lastYear() - 30}).empty());
    const Series undated = quendal::readSeriesFile(QFile::encodeName(undatedPath).toStdString(),
                                                   quendal::FileFormat::Tucson01)
                               .series.front();
    QCOMPARE(QString::fromStdString(h.join(undated, 1200, 1'800'000'000)), QString());

    const QString saved = dir.filePath(QStringLiteral("fixed") + file.mid(file.indexOf('.')));
    EditSource from = sourceOf(path);
    const SaveOutcome out = saveEditedSet(saved, from, h);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(readAll(path), original);
    QCOMPARE(readAll(undatedPath), undatedBytes);

    // Read back in the layout read, with the edits and the series joined.
    const quendal::SeriesSet back = readBack(saved);
    QCOMPARE(back.format, set.format);
    QCOMPARE(sameSets(back, h.current()), QString());
    QCOMPARE(back.series.back().id, std::string("U646107"));
    QCOMPARE(back.series.back().firstYear, 1200);

    // The series not edited byte for byte; those edited noted.
    const QList<QByteArray> was = seriesBlocks(original, opening),
                            now = seriesBlocks(readAll(saved), opening);
    QCOMPARE(now.size(), was.size() + 1);
    for (qsizetype k = 0; k < was.size(); ++k) {
        if (k < 2) {
            QVERIFY(now[k] != was[k]);
            if (note.isEmpty()) { // the id, title and format after the first year as read
                const auto title = [](const QByteArray& block) {
                    const QByteArray head = block.left(block.indexOf('\n'));
                    return head.mid(head.indexOf("=I ") + 3).trimmed();
                };
                QCOMPARE(title(now[k]), title(was[k]));
            } else {
                QVERIFY2(now[k].contains(note), now[k].left(200).constData());
            }
        } else {
            QCOMPARE(now[k], was[k]);
        }
    }
    QVERIFY(note.isEmpty() ? !now.back().contains("edited") : now.back().contains(note));

    // quendal on the saved file: the figures of the edited set.
    const QString rerun = runQuendal(dir.path(), QFileInfo(saved).fileName());
    QVERIFY(!rerun.isEmpty());
    const LoadedResults again = loadResults(rerun);
    QVERIFY2(again.results, qPrintable(again.error));
    quendal::RunSetup edited;
    edited.dated = h.current();
    QCOMPARE(figures(*again.results), figures(*recheck(edited).results));
    const QByteArray log = readAll(out.log);
    QVERIFY(log.contains("U646107\taccepted as dated from 1200 to 1947: an undated series, "
                         "written into this file at those dates\t1200\t"));
    QCOMPARE(log.count('\n'), 6); // the heading, the save's line, four edits
}

void TestViewerEdits::layoutsThatCannotCarryTheEdit_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<SeriesEdit>("edit");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QString>("why");
    using K = SeriesEdit::Kind;
    using F = SeriesEdit::Fill;
    QTest::newRow("compact: a width too wide for the six columns")
        << QStringLiteral("co021_34.cmp")
        << SeriesEdit{K::Insert, "641114", 1300, 0, F::Typed, 10000.0} << 0.01
        << QStringLiteral("does not fit the 6 columns");
    QTest::newRow("compact: a width finer than 0.01 mm")
        << QStringLiteral("co021_34.cmp")
        << SeriesEdit{K::Insert, "641114", 1300, 0, F::Typed, 1.234} << 0.0
        << QStringLiteral("precision of the file (0.01 mm)");
    QTest::newRow("Heidelberg: a width too wide for the six columns")
        << QStringLiteral("ca533_three.fh")
        << SeriesEdit{K::Insert, "CAM011", 1600, 0, F::Typed, 1000.0} << 0.01
        << QStringLiteral("does not fit the six columns");
    QTest::newRow("Heidelberg: a width finer than 0.01 mm")
        << QStringLiteral("ca533_three.fh")
        << SeriesEdit{K::Insert, "CAM011", 1600, 0, F::Typed, 0.005} << 0.0
        << QStringLiteral("precision of the file (0.01 mm)");
    QTest::newRow("Heidelberg: a chronology's sample depths")
        << QStringLiteral("co021_mean_chrono.fh") << SeriesEdit{K::Absent, "", 1500} << 0.0
        << QStringLiteral("sample depths");
    QTest::newRow("one column: no layout to save back in")
        << QStringLiteral("co021_646107_one.txt") << SeriesEdit{K::Absent, "", 500} << 0.0
        << QStringLiteral("cannot be saved back");
}

// Refused with the reason, and nothing written: an edit the layout cannot
// carry, or a file the writer would not give back as it was read (the file
// is read back by the program's reader before anything is written).
void TestViewerEdits::layoutsThatCannotCarryTheEdit() {
    QFETCH(QString, file);
    QFETCH(SeriesEdit, edit);
    QFETCH(double, resolution);
    QFETCH(QString, why);
    const QString path = QString::fromLatin1(kFormats) + file;
    const quendal::SeriesSet set = readBack(path);
    if (edit.series.empty())
        edit.series = set.series.front().id;
    if (edit.year == 0) // the middle of the series
        edit.year = set.series.front().firstYear + set.series.front().length() / 2;
    EditHistory h(set, resolution);
    QCOMPARE(QString::fromStdString(h.apply(edit)), QString());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("fixed"));
    EditSource from = sourceOf(path);
    const SaveOutcome out = saveEditedSet(target, from, h);
    QVERIFY2(out.error.contains(why), qPrintable(out.error));
    QVERIFY(out.error.startsWith(QLatin1String("Not saved: ")));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The options of the view that differ from the run's when saving, and the
// series left out of the master, close the edit log.
void TestViewerEdits::viewSettingsInTheLog() {
    quendal::Options run, now;
    now.segmentLength = 40;
    now.lag = 20;
    now.splineRigidity = 64;
    now.arModel = true;
    now.logTransform = true;
    now.spearman = true;
    now.criticalLevel = 0.4;
    const std::vector<ViewSetting> all = settingsChanged(run, now, {"641114", "641121"});
    QStringList lines;
    for (const ViewSetting& v : all)
        lines << QString::fromStdString(v.series + " " + v.text);
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.front(), QStringLiteral("- segment length 40 (the run's: 50)"));
    QCOMPARE(lines[1], QStringLiteral("- lag 20 (the run's: 25)"));
    QCOMPARE(lines[5], QStringLiteral("- correlation Spearman (the run's: Pearson)"));
    QCOMPARE(lines[7], QStringLiteral("641114 left out of the master"));
    QVERIFY(settingsChanged(run, run, {}).empty());

    quendal::SeriesSet set;
    set.series = {tenRings()};
    EditHistory h(set);
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, "S", 1903}, 0.5, 1'800'000'000).empty());
    const std::string log = editLog(h, all, 1'800'000'060);
    QVERIFY(QByteArray::fromStdString(log).contains(
        "641121\tview option: left out of the master\t-\t-\t-\t2027-01-15 08:01:00 UTC\n"));
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), 10);
}

namespace {

// The id a series' lines begin with: its own, or the one it was renamed from
// when the file repeats it ("X_2" read from lines of "X").
QByteArray idAsWritten(const QByteArray& text, const std::string& id) {
    const QByteArray own = QByteArray::fromStdString(id);
    const qsizetype cut = own.lastIndexOf('_');
    if (text.contains(own) || cut <= 0)
        return own;
    return own.left(cut);
}

// Whether the line is one of a series written under `id`: the id first, then
// a blank or the year.
bool lineOf(const QByteArray& line, const QByteArray& id) {
    const QByteArray t = line.trimmed();
    return t.startsWith(id) && t.size() > id.size() &&
           (t[id.size()] == ' ' || t[id.size()] == '-' ||
            std::isdigit(static_cast<unsigned char>(t[id.size()])));
}

// Lines with their line ends, cut as the readers cut them (CRs, then an LF).
QList<QByteArray> linesWithEnds(const QByteArray& text) {
    QList<QByteArray> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        while (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\r')
            ++i;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out << text.mid(start, i + 1 - start);
        start = i + 1;
    }
    if (start < text.size())
        out << text.mid(start);
    return out;
}

QByteArray lineEnd(const QByteArray& line) {
    qsizetype e = line.size();
    while (e > 0 && (line[e - 1] == '\n' || line[e - 1] == '\r'))
        --e;
    return line.mid(e);
}

// The byte after the first value of a decade line of `id` (after its year):
// where the first six-column field ends.
qsizetype firstValueEnd(const QByteArray& line, const QByteArray& id) {
    qsizetype i = line.indexOf(id) + id.size();
    for (int number = 0; number < 2; ++number) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i < line.size() && line[i] == '-')
            ++i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
            ++i;
    }
    return i;
}

} // namespace

void TestViewerEdits::everyRealFileCarriesAnEdit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("which");      // 0 the first series, 1 the middle one, 2 the last
    QTest::addColumn<QString>("series"); // else this one (the start of its id)
    const char* const where[] = {"first", "middle", "last"};
    for (const QString& folder :
         {QStringLiteral(QUENDAL_DATA_DIR), QStringLiteral(QUENDAL_DATA_DIR "/../databank-hard")}) {
        const QDir d(folder);
        const QStringList files = d.entryList({QStringLiteral("*.rwl")}, QDir::Files, QDir::Name);
        QVERIFY(files.size() >= 5);
        for (const QString& f : files)
            for (int w = 0; w < 3; ++w)
                QTest::addRow("%s, %s series", qPrintable(f), where[w])
                    << d.filePath(f) << w << QString();
    }
    const QString rwl = QStringLiteral(QUENDAL_DATA_DIR "/"),
                  hard = QStringLiteral(QUENDAL_DATA_DIR "/../databank-hard/");
    QTest::newRow("a series of hundredths in a file of thousandths, a width of thousandths "
                  "inserted")
        << rwl + QStringLiteral("cana326_error.rwl") << 0 << QStringLiteral("TH2082");
    QTest::newRow("the same in a file of 405 series")
        << hard + QStringLiteral("cana318.rwl") << 0 << QStringLiteral("826012");
    QTest::newRow("a series whose lines another's break, before them")
        << rwl + QStringLiteral("cana326_error.rwl") << 0 << QStringLiteral("NRX14B");
    QTest::newRow("a series whose lines another's break, after them")
        << rwl + QStringLiteral("cana326_error.rwl") << 0 << QStringLiteral("NRX14B_2");
    QTest::newRow("three-digit years left in their four columns")
        << hard + QStringLiteral("mong040.rwl") << 0 << QStringLiteral("oznx14b");
    QTest::newRow("an id of seven letters in nine bytes")
        << hard + QStringLiteral("russ301.rwl") << 0
        << QString::fromUtf8("\xc3\x81\xc3\xa4"
                             "89-06");
}

// Each real file with one series edited (a ring inserted in its middle, one
// deleted later on) and an undated series accepted, saved anew: it reads back
// with the edited set, the
// edited series' lines written where they stood, in its columns and line
// ends, and every other line of the file as it was.
void TestViewerEdits::everyRealFileCarriesAnEdit() {
    QFETCH(QString, path);
    QFETCH(int, which);
    QFETCH(QString, series);
    const QByteArray original = readAll(path);
    const quendal::SeriesSet set = readBack(path);
    QVERIFY(set.format == quendal::FileFormat::Tucson01 ||
            set.format == quendal::FileFormat::Tucson001);
    size_t k = which == 0 ? 0 : which == 1 ? set.series.size() / 2 : set.series.size() - 1;
    if (!series.isEmpty()) {
        k = 0;
        while (k < set.series.size() &&
               !QString::fromStdString(set.series[k].id).startsWith(series))
            ++k;
        QVERIFY(k < set.series.size());
    }
    const Series& s = set.series[k];
    EditHistory h(set, EditHistory::resolutionOf(set));
    // Measured rings (not in a gap of the series, where the edits would change nothing).
    const auto measuredFrom = [&](int year) {
        while (year < s.lastYear() && (std::isnan(s.at(year)) || std::isnan(s.at(year + 1))))
            ++year;
        return year;
    };
    const int middle = measuredFrom(s.firstYear + s.length() / 2);
    QCOMPARE(QString::fromStdString(h.apply({SeriesEdit::Kind::Insert, s.id, middle})), QString());
    const int later = measuredFrom(std::max(middle + 1, s.firstYear + s.length() * 3 / 4));
    QCOMPARE(QString::fromStdString(h.apply({SeriesEdit::Kind::Delete, s.id, later})), QString());
    QVERIFY(h.changed(s.id));
    // An undated series accepted: written after the others in the file's columns.
    Series undated = set.series.front();
    undated.id = "ZJ1";
    QCOMPARE(QString::fromStdString(h.join(undated, undated.firstYear + 3)), QString());

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("edited.rwl"));
    EditSource from = sourceOf(path);
    const SaveOutcome out = saveEditedSet(target, from, h);
    QVERIFY2(out.error.isEmpty(), qPrintable(out.error));
    QCOMPARE(readAll(path), original);
    const QByteArray saved = readAll(target);
    const quendal::SeriesSet back = readBack(target);
    QCOMPARE(back.format, set.format);
    QCOMPARE(sameSets(back, h.current()), QString());

    // Past the note line, the lines as they were but for a run of the edited
    // series' lines; other lines within that run (a comment, a stray line)
    // kept in order.
    const QList<QByteArray> in = linesWithEnds(original), all = linesWithEnds(saved);
    QVERIFY(all.front().startsWith("# Edited in the crossdating view"));
    QList<QByteArray> now = all.mid(1);
    int joined = 0;
    while (!now.isEmpty() && lineOf(now.back(), "ZJ1")) {
        QCOMPARE(lineEnd(now.back()), lineEnd(in.front()));
        now.removeLast();
        ++joined;
    }
    QVERIFY(joined > 0);
    if (!in.back().endsWith('\n') && !in.back().endsWith('\r'))
        now.back() = now.back().left(in.back().size()); // the line end added before them
    qsizetype head = 0, tail = 0;
    while (head < in.size() && head < now.size() && in[head] == now[head])
        ++head;
    while (tail < in.size() - head && tail < now.size() - head &&
           in[in.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> was = in.mid(head, in.size() - head - tail),
                            is = now.mid(head, now.size() - head - tail);
    const QByteArray id = idAsWritten(original, s.id);
    QList<QByteArray> otherWas, otherIs;
    for (const QByteArray& l : was)
        if (!lineOf(l, id))
            otherWas << l;
    int written = 0;
    for (const QByteArray& l : is) {
        if (!lineOf(l, id)) {
            otherIs << l;
            continue;
        }
        ++written;
        // The line end and the value columns of the line it replaces.
        QCOMPARE(lineEnd(l), lineEnd(was.front()));
        QCOMPARE(firstValueEnd(l, id), firstValueEnd(was.front(), id));
    }
    QVERIFY(written > 0);
    QVERIFY(!was.isEmpty() && lineOf(was.front(), id));
    QCOMPARE(otherIs, otherWas);
}

void TestViewerEdits::layoutVariantsKeptWithTheEdit_data() {
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<double>("step");     // the file's precision
    QTest::addColumn<QByteArray>("kept"); // a line of the edited series written again as read
    QTest::newRow("Heidelberg: DateEnd only, before the common era, 1/1000 mm, CR line ends")
        << QByteArray("HEADER:\rKeyCode=A\rDateEnd=-5\rUnit=1/1000 mm\rDATA:Tree\r"
                      "  1200  1300  1400  1500  1600   900   800\r")
        << 0.001 << QByteArray("Unit=1/1000 mm\r");
    QTest::newRow("Heidelberg: blank-separated, no Length, a second series after a blank line")
        << QByteArray("HEADER:\nKeyCode=A\nDateBegin=1900\nSpecies=QUSP\nDATA:Single\n"
                      "120 130 140 150 160 170 180 0 0 0\n\nHEADER:\nKeyCode=B\n"
                      "DateBegin=1901\nDATA:Tree\n100 90 80 0\n")
        << 0.01 << QByteArray("Species=QUSP\n");
    QTest::newRow("compact: values with decimal points, scale 10^0, a title")
        << QByteArray("        7=N     1900=I A  the title  0(5F8.3)~\r\n"
                      "   1.200   1.300   1.400   1.500   1.600\r\n   0.900   0.800\r\n"
                      "        3=N     1901=I B   0(5F8.3)~\r\n   1.000   2.000   3.000\r\n")
        << 0.001 << QByteArray("the title");
}

// Layouts the files in the tests' data do not show: the edited series read
// back with the edit, what the layout says of it kept, the other series as read.
void TestViewerEdits::layoutVariantsKeptWithTheEdit() {
    QFETCH(QByteArray, original);
    QFETCH(double, step);
    QFETCH(QByteArray, kept);
    const std::string text = original.toStdString();
    const quendal::SeriesSet set =
        quendal::parseSeries(text, "", quendal::inspectText(text, "").format);
    QCOMPARE(fileResolution(text, set), step);
    EditHistory h(set, step);
    const Series& a = set.series.front();
    QVERIFY(h.apply({SeriesEdit::Kind::Insert, a.id, a.firstYear + 2}).empty());
    QVERIFY(h.apply({SeriesEdit::Kind::Absent, a.id, a.lastYear()}).empty());
    std::string why;
    const std::string saved = editedText(text, h, {1'800'000'000, "in", "out.log"}, &why);
    QVERIFY2(!saved.empty(), why.c_str());
    const quendal::SeriesSet back =
        quendal::parseSeries(saved, "", quendal::inspectText(saved, "").format);
    QCOMPARE(back.format, set.format);
    QCOMPARE(sameSets(back, h.current()), QString());
    QCOMPARE(back.series.front().values.back(), 0.0); // an absent ring last, not filling
    QVERIFY(QByteArray::fromStdString(saved).contains(kept));
    if (set.series.size() > 1) { // the other series as read, to the end
        const QByteArray rest = original.mid(original.indexOf(
            set.format == quendal::FileFormat::Compact ? "        3=N" : "HEADER:\nKeyCode=B"));
        QVERIFY(QByteArray::fromStdString(saved).endsWith(rest));
    }
}

void TestViewerEdits::windowAppliesAProposalUndoesAndAsksBeforeClosing() {
    QTemporaryDir dir;
    QVERIFY(writeWrongFile(dir.filePath(QStringLiteral("dated.rwl"))));
    const QByteArray wrongBytes = readAll(dir.filePath(QStringLiteral("dated.rwl")));
    QVERIFY(!runQuendal(dir.path(), QStringLiteral("dated.rwl")).isEmpty());
    quendal::RunSetup untouched;
    untouched.dated = co021();
    const int fine = resultOf(recheck(untouched).analysis, kErrorSeries)->flaggedCount();

    auto* w = new ViewerWindow;
    QVERIFY(w->load(dir.filePath(QStringLiteral("dated.out"))));
    w->show();
    EditPanel* panel = part<EditPanel>(*w, "edits");
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCoreApplication::processEvents();
    QVERIFY(!panel->busy() && panel->analysis() == nullptr); // none until the edits are seen
    part<QTabWidget>(*w, "tabs")->setCurrentIndex(ViewerWindow::SeriesTab);
    QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
    const SeriesEntry* entry = w->results()->find(QString::fromLatin1(kErrorSeries), true);
    QVERIFY(entry);
    const int index = static_cast<int>(entry - w->results()->series.data());
    const int wrong = entry->flaggedCount();
    QVERIFY(wrong > fine);
    w->showSeries(index);
    QVERIFY(panel->proposals()->count() > 0);
    QVERIFY(panel->proposals()->item(0)->text().contains(QLatin1String("insert one")));
    // A width is typed in the file's 0.01 mm steps: what is typed is what it holds.
    QCOMPARE(part<QDoubleSpinBox>(*panel, "typedWidth")->decimals(), 2);

    // Each proposal applied; the re-check brings the next, if any.
    QSignalSpy rechecked(panel, &EditPanel::rechecked);
    int applied = 0;
    while (panel->proposals()->count() > 0 && applied < 3) {
        QCOMPARE(panel->applyProposal(0), QString());
        QVERIFY(panel->busy() || rechecked.count() > applied);
        QTRY_COMPARE_WITH_TIMEOUT(rechecked.count(), applied + 1, 20000);
        ++applied;
    }
    QTRY_VERIFY(!panel->busy());
    const auto flagsNow = [&] {
        return w->results()->find(QString::fromLatin1(kErrorSeries), true)->flaggedCount();
    };
    QCOMPARE(flagsNow(), fine);
    QCOMPARE(part<QListWidget>(*panel, "editList")->count(), applied);
    QVERIFY(part<QListWidget>(*panel, "editList")
                ->item(0)
                ->text()
                .contains(QLatin1String("insert a ring at")));
    // The edit marked on the series graph at the year inserted.
    const auto marks = panel->marksOf(QString::fromLatin1(kErrorSeries));
    QCOMPARE(marks.size(), static_cast<size_t>(applied));
    QVERIFY(std::abs(marks.front().first - kErrorYear) <= 5);
    QVERIFY(marks.front().second.startsWith(QLatin1Char('+')));
    QVERIFY(panel->unsaved());

    // Ctrl+Z takes them back, Ctrl+Shift+Z makes them again.
    for (int k = 0; k < applied; ++k) {
        QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->busy() && rechecked.count() == applied + k + 1, 20000);
    }
    QCOMPARE(flagsNow(), wrong);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy() && rechecked.count() == 2 * applied + 1, 20000);
    for (int k = 1; k < applied; ++k) {
        QCOMPARE(panel->redo(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
    }
    QCOMPARE(flagsNow(), fine);

    // A series left out of the master and back in.
    const double otherR = w->results()->series.back().r;
    QCOMPARE(panel->setInMaster(QString::fromLatin1(kErrorSeries), false), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
    QVERIFY(!panel->inMaster(QString::fromLatin1(kErrorSeries)));
    QVERIFY(w->results()->series.back().r != otherR);
    QCOMPARE(panel->setInMaster(QString::fromLatin1(kErrorSeries), true), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
    QCOMPARE(w->results()->series.back().r, otherR);

    // Options of the window: segments of 40 years lagged 20, then the run's again.
    const double critical50 = w->results()->critical;
    quendal::Options o = panel->options();
    QCOMPARE(o.segmentLength, 50);
    o.segmentLength = 40;
    o.lag = 20;
    const int before = rechecked.count();
    QVERIFY(before >= 2 * applied + 3);
    QCOMPARE(panel->setOptions(o), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy() && rechecked.count() == before + 1, 20000);
    QCOMPARE(w->results()->segmentLength, 40);
    const Segment& first = w->results()->series.front().segments.front();
    QCOMPARE(first.last - first.first + 1, 40);
    QVERIFY(w->results()->critical > critical50); // the 99% level of fewer years
    o.lag = 21;
    QVERIFY(!panel->setOptions(o).isEmpty()); // more than half the segment
    o = panel->options();
    o.segmentLength = 50;
    o.lag = 25;
    QCOMPARE(panel->setOptions(o), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy() && rechecked.count() == before + 2, 20000);
    QCOMPARE(w->results()->critical, critical50);
    QCOMPARE(flagsNow(), fine);

    // Settings of the view in force when saving go into the edit log.
    QCOMPARE(panel->setInMaster(QStringLiteral("641121"), false), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);
    o = panel->options();
    o.splineRigidity = 64;
    QCOMPARE(panel->setOptions(o), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->busy(), 20000);

    // Closing asks first: Cancel keeps the window, Save writes a new file.
    QStringList asked;
    panel->askUnsaved = [&](QWidget*, const QString& text) {
        asked << text;
        return EditPanel::Unsaved::Cancel;
    };
    QVERIFY(!w->close());
    QCOMPARE(asked.size(), 1);
    QVERIFY(ViewerWindow::openWindows().contains(w));
    const QString saved = dir.filePath(QStringLiteral("fixed.rwl"));
    QString suggested;
    panel->askUnsaved = [](QWidget*, const QString&) { return EditPanel::Unsaved::Save; };
    panel->askSavePath = [&](QWidget*, const QString& offered) {
        suggested = offered;
        return saved;
    };
    QPointer<ViewerWindow> alive(w);
    QVERIFY(w->close());
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("dated-edited.rwl"));
    QVERIFY(QFileInfo(saved).isFile());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("dated.rwl"))), wrongBytes);
    const QByteArray log = readAll(saved + QStringLiteral(".log"));
    QVERIFY2(log.contains("\n641121\tview option: left out of the master\t-\t-\t-\t") &&
                 log.contains("\n-\tview option: spline 64") && !log.contains("segment length"),
             log.constData());
    QTRY_VERIFY(alive.isNull());
}

// A window on co021 with 641114 stated 7 years late, on the series tab.
std::unique_ptr<ViewerWindow> misplacedWindow(const QTemporaryDir& dir) {
    if (!writeShiftedFile(dir.filePath(QStringLiteral("dated.rwl")), 7) ||
        runQuendal(dir.path(), QStringLiteral("dated.rwl")).isEmpty())
        return nullptr;
    auto w = std::make_unique<ViewerWindow>();
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!w->load(dir.filePath(QStringLiteral("dated.out"))))
        return nullptr;
    w->show();
    part<QTabWidget>(*w, "tabs")->setCurrentIndex(ViewerWindow::SeriesTab);
    return w;
}

// Shows the misplaced series once the proposals are read; its index.
int showMisplaced(ViewerWindow& w) {
    const SeriesEntry* entry = w.results()->find(QString::fromLatin1(kErrorSeries), true);
    const int index = static_cast<int>(entry - w.results()->series.data());
    w.showSeries(index);
    return index;
}

void TestViewerEdits::misplacedSeriesIsOfferedItsShift() {
    QTemporaryDir dir;
    const std::unique_ptr<ViewerWindow> w = misplacedWindow(dir);
    QVERIFY(w);
    EditPanel* panel = part<EditPanel>(*w, "edits");
    QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
    const int index = showMisplaced(*w);
    QVERIFY(panel->proposals()->count() > 0);
    const QString offered = panel->proposals()->item(0)->text();
    QVERIFY2(offered.contains(QLatin1String("whole series fits 7 years earlier: shift it by -7")),
             qPrintable(offered));

    // One click, as the other proposals: the series at its true dates again.
    QSignalSpy rechecked(panel, &EditPanel::rechecked);
    QTest::mouseClick(part<QPushButton>(*panel, "applyProposal"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rechecked.count() == 1 && !panel->busy(), 20000);
    const SeriesEntry& now = w->results()->series[static_cast<size_t>(index)];
    quendal::RunSetup untouched;
    untouched.dated = co021();
    const quendal::SeriesResult* truth = resultOf(recheck(untouched).analysis, kErrorSeries);
    QCOMPARE(now.first, truth->firstYear);
    QCOMPARE(now.r, truth->r);
    QVERIFY(part<QListWidget>(*panel, "editList")
                ->item(0)
                ->text()
                .contains(QLatin1String("shift by -7 years")));
    for (int row = 0; row < panel->proposals()->count(); ++row)
        QVERIFY(!panel->proposals()->item(row)->text().contains(QLatin1String("whole series")));
    panel->askUnsaved = [](QWidget*, const QString&) { return EditPanel::Unsaved::Discard; };
}

void TestViewerEdits::shiftButtonKeepsThePositionShown() {
    QTemporaryDir dir;
    const std::unique_ptr<ViewerWindow> w = misplacedWindow(dir);
    QVERIFY(w);
    EditPanel* panel = part<EditPanel>(*w, "edits");
    QTRY_VERIFY_WITH_TIMEOUT(panel->analysis() != nullptr && !panel->busy(), 20000);
    const int index = showMisplaced(*w);
    auto* view = part<SeriesView>(*w, "series");
    auto* button = part<QPushButton>(*panel, "shiftSeries");
    const int stated = w->results()->series[static_cast<size_t>(index)].first;
    view->setFocus();
    for (int k = 0; k < 7; ++k)
        QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->shift(), -7);
    const double seen = view->statistics().r;
    QVERIFY2(button->text().contains(QLatin1String("Keep this position")),
             qPrintable(button->text()));

    QSignalSpy rechecked(panel, &EditPanel::rechecked);
    QTest::mouseClick(button, Qt::LeftButton); // the spin box still says 1
    QTRY_VERIFY_WITH_TIMEOUT(rechecked.count() == 1 && !panel->busy(), 20000);
    QCOMPARE(w->results()->series[static_cast<size_t>(index)].first, stated - 7);
    // The view now shows the series at its new dates, where it was seen.
    QCOMPARE(view->shift(), 0);
    QVERIFY(!view->graphTitle().contains(QLatin1String("shift")));
    QCOMPARE(view->statistics().r, seen);
    QCOMPARE(button->text().remove(QLatin1Char('&')), QStringLiteral("Shift series"));
    QVERIFY(part<QListWidget>(*panel, "editList")
                ->item(0)
                ->text()
                .contains(QLatin1String("shift by -7 years")));

    // Undone: at its stated dates, not shifted in the view.
    QCOMPARE(panel->undo(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(rechecked.count() == 2 && !panel->busy(), 20000);
    QCOMPARE(w->results()->series[static_cast<size_t>(index)].first, stated);
    QCOMPARE(view->shift(), 0);
    panel->askUnsaved = [](QWidget*, const QString&) { return EditPanel::Unsaved::Discard; };
}

QR_TEST_MAIN(TestViewerEdits)
#include "tst_viewer_edits.moc"
