// Whole runs of the bundled quendal from the window, answered by the dialogue
// alone: press "Start Quendal", touch nothing else, and read the report.
#include "F_QuendalRemote.h"
#include "FlEdit.h"
#include "QtTestMain.h"
#include "WindowTestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr int RunTimeoutMs = 60000;

// Members are built in declaration order and destroyed in reverse, so the settings folder and
// message catcher exist before the window is made and outlive it; the window's own teardown
// therefore still writes into the temporary settings and any message box it raises is caught.
struct TRunFixture {
    TTemporarySettings Settings;
    QTemporaryDir Home;
    TMessageCatcher Messages;
    // Points into the services object that the constructor hands to the window, so it is valid
    // only while Window lives.
    TFakeServices* Services = nullptr;
    std::unique_ptr<TF_Quendal> Window;

    // The members are set up before this body runs, so HOME is changed after the settings folder
    // exists but before the window is constructed and reads it.
    TRunFixture() {
        // The report goes to the home folder by default.
        qputenv("HOME", Home.path().toLocal8Bit());
        Window = std::make_unique<TF_Quendal>();
        auto services = std::make_unique<TFakeServices>();
        Services = services.get();
        Window->SetServices(std::move(services));
        Window->show();
    }
    ~TRunFixture() {
        // A run that timed out or failed part way would otherwise leave the bundled program
        // running past the test.
        if (Window && Window->Console.Running()) {
            Window->Console.Terminate(0);
            QTRY_VERIFY_WITH_TIMEOUT(!Window->Console.Running(), RunTimeoutMs);
        }
    }

    // The report's path is whatever the output-file field holds, so it reflects the job name and
    // folder the window chose.
    QString ReportPath() const { return Window->E_Outfile->text(); }

    // Fails the current test when the run does not end in time.
    void RunToEnd() {
        // A real mouse click goes through the button's signal, just as a user's press does.
        QTest::mouseClick(Window->B_Go, Qt::LeftButton);
        // Polls until both hold; on timeout the macro records a failure and returns from RunToEnd
        // only, which is why callers check QTest::currentTestFailed afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(Window->B_Go->isEnabled() && !Window->Console.Running(),
                                 RunTimeoutMs);
    }
};

// Every line of the screen that ends in a question mark "=>" must carry its
// answer directly behind it; these are the answers the defaults give.
QString AnswerBehind(const QString& screen, const QString& question) {
    // The first line holding the question with an arrow after it wins; a line that holds the
    // question but has no arrow after it is skipped, so a question echoed elsewhere does not hide
    // its answer.
    const QStringList lines = screen.split('\n');
    for (const QString& line : lines) {
        const int at = line.indexOf(question);
        if (at < 0)
            continue;
        const int arrow = line.indexOf("=>", at);
        if (arrow < 0)
            continue;
        // Takes everything after the two arrow characters, untrimmed: a line ending in "Jobname
        // =>KIRVO" gives "KIRVO", and any stray space would make the comparison fail.
        return line.mid(arrow + 2);
    }
    // A text no answer can equal, so a missing question fails the QCOMPARE with its name in the
    // output.
    return "<question not on the screen>";
}

QString ReadReport(const QString& path) {
    QFile f(path);
    // An unreadable or absent report gives an empty text, which the callers' checks then reject.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

class TestDialogueEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void defaultsRunByThemselves();
    void chosenOptionsReachTheReport_data();
    void chosenOptionsReachTheReport();
};

