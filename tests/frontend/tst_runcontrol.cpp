// Run control and the screen: starting a run, answering by hand, the end of a
// run with and without a report, the shell from the input line, a start that
// kills a shell, closing during a run, the screen's line breaks and its
// commands.
#include "Application.h"
#include "F_QuendalRemote.h"
#include "Paths.h"
#include "Process.h"
#include "QtTestMain.h"
#include "Threads.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Bounds every polled wait in these tests, so a child that never ends fails its test after 20
// seconds instead of hanging the whole suite.
constexpr int RunTimeoutMs = 20000;

// Gives each test a window with fake services and a temporary folder of its own. Dir is declared
// before Window, so Window is destroyed first and Dir last, which keeps the folder in place for as
// long as the window exists.
struct TRunFixture {
    TRunFixture() {
        // The raw pointer is taken before the move because the unique_ptr is empty afterwards.
        // Tests read Opened, ColorPresets and ColorAnswers through it.
        auto services = std::make_unique<TFakeServices>();
        Services = services.get();
        Window.SetServices(std::move(services));
        // Every test starts with the report named report.out inside the fresh folder, so no report
        // exists until a test writes one.
        Window.E_Outfile->setText(Dir.filePath("report.out"));
    }

    // A program at a path of its own that runs the fake child in `mode`: the
    // start button runs a path as the whole command line, with no arguments.
    QString FakeProgram(const QString& mode) {
        // The counter gives each script made by one fixture its own name: fake-1, fake-2 and so
        // on.
        const QString path = Dir.filePath("fake-" + QString::number(++Programs));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // exec replaces the shell with the fake child, so the process the window starts is the
        // child itself. FAKE_CHILD is joined as a literal and kept in single quotes, so spaces in
        // its path stay one word. The mode is left unquoted, so "ask 2" reaches the child as two
        // arguments.
        script.write("#!/bin/sh\nexec '" FAKE_CHILD "' " + mode.toUtf8() + "\n");
        script.close();
        // The owner's execute bit is added to the existing permissions. Without it the start
        // button could not run the path.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // On failure QVERIFY returns only from this helper, not from the caller. The failure is
    // recorded, but the calling test goes on.
    void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The QFile destructor closes the file at the end of the scope, so the bytes are on disk
        // before the caller reads or deletes it.
        file.write(bytes);
    }

    // Acts like a user typing a line and pressing Return. Tests then expect the input line to be
    // empty once the line has been sent.
    void Enter(const QString& line) {
        Window.E_Input->setText(line);
        QTest::keyClick(Window.E_Input, Qt::Key_Return);
    }

    QTemporaryDir Dir;
    TF_Quendal Window;
    TFakeServices* Services = nullptr;
    int Programs = 0;
};

// The status text a run's end shows when no file exists under the report's name.
QString MissingReport(const QString& name) {
    return "There was a problem locating the out file " + name +
           ". Please check the DOS screen output!";
}

} // namespace

class TestRunControl : public QObject {
    Q_OBJECT
private slots:
    void startWithoutProgramChangesNothing();
    void promptAnsweredByHand();
    void unknownQuestionNoticed();
    void reportAppendedAtTheEnd_data();
    void reportAppendedAtTheEnd();
    void missingReport();
    void screenLineBreaks_data();
    void screenLineBreaks();
    void longTranscriptStaysWhole();
    void shellFromTheInputLine();
    void shellThatCannotStartKeepsTheLine();
    void startKillsRunningShell();
    void startRefusesAReportThatIsAnInput_data();
    void startRefusesAReportThatIsAnInput();
    void startDeletesOnlyTheOldReport();
    void startDeletesTheOldResultsWithTheOldReport_data();
    void startDeletesTheOldResultsWithTheOldReport();
    void startWhileAnEscapedProcessHoldsTheShellsPipes();
    void closeDuringRunSavesThenKills();
    void screenCommands();
    void grabAllCopiesTheWholeText();
    void mouseSelection();
    void fontSizeEnds();
    void colourDialog();
    void help();
};

void TestRunControl::startWithoutProgramChangesNothing() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    const QString report = w.E_Outfile->text();
    // An old report is written so the test can prove that a refused start deletes nothing.
    f.WriteFile(report, "old report");
    w.E_QuendalPath->setText(f.Dir.filePath("no-such-program"));
    w.SBar->setText("status before");
    // Values other than zero, so the test can show that a refused start leaves them alone, whereas
    // a real start resets both to 0.
    w.CurrentSeries = 2;
    w.OptionStep = 5;
    w.B_Terminate->setEnabled(false);
    const QString screen = w.ScreenText();

    TMessageCatcher messages;
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // Exactly one message box appears, and nothing else changes.
    QCOMPARE(messages.Messages,
             QStringList{"Please locate the Quendal executable before proceeding!"});
    QCOMPARE(w.ScreenText(), screen);
    QVERIFY(QFileInfo::exists(report));
    QCOMPARE(w.SBar->text(), QString("status before"));
    QCOMPARE(w.CurrentSeries, 2);
    QCOMPARE(w.OptionStep, 5);
    QVERIFY(w.B_Go->isEnabled());
    QVERIFY(!w.B_Terminate->isEnabled());
    QVERIFY(!w.Console.Running());

    // An existing folder is refused just like a missing path. The second click adds a second
    // message.
    w.E_QuendalPath->setText(f.Dir.path()); // a folder is no program either
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    QCOMPARE(messages.Messages.size(), 2);
}

