// The felling-date view: the ends of the series read from the results file,
// the picture's rows and group, and the view's choices of model and group.
#include "FellingView.h"
#include "QtTestMain.h"
#include "Results.h"

#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QtTest>

using namespace viewer;

namespace {

QByteArray smallResults() {
    QFile f(QStringLiteral(VIEWER_TEST_DATA "/small.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read small.json");
    return f.readAll();
}

// small.json with the ends of four series told: AAA01 and AAA02 (to 1999)
// count sapwood, BBB01 (to 1979) keeps its waney edge, the undated UND01
// counts sapwood and is ranked first at 1930-1989.
QByteArray withEnds(const QByteArray& bbb01 = "\"waney_edge\": true, \"waney_edge_season\": "
                                              "\"summer\",") {
    QByteArray text = smallResults();
    text.replace("\"id\": \"AAA01\",", "\"id\": \"AAA01\", \"sapwood\": 9, \"pith\": true,");
    text.replace("\"id\": \"AAA02\",", "\"id\": \"AAA02\", \"sapwood\": 12,");
    text.replace("\"id\": \"BBB01\",", "\"id\": \"BBB01\", " + bbb01);
    // The first UND01 is the series entry; the one in "undated" is its positions.
    const qsizetype at = text.indexOf("\"id\": \"UND01\",");
    text.replace(at, 14, "\"id\": \"UND01\", \"sapwood\": 10,");
    return text;
}

Results parsed(const QByteArray& text) {
    LoadedResults r = parseResults(text, QStringLiteral("small.json"));
    if (!r.results)
        qFatal("%s", qPrintable(r.error));
    return *r.results;
}

const quendal::SapwoodModel& hollstein() {
    static const quendal::SapwoodModel m =
        quendal::fitSapwoodModel(*quendal::publishedSapwoodData("Hollstein_1980"));
    return m;
}

} // namespace

class TestViewerFelling : public QObject {
    Q_OBJECT
private slots:
    void endsAreReadAndChecked();
    void pictureRowsAndGroup();
    void viewChoosesModelAndGroup();
};

void TestViewerFelling::endsAreReadAndChecked() {
    const Results r = parsed(withEnds());
    const SeriesEntry* a = r.find(QStringLiteral("AAA01"), true);
    QVERIFY(a);
    QCOMPARE(a->sapwood, std::optional<int>(9));
    QVERIFY(a->pith);
    const SeriesEntry* b = r.find(QStringLiteral("BBB01"), true);
    QVERIFY(b->waneyEdge);
    QCOMPARE(b->waneyEdgeSeason, QStringLiteral("summer"));
    QCOMPARE(r.find(QStringLiteral("BBB02"), true)->sapwood, std::nullopt);
    // Files of the first layout have no such keys: nothing is told.
    const Results old = parsed(smallResults());
    QCOMPARE(old.find(QStringLiteral("AAA01"), true)->sapwood, std::nullopt);
    QCOMPARE(defaultFellingGroup(old), QStringList());

    const LoadedResults bad = parseResults(withEnds("\"sapwood\": -2,"), QStringLiteral("s.json"));
    QVERIFY(!bad.results);
    QVERIFY2(bad.error.contains(QLatin1String("sapwood")), qPrintable(bad.error));
}

void TestViewerFelling::pictureRowsAndGroup() {
    const Results r = parsed(withEnds("\"sapwood\": 5,"));
    const QStringList group = defaultFellingGroup(r);
    QCOMPARE(group, (QStringList{"AAA01", "AAA02", "BBB01"}));
    const FellingPicture p = fellingPicture(r, hollstein(), group);
    QCOMPARE(p.rows.size(), size_t(4));
    QCOMPARE(p.rows[3].id, QStringLiteral("UND01"));
    QVERIFY(!p.rows[3].dated);
    QCOMPARE(p.rows[3].end.lastRing, 1989); // its first ranked position
    QCOMPARE(p.rows[3].first, 1930);
    QCOMPARE(p.inGroup, (std::vector<bool>{true, true, true, false}));
    // The same dates as quendal's own functions give.
    const quendal::FellingEstimate e =
        quendal::estimateFelling({"AAA01", 1999, 9, false}, hollstein());
    QCOMPARE(p.rows[0].estimate.interval.from, e.interval.from);
    QCOMPARE(p.rows[0].estimate.interval.to, e.interval.to);
    // BBB01 ends 20 years earlier with 5 sapwood rings: it cannot share the
    // others' year and is named.
    QVERIFY(p.group);
    QVERIFY(!p.group->agrees());
    QCOMPARE(p.group->outliers, std::vector<std::string>{"BBB01"});
    // Without it the others agree.
    const FellingPicture two =
        fellingPicture(r, hollstein(), {QStringLiteral("AAA01"), QStringLiteral("AAA02")});
    QVERIFY(two.group);
    QVERIFY(two.group->agrees());
    // One series alone is no group.
    QVERIFY(!fellingPicture(r, hollstein(), {QStringLiteral("AAA01")}).group);
}

void TestViewerFelling::viewChoosesModelAndGroup() {
    const Results r = parsed(withEnds());
    FellingView view;
    view.resize(900, 600);
    view.setResults(&r);
    auto* list = view.findChild<QListWidget*>(QStringLiteral("fellingGroup"));
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->item(3)->checkState(), Qt::Unchecked);
    QVERIFY2(view.summary().contains(QLatin1String(
                 "UND01: at its best position 1930-1989 with 10 sapwood rings: felled")),
             qPrintable(view.summary()));
    QVERIFY(view.summary().contains(QLatin1String("BBB01: 1900-1979 with waney edge: felled in "
                                                  "1979 (waney edge, summer)")));
    // The waney edge in 1979 and sapwood to 1999 share no year.
    QVERIFY2(view.summary().contains(QLatin1String("they cannot share one felling year")),
             qPrintable(view.summary()));
    list->item(2)->setCheckState(Qt::Unchecked); // BBB01 out of the group
    QCOMPARE(view.picture().groupRows.size(), size_t(2));
    QVERIFY2(view.summary().contains(QLatin1String("they can share one felling year")),
             qPrintable(view.summary()));

    QVERIFY(view.chooseModel(QStringLiteral("Miles_1997_SC"), QStringLiteral("weibull")));
    QCOMPARE(view.findChild<QComboBox*>(QStringLiteral("fellingDataSet"))->currentText(),
             QStringLiteral("Miles_1997_SC"));
    QVERIFY(view.summary().contains(QLatin1String("Miles 1997 SC")));
    QVERIFY(!view.chooseModel(QStringLiteral("Nowhere_2000"), QString()));
    QVERIFY(view.summary().contains(QLatin1String("Nowhere_2000")));
    QVERIFY(view.summary().contains(QLatin1String("Miles 1997 SC"))); // the model kept
    QVERIFY(!view.grab().isNull());
}

QR_TEST_MAIN(TestViewerFelling)
#include "tst_viewer_felling.moc"