void TestDialogueEndToEnd::defaultsRunByThemselves() {
    TRunFixture run;
    TF_Quendal& w = *run.Window;
    const QString report = run.ReportPath();
    // With no job name changed, the default output file is the job name plus "qnd.out" in the home
    // folder that the fixture set.
    QVERIFY2(report.endsWith("/KIRVOqnd.out"), qPrintable(report));
    // The run cannot start unless the bundled program is at the path the window shows.
    QVERIFY2(QFile::exists(w.E_QuendalPath->text()), qPrintable(w.E_QuendalPath->text()));

    run.RunToEnd();
    // RunToEnd can only return from itself on failure, so this test must stop here or it would
    // read a report that was never written.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(w.SBar->text(), "Outfile " + report + " created");
    QVERIFY(w.B_Go->isEnabled());
    // No message box may appear anywhere in a run driven by the defaults.
    QVERIFY(run.Messages.Messages.isEmpty());

    const QString screen = w.ScreenText();
    QCOMPARE(AnswerBehind(screen, "Identify Job"), QString("KIRVO"));
    QCOMPARE(AnswerBehind(screen, "Title of this run"), QString("Title"));
    QCOMPARE(AnswerBehind(screen, "Crossdated Tree-Ring"), w.E_CrossdatedSeries->text());
    QCOMPARE(AnswerBehind(screen, "Undated Tree-Ring"), w.E_UndatedSeries->text());
    QCOMPARE(AnswerBehind(screen, "Format is measurements"), QString("Y"));
    QCOMPARE(AnswerBehind(screen, "Name of NEW file to create"), report);
    QCOMPARE(AnswerBehind(screen, "Length in years of SEGMENTS"), QString("50"));
    QCOMPARE(AnswerBehind(screen, "(maximum is half of segment length)"), QString("25"));
    QCOMPARE(AnswerBehind(screen, "Change segment length?"), QString("N"));
    QCOMPARE(AnswerBehind(screen, "Rigidity of SPLINE"), QString("32"));
    QCOMPARE(AnswerBehind(screen, "Type of correlation:"), QString("P"));
    QCOMPARE(AnswerBehind(screen, "Desired critical level"), QString("0.3281"));
    QCOMPARE(AnswerBehind(screen, "Parts of output to print"), QString("12345678"));
    QCOMPARE(AnswerBehind(screen, "(R) highest correlation or (D) adjustment"), QString("R"));

    // The report follows the transcript, and is the file the run wrote.
    const QString text = ReadReport(report);
    QVERIFY(!text.isEmpty());
    QString firstLine;
    // Splits on any line ending, so a report written with CR, LF or CRLF gives the same first
    // non-blank line.
    for (const QString& line : text.split(QRegularExpression("\r\n|\r|\n")))
        if (!line.trimmed().isEmpty()) {
            firstLine = line;
            break;
        }
    QVERIFY(!firstLine.isEmpty());
    // That line must appear on the screen after the last prompt's arrow, which shows the report
    // was echoed after the dialogue ended.
    QVERIFY(screen.lastIndexOf(firstLine) > screen.lastIndexOf("=>"));
    QVERIFY(screen.endsWith("\n"));
    // The viewer was asked to open the report.
    QCOMPARE(run.Services->Opened.size(), 1);
    QCOMPARE(run.Services->Opened.front().toLocalFile(), report);
}

void TestDialogueEndToEnd::chosenOptionsReachTheReport_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");

    // The first column picks the branch of controls that the test changes; every text in the
    // second column must then appear in the report.
    QTest::newRow("segments 40 lagged 20")
        << "segments"
        << QStringList{"Segments examined are 40 years lagged successively by 20 years"};
    QTest::newRow("Spearman at 0.4")
        << "spearman" << QStringList{"Correlation: Spearman rank;  critical level 0.4"};
    QTest::newRow("first differences, no log")
        << "transforms" << QStringList{"Log transform: no;  first differences: yes"};
    QTest::newRow("absent rings included")
        << "absent" << QStringList{"Absent rings included in correlations"};
    QTest::newRow("undated by adjustment, measurements listed")
        << "listing"
        << QStringList{"Undated series listed by adjustment", "measurements listed: yes"};
    QTest::newRow("master saved in two columns")
        << "master" << QStringList{"Master dating series file: "};
}

void TestDialogueEndToEnd::chosenOptionsReachTheReport() {
    QFETCH(QString, change);
    QFETCH(QStringList, expected);

    TRunFixture run;
    TF_Quendal& w = *run.Window;
    // Each branch sets only the controls for its row; everything else keeps the defaults the first
    // test checks.
    if (change == "segments") {
        w.FE_SegmentLength->SetValue(40);
        w.FE_LagLength->SetValue(20);
    } else if (change == "spearman") {
        w.RB_Spearman->setChecked(true);
        w.FE_CritLevel->SetValue(0.4);
    } else if (change == "transforms") {
        w.CB_LogTransform->setChecked(false);
        w.CB_FirstDifference->setChecked(true);
    } else if (change == "absent") {
        w.CB_OmitRings->setChecked(false);
        w.CB_IncludeAbsent->setChecked(true);
    } else if (change == "listing") {
        w.RB_ListUSAD->setChecked(true);
        w.CB_ListMeasurements->setChecked(true);
    } else if (change == "master") {
        w.RB_SaveTwo->setChecked(true);
    }

    run.RunToEnd();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.SBar->text(), "Outfile " + run.ReportPath() + " created");
    const QString report = ReadReport(run.ReportPath());
    for (const QString& line : expected)
        QVERIFY2(report.contains(line), qPrintable("missing: " + line));
    // Only the master row turns saving on; every other row keeps the default of not saving, so its
    // report must say so.
    if (change == "master")
        QVERIFY(!report.contains("Master dating series file: not saved"));
    else
        QVERIFY(report.contains("Master dating series file: not saved"));
}

QR_TEST_MAIN(TestDialogueEndToEnd)
#include "tst_dialogue_e2e.moc"