void TestRunControl::promptAnsweredByHand() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    const QString report = w.E_Outfile->text();
    f.WriteFile(report, "left from the last run");
    w.E_QuendalPath->setText(f.FakeProgram("ask 2"));
    w.CurrentSeries = 1;
    w.OptionStep = 4;

    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // These checks come right after the click with no waiting, so the start has done all of this
    // by the time the click returns.
    QVERIFY(w.Console.Running());
    QVERIFY(!w.B_Go->isEnabled());
    QVERIFY(w.B_Terminate->isEnabled());
    // The window is never shown in this test, so every widget reports itself as not visible, even
    // when enabled.
    QVERIFY(!w.B_Terminate->isVisible());
    QCOMPARE(w.CurrentSeries, 0);
    QCOMPARE(w.OptionStep, 0);
    // The old report is deleted inside the click, before the child writes anything.
    QVERIFY(!QFileInfo::exists(report)); // deleted before the start
    // The work folder is the program's own folder, with a trailing slash.
    QCOMPARE(w.Console.WorkDir(), (f.Dir.path() + "/").toStdString());
    QVERIFY(!w.ScreenText().contains("OMBRIX")); // the banner is gone
    QVERIFY(w.SBar->text().startsWith("Executed: HProcess: "));
    bool isNumber = false;
    // "Executed: HProcess: " is 20 characters long, so mid(20) is whatever follows the prefix.
    // That rest must parse as an unsigned number greater than 0, such as "4711".
    QVERIFY(w.SBar->text().mid(20).toUInt(&isNumber) > 0 && isNumber);

    // Only the child's first question is on the screen. Nothing of the banner remains.
    QTRY_COMPARE_WITH_TIMEOUT(w.ScreenText(), QString("Q1? "), RunTimeoutMs);
    f.Enter("hello there");
    QCOMPARE(w.E_Input->text(), QString());
    // The typed line appears only as the child's echo "A1=hello there". The window adds no copy of
    // its own.
    QTRY_COMPARE_WITH_TIMEOUT(w.ScreenText(), QString("Q1? A1=hello there\nQ2? "), RunTimeoutMs);
    f.Enter(""); // a bare line break, nothing on the screen for it
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    // Polled with the default timeout, so output handled after the run is seen as ended still gets
    // compared.
    QTRY_COMPARE(w.ScreenText(), QString("Q1? A1=hello there\nQ2? A2=\n"));
    // The fake child writes no report, so the run's end reports a missing report even though the
    // run finished normally.
    QCOMPARE(w.SBar->text(), MissingReport(report));
    QVERIFY(w.B_Go->isEnabled());
}

// A run quiet after a question the window does not know: the status line says
// so, an answer by hand takes the notice away; shell output starts no wait.
void TestRunControl::unknownQuestionNoticed() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // Shortens the wait timer so the notice appears after 50 ms of quiet rather than after the
    // window's usual interval.
    w.InputWaitTimer().setInterval(50);
    w.E_QuendalPath->setText(f.FakeProgram("ask 2"));
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // Kept so the test can show that answering restores exactly this text.
    const QString started = w.SBar->text();
    QVERIFY(started.startsWith("Executed: HProcess: "));
    QTRY_COMPARE_WITH_TIMEOUT(w.SBar->text(), TF_Quendal::InputWaitNotice(), RunTimeoutMs);
    QVERIFY(TF_Quendal::InputWaitNotice().contains("input line"));
    f.Enter("one");
    QCOMPARE(w.SBar->text(), started);
    QTRY_COMPARE_WITH_TIMEOUT(w.SBar->text(), TF_Quendal::InputWaitNotice(), RunTimeoutMs);
    QVERIFY(w.ScreenText().endsWith("Q2? "));
    f.Enter("two");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    QCOMPARE(w.SBar->text(), MissingReport(w.E_Outfile->text()));
    // Once the run has ended, no wait for input stays pending.
    QVERIFY(!w.InputWaitTimer().isActive());

    // With no run active, the input line starts a shell instead of answering a child.
    f.Enter("echo from the shell");
    QTRY_VERIFY2_WITH_TIMEOUT(w.ScreenText().contains("from the shell\n"),
                              qPrintable(w.ScreenText()), RunTimeoutMs);
    // Shell output and shell commands never start the wait timer.
    QVERIFY(!w.InputWaitTimer().isActive());
    f.Enter("exit");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
}

