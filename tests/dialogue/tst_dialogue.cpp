// The prompt chain: which answers a chunk of Quendal's output gets, and the
// assembler that finds questions however the output is cut into reads.
#include "Dialogue.h"
#include "QtTestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

#include <clocale>

using Answers = std::vector<std::string>;
// Lets Answers serve as a QTest column type.
Q_DECLARE_METATYPE(Answers)

namespace {

TDialogueSettings Defaults() {
    // The settings most rows are answered from. The file types are list indices: 1 gives the
    // format code M and 9 gives V. Eight true output parts give "12345678".
    TDialogueSettings s;
    s.Title = "Pine ridge";
    s.JobName = "RIDGE";
    s.CrossdatedSeries = "/data/dated.rwl";
    s.UndatedSeries = "/data/undated.rwl";
    s.Outfile = "/out/RIDGEqnd.out";
    s.CDFileType = 1;
    s.UDFileType = 9;
    s.OutSettings = {true, true, true, true, true, true, true, true};
    s.CritLevel = 0.3281;
    s.SaveNo = true;
    return s;
}

// Settings with every check box and choice the other way round.
TDialogueSettings Flipped() {
    // SegmentLength 40.5 and LagLength 21.5 round half to even to "40" and "22"; the output parts
    // true at positions 1, 3 and 7 give "137".
    TDialogueSettings s = Defaults();
    s.FileTypeCD = s.FileTypeUD = true;
    s.AutoRegressive = s.OmitRings = s.LogTransform = s.FirstDifference = true;
    s.IncludeAbsent = s.ListMeasurements = true;
    s.ListUSHC = false;
    s.Pearson = false;
    s.SaveNo = false;
    s.SaveTwo = true;
    s.OutSettings = {true, false, true, false, false, false, true, false};
    s.Spline = -32;
    s.SegmentLength = 40.5;
    s.LagLength = 21.5;
    s.CritLevel = 0.5;
    return s;
}

// A fresh state for each call, so every prompt is answered as if it came first; currentSeries
// picks whose format code is sent.
Answers Run(const std::string& chunk, const TDialogueSettings& s, int currentSeries = 0) {
    TDialogueState state;
    state.CurrentSeries = currentSeries;
    return AnswerPrompts(chunk, s, state);
}

// A whole run as quendal wrote it between answers (tests/data/dialogue), with
// the settings it was answered from.
struct TRecordedRun {
    TDialogueSettings Settings;
    std::vector<std::string> Outputs; // what was written before each wait
    std::vector<Answers> Expected;    // the answers to each
};

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again: "/a" to "/a/b" in "/a x" gives "/a/b x" and stops.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The record, its folder renamed to `folder` when one is given (quendal only
// repeats the names it was given, so the run reads the same in any folder).
TRecordedRun LoadRun(const QString& name, const std::string& folder = {}) {
    // DIALOGUE_DATA_DIR supplies the data folder; a record that cannot be read ends the test run
    // through qFatal.
    QFile file(QStringLiteral(DIALOGUE_DATA_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const std::string recorded = json["folder"].toString().toStdString();
    const std::string to = folder.empty() ? recorded : folder;
    // Every string taken from the record passes through this, so file names in the outputs and in
    // the expected answers move to the new folder together.
    auto renamed = [&](const QJsonValue& v) {
        return Replaced(v.toString().toStdString(), recorded, to);
    };
    TRecordedRun run;
    TDialogueSettings& s = run.Settings;
    s.Title = "Title";
    s.JobName = "KIRVO";
    s.CrossdatedSeries = renamed(json["dated"]);
    s.UndatedSeries = renamed(json["undated"]);
    // The report file is built from the target folder, so it matches the folder the answers name.
    s.Outfile = to + "/KIRVOqnd.out";
    s.OutSettings = {true, true, true, true, true, true, true, true};
    s.CritLevel = 0.3281;
    s.SaveNo = true;
    // The entries are read in wait order; each pairs an output with the answers expected for it.
    for (const QJsonValue& entry : json["record"].toArray()) {
        run.Outputs.push_back(renamed(entry["output"]));
        Answers answers;
        for (const QJsonValue& a : entry["answers"].toArray())
            answers.push_back(renamed(a));
        run.Expected.push_back(answers);
    }
    return run;
}

// A folder whose name is `length` characters long, in parts of a usual length.
std::string LongFolder(std::size_t length) {
    std::string folder;
    // Parts are appended until the name is at least `length` long and then cut to exactly
    // `length`; the cut can fall inside a part.
    for (int part = 0; folder.size() < length; ++part)
        folder += "/Jahrringe Probe " + std::to_string(part) + " Kiefer Nordhang";
    folder.resize(length);
    return folder;
}

// Feeds the pieces to one assembler and returns every answer in order.
Answers Feed(const std::vector<std::string>& pieces, const TDialogueSettings& s,
             TDialogueState& state) {
    // One assembler and one state for all the pieces, so a question cut across pieces can still be
    // joined.
    TPromptAssembler assembler;
    Answers all;
    for (const std::string& piece : pieces)
        for (std::string& a : assembler.Add(piece, s, state))
            all.push_back(std::move(a));
    return all;
}

// Joins the per-wait answers in wait order into the single list Feed returns.
Answers Flattened(const std::vector<Answers>& perWait) {
    Answers all;
    for (const Answers& a : perWait)
        all.insert(all.end(), a.begin(), a.end());
    return all;
}

} // namespace

// QTest runs the private slots in declaration order, and each name_data slot supplies the rows for
// its test.
class TestDialogue : public QObject {
    Q_OBJECT
private slots:
    void eachPrompt_data();
    void eachPrompt();
    void chainOrder_data();
    void chainOrder();
    void formatConfirmationSetsSeries();
    void optionMenuSequence();
    void splitPromptGetsNoAnswer();
    void numbers_data();
    void numbers();
    void criticalLevelUnderCommaLocale();

    void recordedRunAnswered_data();
    void recordedRunAnswered();
    void questionSplitAtEveryByte_data();
    void questionSplitAtEveryByte();
    void assemblerKeepsWhatIsUnanswered();
};

namespace {
void RunRows() {
    QTest::addColumn<QString>("record");
    // A folder length of 0 keeps the folder the run was recorded in.
    QTest::addColumn<int>("folderLength"); // 0: the recorded folder
    QTest::newRow("default run") << "default_run.json" << 0;
    QTest::newRow("repair lines before a question") << "repairs_run.json" << 0;
    // 1000- and 4000-character folders make the questions that name files much longer than a
    // 1024-byte read.
    QTest::newRow("default run, 1000-character folder") << "default_run.json" << 1000;
    QTest::newRow("repair lines, 1000-character folder") << "repairs_run.json" << 1000;
    QTest::newRow("default run, 4000-character folder") << "default_run.json" << 4000;
}

// Reads the current row's columns and loads the run with the folder renamed when a length is
// given.
TRecordedRun RowRun() {
    QFETCH(QString, record);
    QFETCH(int, folderLength);
    return LoadRun(record, folderLength ? LongFolder(std::size_t(folderLength)) : std::string());
}
} // namespace

void TestDialogue::recordedRunAnswered_data() {
    RunRows();
}

// The run fed as quendal wrote it, in the runner's reads of 1024 bytes, and a
// byte at a time: the same answers in the same order each time.
void TestDialogue::recordedRunAnswered() {
    const TRecordedRun run = RowRun();
    const Answers expected = Flattened(run.Expected);
    // Read size 0 keeps each wait's output whole; 1024 and 1 cut it into pieces of that size, with
    // the last piece shorter.
    for (const std::size_t read : {std::size_t(0), std::size_t(1024), std::size_t(1)}) {
        std::vector<std::string> pieces;
        for (const std::string& out : run.Outputs) {
            if (read == 0)
                pieces.push_back(out);
            else
                for (std::size_t at = 0; at < out.size(); at += read)
                    pieces.push_back(out.substr(at, read));
        }
        TDialogueState state;
        QCOMPARE(Feed(pieces, run.Settings, state), expected);
        // A whole run leaves the option menu at step 11, the same step optionMenuSequence ends on.
        QCOMPARE(state.OptionStep, 11);
    }
}

void TestDialogue::questionSplitAtEveryByte_data() {
    RunRows();
}

// Each wait's output cut in two at every byte, followed by the next wait's:
// the two waits get the answers they get whole, and leave the same state.
void TestDialogue::questionSplitAtEveryByte() {
    const TRecordedRun run = RowRun();
    const std::size_t waits = run.Outputs.size();
    // The state before each wait, from the run fed whole.
    std::vector<TDialogueState> before(waits + 1);
    for (std::size_t i = 0; i < waits; ++i) {
        TDialogueState state = before[i];
        Feed({run.Outputs[i]}, run.Settings, state);
        before[i + 1] = state;
    }
    for (std::size_t i = 0; i < waits; ++i) {
        const std::string& out = run.Outputs[i];
        Answers expected = run.Expected[i];
        std::vector<std::string> next;
        if (i + 1 < waits) {
            next.push_back(run.Outputs[i + 1]);
            expected.insert(expected.end(), run.Expected[i + 1].begin(), run.Expected[i + 1].end());
        }
        // The state after wait i + 1, or after wait i when it is the last: with 5 waits and i = 4
        // this is before[5].
        const TDialogueState after = before[std::min(i + 2, waits)];
        // Cuts run from 1 to size - 1, so both pieces are non-empty; the failure message shows up
        // to 40 bytes before the cut.
        for (std::size_t cut = 1; cut < out.size(); ++cut) {
            std::vector<std::string> pieces{out.substr(0, cut), out.substr(cut)};
            pieces.insert(pieces.end(), next.begin(), next.end());
            TDialogueState state = before[i];
            const Answers got = Feed(pieces, run.Settings, state);
            if (got != expected || state.OptionStep != after.OptionStep ||
                state.CurrentSeries != after.CurrentSeries)
                QFAIL(
                    qPrintable(QStringLiteral("wait %1 cut at byte %2 of %3: \"%4\"")
                                   .arg(i)
                                   .arg(cut)
                                   .arg(out.size())
                                   .arg(QString::fromStdString(out.substr(
                                       cut > 40 ? cut - 40 : 0, std::min<std::size_t>(cut, 40))))));
        }
    }
}

void TestDialogue::assemblerKeepsWhatIsUnanswered() {
    const TDialogueSettings s = Defaults();
    TDialogueState state;
    TPromptAssembler assembler;

    // Answered: the text is dropped, and more output does not answer it again.
    QCOMPARE(assembler.Add("Type of corre", s, state), Answers{});
    // Waiting holds true while the first half of a question is kept unanswered.
    QVERIFY(assembler.Waiting());
    QCOMPARE(assembler.Add("lation:  <P>/S =>", s, state), Answers{"P"});
    QVERIFY(!assembler.Waiting());
    QCOMPARE(assembler.Add("\n  Spearman or Pearson: read.\n", s, state), Answers{});

    // Dropped by hand: a question the user answered is not answered once more
    // when its last words come.
    QCOMPARE(assembler.Add("Title of this", s, state), Answers{});
    assembler.Clear();
    QCOMPARE(assembler.Add(" run =>", s, state), Answers{});

    // Output that answers nothing is kept to a bound, and a question after it
    // is still recognised, its file name included.
    assembler.Clear();
    // 10000 lines of 100 bytes, a million in all; what is kept must never exceed twice KeptBytes
    // and is at least KeptBytes at the end.
    const std::string line(99, 'x');
    for (int i = 0; i < 10000; ++i) {
        assembler.Add(line + "\n", s, state);
        QVERIFY(assembler.PendingBytes() <= 2 * TPromptAssembler::KeptBytes);
    }
    QVERIFY(assembler.PendingBytes() >= TPromptAssembler::KeptBytes);
    const std::string path = LongFolder(3000) + "/undated.rwl";
    TDialogueSettings longName = s;
    longName.UndatedSeries = path;
    const std::string question = "\n  File " + path + "\n  Format is measurements  OK? =>";
    // The question is fed in 1024-byte pieces and only the last piece completes it, so only that
    // one yields "Y"; confirming the undated file sets CurrentSeries to 2.
    for (std::size_t at = 0; at < question.size(); at += 1024) {
        const Answers a = assembler.Add(question.substr(at, 1024), longName, state);
        QCOMPARE(a, at + 1024 < question.size() ? Answers{} : Answers{"Y"});
    }
    QCOMPARE(state.CurrentSeries, 2);
}

void TestDialogue::eachPrompt_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("currentSeries");
    QTest::addColumn<Answers>("defaults");
    QTest::addColumn<Answers>("flipped");

    // Each row gives the answers expected from Defaults and from Flipped; series defaults to 0.
    auto row = [](const char* name, const char* chunk, Answers d, Answers f, int series = 0) {
        QTest::newRow(name) << QByteArray(chunk) << series << d << f;
    };
    row("01 title", "\r\nTitle of this run =>", {"Pine ridge"}, {"Pine ridge"});
    row("02 job", "Identify Job (5 characters) =>", {"RIDGE"}, {"RIDGE"});
    row("03 continue", "<CR> to continue =>", {""}, {""});
    row("04 crossdated file", "Crossdated Tree-Ring series file =>", {"/data/dated.rwl"},
        {"/data/dated.rwl"});
    row("05 undated file", "Undated Tree-Ring series file =>", {"/data/undated.rwl"},
        {"/data/undated.rwl"});
    row("06 confirm crossdated",
        "/data/dated.rwl\r\nFormat is measurements  .01 precision  OK?  <Y>/N =>", {"Y"}, {"N"});
    row("07 confirm undated",
        "/data/undated.rwl\nFormat is measurements  .01 precision  OK?  <Y>/N =>", {"Y"}, {"N"});
    row("08 format code crossdated", "Enter code for FORMAT of file =>", {"M"}, {"M"}, 1);
    row("08 format code undated item 9 is V", "Enter code for FORMAT of file =>", {"V"}, {"V"}, 2);
    // With no series chosen yet, the format-code prompt gets no answer.
    row("08 format code, no series yet: nothing", "Enter code for FORMAT of file =>", {}, {}, 0);
    row("09 option menu", "Initial or number of option =>", {"1"}, {"1"});
    row("10 overwrite", "Overwrite existing file?  <Y>/N =>", {"Y"}, {"Y"});
    row("11 report file", "Output  ... Name of NEW file to create =>", {"/out/RIDGEqnd.out"},
        {"/out/RIDGEqnd.out"});
    row("12 undated listing", "List by (R) highest correlation or (D) adjustment =>", {"R"}, {"D"});
    row("13 output parts", "Parts of output to print  <All> =>", {"12345678"}, {"137"});
    row("14 spline", "Rigidity of SPLINE  <32> =>", {"32"}, {"-32"});
    row("15 keep AR", "Keep autoregressive modeling?  Y/<N> =>", {"N"}, {"Y"});
    row("16 AR choice", "(A) AR modeling  <N>  No AR modeling =>", {"N"}, {"A"});
    row("17 omit absent", "Omit absent rings in correlations?  <Y>/N =>", {"N"}, {"Y"});
    // Defaults never sets SegmentLength or LagLength, so "50" and "25" come from TDialogueSettings
    // itself; Flipped's 40.5 and 21.5 round half to even.
    row("18 segment length, half to even", "Length in years of SEGMENTS to examine =>", {"50"},
        {"40"});
    row("19 change segment", "Change segment length?  <Y>/N =>", {"N"}, {"N"});
    row("20 lag, half to even", "Lag (maximum is half of segment length) =>", {"25"}, {"22"});
    row("21 master format", "Format for Master Dating Series  <C>/V/N =>", {"N"}, {"V"});
    row("22 log transform", "Do LOG-TRANSFORM on series  Y/<N> =>", {"N"}, {"Y"});
    row("23 first difference", "First difference transform of data  Y/<N> =>", {"N"}, {"Y"});
    row("24 include absent", "  absent rings included in correlations, OK?  <Y>/N =>", {"N"},
        {"Y"});
    row("25 list measurements", "List measurements?  Y/<N> =>", {"N"}, {"Y"});
    row("26 correlation type", "Type of correlation:  <P>/S =>", {"P"}, {"S"});
    row("27 critical level", "Desired critical level  (<CR> = 99%) =>", {"0.3281"}, {"0.5"});
    row("unknown question", "Favourite colour? =>", {}, {});
    // The prompt needs its two spaces after the colon; a single space matches nothing.
    row("single space where two are needed", "Type of correlation: <P>/S =>", {}, {});
}

void TestDialogue::eachPrompt() {
    QFETCH(QByteArray, chunk);
    QFETCH(int, currentSeries);
    QFETCH(Answers, defaults);
    QFETCH(Answers, flipped);
    QCOMPARE(Run(chunk.toStdString(), Defaults(), currentSeries), defaults);
    QCOMPARE(Run(chunk.toStdString(), Flipped(), currentSeries), flipped);
}

void TestDialogue::chainOrder_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("currentSeries");
    QTest::addColumn<Answers>("expected");

    // The chunk holds the job prompt first, yet only the title is answered.
    QTest::newRow("title and job in one chunk: title only")
        << QByteArray("Identify Job =>\r\nTitle of this run =>") << 0 << Answers{"Pine ridge"};
    QTest::newRow("continue then crossdated file: two answers in order")
        << QByteArray("<CR> to continue =>\r\nCrossdated Tree-Ring series =>") << 0
        << Answers{"", "/data/dated.rwl"};
    QTest::newRow("format code then option answer")
        << QByteArray("Enter code for FORMAT of file =>\r\nInitial or number of option =>") << 1
        << Answers{"M", "1"};
    // Case folds for a to z only; a byte such as 0xC4 is compared as it stands.
    QTest::newRow("mixed case matches")
        << QByteArray("tItLe Of ThIs RuN") << 0 << Answers{"Pine ridge"};
    QTest::newRow("letters beyond a-z do not fold")
        << QByteArray("T\xC4tle of this run") << 0 << Answers{};
    // When a chunk names both files, the crossdated one decides the answer.
    QTest::newRow("both file names: the crossdated one wins")
        << QByteArray("/data/dated.rwl /data/undated.rwl Format is measurements") << 0
        << Answers{"Y"};
    QTest::newRow("confirmation naming neither file: no answer")
        << QByteArray("/other.rwl Format is measurements  OK?") << 0 << Answers{};
    QTest::newRow("file name matched whatever its case")
        << QByteArray("/DATA/UNDATED.RWL Format is measurements") << 0 << Answers{"Y"};
}

void TestDialogue::chainOrder() {
    QFETCH(QByteArray, chunk);
    QFETCH(int, currentSeries);
    QFETCH(Answers, expected);
    QCOMPARE(Run(chunk.toStdString(), Defaults(), currentSeries), expected);
}

void TestDialogue::formatConfirmationSetsSeries() {
    TDialogueSettings s = Defaults();
    TDialogueState state;
    // The confirmation alone sets the series: 2 for the undated file and 1 for the crossdated one,
    // and the next format-code prompt answers for that series.
    AnswerPrompts("/data/undated.rwl Format is measurements", s, state);
    QCOMPARE(state.CurrentSeries, 2);
    QCOMPARE(AnswerPrompts("Enter code for FORMAT of file =>", s, state), Answers{"V"});
    AnswerPrompts("/data/dated.rwl Format is measurements", s, state);
    QCOMPARE(state.CurrentSeries, 1);
    QCOMPARE(AnswerPrompts("Enter code for FORMAT of file =>", s, state), Answers{"M"});

    // No item selected in the list: nothing is sent, the user answers.
    s.CDFileType = -1;
    QCOMPARE(AnswerPrompts("Enter code for FORMAT of file =>", s, state), Answers{});

    // An empty series field does not claim every confirmation.
    s.CrossdatedSeries.clear();
    state = {};
    QCOMPARE(AnswerPrompts("/x.rwl Format is measurements", s, state), Answers{});
    QCOMPARE(state.CurrentSeries, 0);
}

void TestDialogue::optionMenuSequence() {
    const TDialogueSettings s = Defaults();
    TDialogueState state;
    Answers got;
    // Twelve menu prompts each get exactly one answer; the step never rests at 3, and the last two
    // answers are empty once step 11 is reached.
    for (int i = 0; i < 12; ++i) {
        const Answers a = AnswerPrompts("Initial or number of option =>", s, state);
        QCOMPARE(a.size(), std::size_t(1));
        got.push_back(a.front());
        QVERIFY(state.OptionStep != 3);
    }
    QCOMPARE(got, (Answers{"1", "3", "2", "4", "5", "6", "7", "8", "9", "F", "", ""}));
    QCOMPARE(state.OptionStep, 11);
}

// Without an assembler each call sees only its own chunk, so a question cut in two gets no answer
// from either half.
void TestDialogue::splitPromptGetsNoAnswer() {
    const TDialogueSettings s = Defaults();
    TDialogueState state;
    QCOMPARE(AnswerPrompts("Type of corre", s, state), Answers{});
    QCOMPARE(AnswerPrompts("lation:  <P>/S =>", s, state), Answers{});
}

void TestDialogue::numbers_data() {
    // Each value is checked as a rounded integer and as a critical level.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("integer");
    QTest::addColumn<QString>("level");
    QTest::newRow("zero") << 0.0 << "0"
                          << "0";
    QTest::newRow("half rounds to even below") << 2.5 << "2"
                                               << "2.5";
    QTest::newRow("half rounds to even above") << 3.5 << "4"
                                               << "3.5";
    QTest::newRow("negative half") << -2.5 << "-2"
                                   << "-2.5";
    QTest::newRow("negative") << -32.0 << "-32"
                              << "-32";
    // Anything above half rounds up, so 2.5000001 gives 3.
    QTest::newRow("just above half") << 2.5000001 << "3"
                                     << "2.5000001";
    QTest::newRow("four decimals") << 0.3281 << "0"
                                   << "0.3281";
    QTest::newRow("one") << 1.0 << "1"
                         << "1";
    QTest::newRow("no trailing zeros") << 0.25 << "0"
                                       << "0.25";
    // The level keeps 15 significant digits and drops trailing zeros.
    QTest::newRow("15 significant digits") << (1.0 / 3.0) << "0"
                                           << "0.333333333333333";
}

void TestDialogue::numbers() {
    QFETCH(double, value);
    QFETCH(QString, integer);
    QFETCH(QString, level);
    QCOMPARE(QString::fromStdString(FormatRoundedInteger(value)), integer);
    QCOMPARE(QString::fromStdString(FormatCriticalLevel(value)), level);
}

void TestDialogue::criticalLevelUnderCommaLocale() {
    // Both the Qt default locale and the C LC_NUMERIC are set to German, where the decimal sign is
    // a comma, and the answer must still read "0.5".
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // The old locale name is copied because a later setlocale call may overwrite the string it
    // returned.
    const std::string saved = oldNumeric ? oldNumeric : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the answer must not depend on it
    TDialogueSettings s = Defaults();
    s.CritLevel = 0.5;
    const Answers a = Run("Desired critical level  (<CR> = 99%) =>", s);
    // Both locales are restored before QCOMPARE, which returns on failure and would otherwise
    // leave them changed.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(before);
    QCOMPARE(a, Answers{"0.5"});
}

QR_TEST_APPLESS_MAIN(TestDialogue)
#include "tst_dialogue.moc"