void TestRunControl::reportAppendedAtTheEnd_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("appended");
    // Each row's report is appended with every kind of line break turned into "\n", plus one extra
    // "\n". For example, "one\r\ntwo" becomes "one\ntwo\n\n".
    QTest::newRow("CR LF lines") << QByteArray("one\r\ntwo\r\n") << "one\ntwo\n\n";
    QTest::newRow("lone LF lines") << QByteArray("one\ntwo\n") << "one\ntwo\n\n";
    QTest::newRow("lone CR lines") << QByteArray("one\rtwo\r") << "one\ntwo\n\n";
    QTest::newRow("last line without break") << QByteArray("one\r\ntwo") << "one\ntwo\n\n";
    QTest::newRow("empty line kept") << QByteArray("one\n\ntwo\n") << "one\n\ntwo\n\n";
    // Even an empty report appends the closing break.
    QTest::newRow("empty report") << QByteArray() << "\n";
    // The report is decoded as UTF-8, so the two bytes C3 A9 show as one é.
    QTest::newRow("UTF-8 text") << QByteArray("r\xC3\xA9sum\xC3\xA9\n") << "r\u00E9sum\u00E9\n\n";
}

void TestRunControl::reportAppendedAtTheEnd() {
    QFETCH(QByteArray, report);
    QFETCH(QString, appended);
    // Each row runs twice, with the box for opening the report off and then on. The only
    // difference expected is the Opened list.
    for (const bool open : {false, true}) {
        TRunFixture f;
        TF_Quendal& w = f.Window;
        const QString name = w.E_Outfile->text();
        f.WriteFile(name, report);
        w.CB_OpenOutFile->setChecked(open);
        // Disabled by hand so the test can show that the run's end enables it again.
        w.B_Go->setEnabled(false);
        // The screen ends mid-line. The report must follow "prompt =>" directly, with no break put
        // in between.
        w.ScreenAppendFollow("prompt =>");
        const QString before = w.ScreenText();

        // Calls the end handler directly with exit code 0. No child is involved; only the report
        // file decides the outcome.
        w.ConsoleDone(&w.Console, 0);
        QCOMPARE(w.SBar->text(), "Outfile " + name + " created");
        QCOMPARE(w.ScreenText(), before + appended); // no break after the old text
        QVERIFY(w.M_Screen->CaretAtEnd());
        // The report is opened once, as a local file URL, only when the box is checked.
        QCOMPARE(f.Services->Opened, open ? QList<QUrl>{QUrl::fromLocalFile(name)} : QList<QUrl>{});
        QVERIFY(w.B_Go->isEnabled());
    }
}

void TestRunControl::missingReport() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.CB_OpenOutFile->setChecked(true);
    w.B_Go->setEnabled(false);
    const QString before = w.ScreenText();
    // The fresh folder holds no report.out, so the missing-report path runs: the screen is
    // unchanged and nothing opens, although the box is checked.
    w.ConsoleDone(&w.Console, 0);
    QCOMPARE(w.SBar->text(), MissingReport(w.E_Outfile->text()));
    QCOMPARE(w.ScreenText(), before);
    QVERIFY(f.Services->Opened.isEmpty());
    QVERIFY(w.B_Go->isEnabled());

    // A folder under the report's name is no report either.
    QVERIFY(QDir(f.Dir.path()).mkdir("folder.out"));
    // A folder exists at the name, but it is not a file, so the status is the same as for no file
    // at all.
    w.E_Outfile->setText(f.Dir.filePath("folder.out"));
    w.ConsoleDone(&w.Console, 0);
    QCOMPARE(w.SBar->text(), MissingReport(f.Dir.filePath("folder.out")));
}

void TestRunControl::screenLineBreaks_data() {
    // A chunk starting with "+" goes through ScreenAppend, the echo path, without its "+". Every
    // other chunk goes through ScreenAppendFollow as child output.
    QTest::addColumn<QList<QByteArray>>("chunks"); // child output; "+" marks an echo
    QTest::addColumn<QString>("screen");
    using L = QList<QByteArray>;
    QTest::newRow("lone LF") << L{"a\nb\n"} << "a\nb\n";
    QTest::newRow("lone CR") << L{"a\rb\r"} << "a\nb\n";
    QTest::newRow("CR LF in one chunk") << L{"a\r\nb"} << "a\nb";
    // A CR at the end of a chunk is held until the next chunk shows whether an LF follows. Here
    // "\nb" completes it, giving one break.
    QTest::newRow("CR LF split across chunks is one break") << L{"a\r", "\nb"} << "a\nb";
    // "a\r" plus "\n" make one break, and the next chunk's "\n" makes a second, so the screen
    // holds "a\n\nb".
    QTest::newRow("CR, then a chunk of just LF, is one break") << L{"a\r", "\n", "\nb"} << "a\n\nb";
    // An echo between CR and LF ends the pairing. The CR counts as a break, Y follows, and the
    // later LF is a break of its own.
    QTest::newRow("CR, an echo, then LF are two breaks") << L{"a\r", "+Y", "\nb"} << "a\nY\nb";
    // The held CR cannot pair with a CR, so it counts alone. The following CR LF is then a second
    // break.
    QTest::newRow("CR CR LF across chunks is two breaks") << L{"a\r", "\r\nb"} << "a\n\nb";
    QTest::newRow("LF CR is two breaks") << L{"a\n\rb"} << "a\n\nb";
    QTest::newRow("chunks continue the last line") << L{"ab", "cd"} << "abcd";
    QTest::newRow("answer stands behind its prompt")
        << L{"Proceed? Y/N =>", "+Y"} << "Proceed? Y/N =>Y";
    // An empty echo adds neither text nor a break behind the prompt.
    QTest::newRow("empty answer adds nothing")
        << L{"<CR> to continue =>", "+"} << "<CR> to continue =>";
    // The first byte of é ends one chunk. It is held until the second byte arrives, so no
    // replacement character appears.
    QTest::newRow("character split across chunks shows whole")
        << L{"caf\xC3", "\xA9!"} << "caf\u00E9!";
    // The byte FF can never start a UTF-8 character, so it shows as U+FFFD while x and y stay.
    QTest::newRow("invalid byte shows a replacement") << L{"x\xFFy"} << "x\uFFFDy";
}

void TestRunControl::screenLineBreaks() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, screen);
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // Clearing removes the banner, so the screen holds only what the chunks add.
    w.B_ClearClick(w.B_Clear);
    for (const QByteArray& chunk : chunks) {
        if (chunk.startsWith('+'))
            w.ScreenAppend(chunk.mid(1).toStdString());
        else
            w.ScreenAppendFollow(chunk.toStdString());
    }
    QCOMPARE(w.ScreenText(), screen);
    // The line count is the number of breaks plus one. For example, "a\nb\n" counts 3 lines, the
    // last of them empty.
    QCOMPARE(w.M_Screen->LineCount(), screen.count('\n') + 1);
}

void TestRunControl::longTranscriptStaysWhole() {
    // Many appends of every kind of piece: the screen's text is exactly their
    // sum, line index included, and the view follows the end.
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    // The test waits until the window is on screen, so the scroll bar below has a real size.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.B_ClearClick(w.B_Clear);
    QString expected;
    for (int i = 0; i < 3000; ++i) {
        // Lines vary from 0 to 96 letters (i % 97), and the letter cycles through a to z (i % 26).
        // Each line also has a tab, and ends in CR LF.
        const QByteArray line = "line " + QByteArray::number(i) + "\t|" +
                                QByteArray(i % 97, char('a' + i % 26)) + "\r\n";
        w.ScreenAppendFollow(line.toStdString());
        // chopped(2) removes the CR LF, and a lone "\n" takes its place, just as the screen
        // converts it.
        expected += QString::fromLatin1(line.chopped(2)) + "\n";
    }
    QCOMPARE(w.ScreenText(), expected);
    // 3000 breaks give 3001 lines, the last of them empty.
    QCOMPARE(w.M_Screen->LineCount(), 3001);
    QCOMPARE(w.M_Screen->Line(1234),
             QString::fromLatin1("line 1234\t|") + QString(1234 % 97, QChar('a' + 1234 % 26)));
    // Forces the pending update, so the scroll bar reflects all 3000 lines before it is read.
    w.M_Screen->RefreshNow();
    QScrollBar* vertical = w.M_Screen->verticalScrollBar();
    QVERIFY(vertical->maximum() > 2900);
    QCOMPARE(vertical->value(), vertical->maximum());
}

void TestRunControl::shellFromTheInputLine() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    const std::string workDir = w.Console.WorkDir();
    // The shell expands $PWD and the arithmetic, so "in <work folder>: 42" proves that a real
    // shell ran in the console's work folder.
    f.Enter("echo \"in $PWD: $((6 * 7))\"");
    QVERIFY(w.Console.Running());
    QCOMPARE(w.E_Input->text(), QString());
    // Unlike a program's start, a shell's start leaves the banner on the screen.
    QVERIFY(w.ScreenText().startsWith("  OMBRIX v1.01")); // the banner stays
    const QString answer = "in " + QString::fromStdString(workDir) + ": 42";
    QTRY_VERIFY_WITH_TIMEOUT(w.ScreenText().contains(answer), RunTimeoutMs);
    QVERIFY(w.B_Go->isEnabled()); // a shell run leaves the start button alone

    f.Enter("exit");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    // The end of a shell goes through the same end handling as a run, so it also reports the
    // missing report.
    QCOMPARE(w.SBar->text(), MissingReport(w.E_Outfile->text()));
    QVERIFY(w.B_Go->isEnabled());
    // The work folder is the same after the shell as before it.
    QCOMPARE(w.Console.WorkDir(), workDir);
}

void TestRunControl::shellThatCannotStartKeepsTheLine() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // The work folder does not exist, so the shell cannot start.
    w.Console.SetWorkDir(f.Dir.filePath("missing-folder").toStdString());
    TMessageCatcher messages;
    f.Enter("echo never");
    QVERIFY(!w.Console.Running());
    // The line is kept in the input, so the user can correct the folder and press Return again.
    QCOMPARE(w.E_Input->text(), QString("echo never"));
    QVERIFY(!w.SBar->text().isEmpty());   // the system's message
    QVERIFY(messages.Messages.isEmpty()); // the silent abort shows no box
}

void TestRunControl::startKillsRunningShell() {
    // The shell is killed while it floods the screen: its end and its last
    // output belong to the old screen; the new run's screen and answers hold
    // the new child's output only.
    TRunFixture f;
    TF_Quendal& w = f.Window;
    const QString report = w.E_Outfile->text();
    w.CB_OpenOutFile->setChecked(true);
    // The shell prints shell-up and then runs the fake child in flood mode. The test waits until
    // both have reached the screen, so the shell is busy when the start kills it.
    f.Enter("echo shell-up; '" FAKE_CHILD "' flood old");
    QTRY_VERIFY_WITH_TIMEOUT(w.ScreenText().contains("shell-up\nold"), RunTimeoutMs);

    // Watch the shell's end: it must be handled inside the start, before the
    // new child exists and before the old report is deleted.
    bool shellEnded = false;
    bool runningAtShellEnd = true;
    bool reportAtShellEnd = false;
    // The original handler is copied, so the wrapper can call it first and then record the state.
    // Only the first call is recorded, and that call is the killed shell's.
    const auto done = w.Console.OnDone;
    w.Console.OnDone = [&](TConsoleApp* sender, std::uint32_t code) {
        done(sender, code);
        if (!shellEnded) {
            shellEnded = true;
            runningAtShellEnd = w.Console.Running();
            reportAtShellEnd = QFileInfo::exists(report);
        }
    };
    f.WriteFile(report, "report of an earlier run");
    w.E_QuendalPath->setText(f.FakeProgram("ask 1"));
    QTest::mouseClick(w.B_Go, Qt::LeftButton);

    QVERIFY(shellEnded);
    // The console was idle at the shell's end, so the old run had ended completely before the new
    // child started.
    QVERIFY(!runningAtShellEnd);
    // The old report still existed when the shell ended, so the deletion comes later in the start.
    QVERIFY(reportAtShellEnd);
    QVERIFY(!QFileInfo::exists(report));   // deleted once the shell had ended
    QVERIFY(f.Services->Opened.isEmpty()); // the killed shell's end opens no report
    QVERIFY(w.Console.Running());
    QVERIFY(w.SBar->text().startsWith("Executed: HProcess: "));
    QVERIFY(!w.B_Go->isEnabled()); // the new run's, whatever the shell's end did
    QTRY_COMPARE_WITH_TIMEOUT(w.ScreenText(), QString("Q1? "), RunTimeoutMs);
    f.Enter("done");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    // Once no pump is left, all that either run still sent has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(TWorkerThread::LiveCount(), std::size_t{0}, RunTimeoutMs);
    QCOMPARE(w.ScreenText(), QString("Q1? A1=done\n"));
}

void TestRunControl::startRefusesAReportThatIsAnInput_data() {
    // field names the input the report aliases, how names the kind of alias, and role is the
    // wording the message must use for it.
    QTest::addColumn<QString>("field"); // the input the report turns out to be
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("role");
    const QString crossdated = "the crossdated series file";
    QTest::newRow("crossdated series, same name") << "crossdated"
                                                  << "same" << crossdated;
    QTest::newRow("undated series, same name") << "undated"
                                               << "same"
                                               << "the undated series file";
    QTest::newRow("input named relative to the report's folder") << "crossdated"
                                                                 << "relative" << crossdated;
    QTest::newRow("report is a symbolic link to the input") << "crossdated"
                                                            << "symlink" << crossdated;
    QTest::newRow("report is a hard link to the input") << "undated"
                                                        << "hardlink"
                                                        << "the undated series file";
    QTest::newRow("report is the program") << "program"
                                           << "same"
                                           << "the Quendal executable";
}

void TestRunControl::startRefusesAReportThatIsAnInput() {
    QFETCH(QString, field);
    QFETCH(QString, how);
    QFETCH(QString, role);
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // The contents are read back after the refused start, to show that the input was neither
    // emptied nor overwritten.
    const QByteArray data = "   1000   100   200   300\r\n";
    const QString input = f.Dir.filePath("KIRVOqnd_master.cmp");
    f.WriteFile(input, data);
    const QString program = f.FakeProgram("ask 1");
    // The target is either the fake program script or the data file, depending on the row.
    const QString target = field == "program" ? program : input;
    QByteArray before;
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    w.E_QuendalPath->setText(program);
    // Both series fields first point at a harmless file. Then only the field under test is set to
    // the input.
    w.E_CrossdatedSeries->setText(f.Dir.filePath("other.rwl"));
    w.E_UndatedSeries->setText(f.Dir.filePath("other.rwl"));
    QLineEdit* edit = field == "undated" ? w.E_UndatedSeries : w.E_CrossdatedSeries;
    if (field != "program")
        edit->setText(how == "relative" ? QFileInfo(input).fileName() : input);
    QString report = target;
    if (how == "symlink") {
        report = f.Dir.filePath("link.out");
        QVERIFY(QFile::link(target, report));
    } else if (how == "hardlink") {
        report = f.Dir.filePath("hard.out");
        // POSIX link returns 0 on success. Afterwards the report has a name of its own but is the
        // same file as the target.
        QVERIFY(::link(QFile::encodeName(target).constData(),
                       QFile::encodeName(report).constData()) == 0);
    }
    w.E_Outfile->setText(report);
    const QString screen = w.ScreenText();

    TMessageCatcher messages;
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // Exactly one message, naming the report as typed and the role of the input it turned out to
    // be.
    QCOMPARE(messages.Messages, QStringList{"The out file " + report + " is " + role +
                                            ". Please choose another out file before proceeding!"});
    QVERIFY(!w.Console.Running());
    QVERIFY(w.B_Go->isEnabled());
    QCOMPARE(w.ScreenText(), screen);
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // The refused start deletes nothing, not even the link.
    QVERIFY(QFileInfo::exists(report));
}

void TestRunControl::startDeletesOnlyTheOldReport() {
    // Files beside the report named like it stay as they are: the start
    // deletes the old report and nothing else.
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.E_Outfile->setText(f.Dir.filePath("KIRVOqnd.out"));
    // Each of these names shares the report's stem or contains its name, but none is the report
    // itself.
    const QStringList beside = {"KIRVOqnd.json", "KIRVOqnd_master.cmp", "KIRVOqnd.out.bak",
                                "KIRVOqnd"};
    for (const QString& name : beside)
        f.WriteFile(f.Dir.filePath(name), name.toUtf8());
    f.WriteFile(w.E_Outfile->text(), "old report");
    w.E_QuendalPath->setText(f.FakeProgram("exit 0"));
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // The old report is already gone when the click returns, before the child ends.
    QVERIFY(!QFileInfo::exists(w.E_Outfile->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    for (const QString& name : beside) {
        QFile file(f.Dir.filePath(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(file.readAll(), name.toUtf8());
    }
}

void TestRunControl::startDeletesTheOldResultsWithTheOldReport_data() {
    QTest::addColumn<QString>("series"); // the crossdated series file's field
    QTest::addColumn<bool>("deleted");
    QTest::newRow("an earlier run's results go with its report") << QString("site.rwl") << true;
    QTest::newRow("results named as the series file read stay")
        << QString("KIRVOqnd.json") << false;
}

// A run that fails leaves no earlier run's results beside no report: the start
// deletes them with the report, by the rule quendal replaces them by.
void TestRunControl::startDeletesTheOldResultsWithTheOldReport() {
    QFETCH(QString, series);
    QFETCH(bool, deleted);
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.E_Outfile->setText(f.Dir.filePath("KIRVOqnd.out"));
    // The crossdated series field holds a bare name. Whether it equals the results file's name
    // decides which row's outcome applies.
    w.E_CrossdatedSeries->setText(series);
    const QString results = f.Dir.filePath("KIRVOqnd.json");
    const QByteArray earlier = "{\n  \"program\": \"quendal\",\n  \"layout\": 1\n}\n";
    f.WriteFile(results, earlier);
    f.WriteFile(w.E_Outfile->text(), "old report");
    // The fake child ends with code 1 and writes nothing, so whatever remains was left by the
    // earlier run.
    w.E_QuendalPath->setText(f.FakeProgram("exit 1"));
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    QVERIFY(!QFileInfo::exists(w.E_Outfile->text()));
    // The results are deleted in one row and kept in the other, where they carry the name of the
    // series file the run reads.
    QCOMPARE(QFileInfo::exists(results), !deleted);
}

void TestRunControl::startWhileAnEscapedProcessHoldsTheShellsPipes() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // As `setsid -f sleep 40` typed into the shell: a process outside the
    // shell's group and session keeps the shell's pipes (until nobody reads them).
    f.Enter("'" FAKE_CHILD "' escape hold 0; echo shell-up");
    QTRY_VERIFY_WITH_TIMEOUT(w.ScreenText().contains("shell-up\n"), RunTimeoutMs);
    w.E_QuendalPath->setText(f.FakeProgram("ask 1"));
    // The start kills the shell and waits for the end of its run, which comes
    // with the shell's end.
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    // The start returns with the new child running, although a process outside the shell's session
    // still holds the shell's pipes.
    QVERIFY(w.Console.Running());
    QTRY_COMPARE_WITH_TIMEOUT(w.ScreenText(), QString("Q1? "), RunTimeoutMs);
    f.Enter("done");
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
}

void TestRunControl::closeDuringRunSavesThenKills() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    const QString settings =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/KIRVO/Ombrix.reg");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The file is removed after the show, so its existence later can only come from the save at
    // close.
    QFile::remove(settings); // the load at show creates it
    w.CB_OpenOutFile->setChecked(true);
    w.E_QuendalPath->setText(f.FakeProgram("ask 1"));
    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.ScreenText(), QString("Q1? "), RunTimeoutMs);
    // Written after the start, which deleted the old report, so an open at the run's end would
    // have a file to open. Opened staying empty shows that none happened.
    f.WriteFile(w.E_Outfile->text(), "would be opened");

    // The settings are saved while the child still runs, then it is killed.
    QVERIFY(!QFileInfo::exists(settings));
    const auto done = w.Console.OnDone;
    bool savedBeforeEnd = false;
    // The wrapper checks for the settings file before the original handler runs, that is, at the
    // moment the killed child's end is handled.
    w.Console.OnDone = [&](TConsoleApp* sender, std::uint32_t code) {
        savedBeforeEnd = QFileInfo::exists(settings);
        done(sender, code);
    };
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w.Console.Running(), RunTimeoutMs);
    QVERIFY(savedBeforeEnd);
    QVERIFY(f.Services->Opened.isEmpty()); // nothing opens for a run the close ended
}

void TestRunControl::screenCommands() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QString text = w.ScreenText();

    // A click into the screen leaves the focus in the input line.
    QTest::mouseClick(w.M_Screen->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    QTRY_VERIFY(w.E_Input->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "typed");
    QCOMPARE(w.E_Input->text(), QString("typed"));

    QGuiApplication::clipboard()->clear();
    // The focus is put on another button, to show that Grab All returns it to the input line.
    w.B_Clear->setFocus();
    QTest::mouseClick(w.B_GrabAll, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Copying makes no visible selection, and it leaves the text as it was.
    QVERIFY(!w.M_Screen->HasSelection());
    QVERIFY(w.E_Input->hasFocus());
    QCOMPARE(w.ScreenText(), text);

    w.B_Go->setFocus();
    QTest::mouseClick(w.B_Clear, Qt::LeftButton);
    QCOMPARE(w.ScreenText(), QString());
    // An empty screen still counts one line.
    QCOMPARE(w.M_Screen->LineCount(), 1);
    QVERIFY(w.E_Input->hasFocus());
}

void TestRunControl::grabAllCopiesTheWholeText() {
    // Several MB over many blocks of the transcript, characters of two to four
    // bytes split at every place, and a size limit that dropped the first lines:
    // the clipboard holds exactly the screen's text, marker line included.
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // 3 << 20 bytes is 3 MiB. The 90000 lines exceed it, so the earliest lines are dropped and a
    // marker line takes their place.
    w.M_Screen->SetSizeLimit(std::size_t{3} << 20);
    w.B_ClearClick(w.B_Clear);
    for (int i = 0; i < 90000; ++i)
        w.ScreenAppendFollow(("line " + QString::number(i) + " caf\u00E9 \u20AC \U0001F332 " +
                              QString(i % 41, QChar('a' + i % 26)) + "\r\n")
                                 .toStdString());
    const QString text = w.ScreenText();
    QVERIFY(text.size() > 1'500'000);
    QVERIFY(text.startsWith("[")); // the limit's marker line
    QVERIFY(text.endsWith("line 89999 caf\u00E9 \u20AC \U0001F332 " +
                          QString(89999 % 41, QChar('a' + 89999 % 26)) + "\n"));

    QGuiApplication::clipboard()->clear();
    w.cc(w.B_GrabAll);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The clipboard's text/plain data holds exactly the UTF-8 bytes of the screen's text.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("text/plain"), text.toUtf8());
    QCOMPARE(w.ScreenText(), text);
    QVERIFY(!w.M_Screen->HasSelection());
}

void TestRunControl::mouseSelection() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.B_ClearClick(w.B_Clear);
    w.ScreenAppendFollow("abc\n\tdef\n");
    w.M_Screen->RefreshNow();
    const QFontMetrics metrics(w.M_Screen->font());
    // One column is the advance of 'M' in the screen's font. One line is the font's height.
    const int cw = metrics.horizontalAdvance('M');
    const int lh = metrics.height();
    const auto at = [&](int column, int line) {
        // Points 2 pixels in from the left edge and halfway down a line. For example, at(1, 0)
        // lies just after the "a" of "abc".
        return QPoint(2 + column * cw, line * lh + lh / 2);
    };
    QWidget* view = w.M_Screen->viewport();
    // From after "a" to after the tab and "d": the tab counts as the columns it fills.
    QTest::mousePress(view, Qt::LeftButton, {}, at(1, 0));
    // A move event with the left button held is sent by hand, so the screen sees a drag between
    // the press and the release.
    QMouseEvent move(QEvent::MouseMove, at(9, 1), view->mapToGlobal(at(9, 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, at(9, 1));
    QCOMPARE(w.M_Screen->SelectedText(), QString("bc\n\td"));
    // When the window is active, the focus is back in the input line after selecting.
    QVERIFY(w.E_Input->hasFocus() || !w.isActiveWindow()); // the screen never keeps it

    // New output moves the caret to the end and drops the selection.
    w.ScreenAppendFollow("more");
    QVERIFY(!w.M_Screen->HasSelection());
    QVERIFY(w.M_Screen->CaretAtEnd());
}

void TestRunControl::fontSizeEnds() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.TB_Font->setValue(30);
    QCOMPARE(w.ScreenFontSize(), 30);
    // 30 points at 96 dpi is 30 × 96 / 72 = 40 pixels.
    QCOMPARE(w.M_Screen->font().pixelSize(), 40); // 30 points at 96 dpi
    w.TB_Font->setValue(99);
    // 99 is beyond the top of the range, so the size stays at 30.
    QCOMPARE(w.ScreenFontSize(), 30);
    w.TB_Font->setValue(7);
    QCOMPARE(w.ScreenFontSize(), 7);
    // 7 × 96 / 72 is about 9.33, which gives a pixel size of 9.
    QCOMPARE(w.M_Screen->font().pixelSize(), 9);
    QCOMPARE(w.M_Screen->font().family(), QString("DejaVu Sans Mono"));
}

void TestRunControl::colourDialog() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QColor font = w.ScreenFontColor();
    const QColor background = w.ScreenBkColor();

    w.B_Go->setFocus();
    // No answers are queued in the fake services yet, so this dialog counts as cancelled. The test
    // checks that the dialog was preset with the current font colour.
    QTest::mouseClick(w.B_FontColor, Qt::LeftButton); // cancelled
    QCOMPARE(f.Services->ColorPresets.value(0), font);
    QCOMPARE(w.ScreenFontColor(), font);
    QCOMPARE(w.ScreenBkColor(), background);
    QVERIFY(w.E_Input->hasFocus());

    // The answers are used in order: red for the font colour, then dark blue for the background.
    f.Services->ColorAnswers = {QColor(Qt::red), QColor(Qt::darkBlue)};
    QTest::mouseClick(w.B_FontColor, Qt::LeftButton);
    QTest::mouseClick(w.B_BkColor, Qt::LeftButton);
    // The background dialog is expected to hold the old background at preset index 2.
    QCOMPARE(f.Services->ColorPresets.value(2), background);
    QCOMPARE(w.ScreenFontColor(), QColor(Qt::red));
    QCOMPARE(w.ScreenBkColor(), QColor(Qt::darkBlue));
}

void TestRunControl::help() {
    TRunFixture f;
    TF_Quendal& w = f.Window;
    // The help file is looked for beside the executable. Each branch checks one outcome, so the
    // test passes whether or not the file is present.
    const QString path = QString::fromStdString(ExecutableDir()) + "ombrix.pdf";
    TMessageCatcher messages;
    QTest::mouseClick(w.B_Help, Qt::LeftButton);
    if (QFileInfo::exists(path)) {
        QCOMPARE(f.Services->Opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(messages.Messages.isEmpty());
    } else {
        QCOMPARE(messages.Messages, QStringList{"Can\u00B4t locate help file " + path});
        QVERIFY(f.Services->Opened.isEmpty());
    }
}

int main(int argc, char** argv) {
    // The temporary settings are made before the application and outlive every test run by
    // RunQtTests.
    TTemporarySettings settings;
    TApplication app(argc, argv);
    return RunQtTests<TestRunControl>(argc, argv);
}

#include "tst_runcontrol.moc"
