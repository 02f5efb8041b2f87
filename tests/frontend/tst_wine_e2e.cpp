// A whole run of the Windows build of quendal, driven from the Linux window
// through wine: press "Start Quendal" with quendal.exe as the program, touch
// nothing else, and read the report. Skipped where wine or quendal.exe (from
// the cross build, tools/test-win32) is missing.
#include "F_QuendalRemote.h"
#include "QtTestMain.h"
#include "WindowTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// The first run sets up the wine prefix, which takes a while.
constexpr int RunTimeoutMs = 240000;

QString WindowsQuendal() {
    const QString configured = qEnvironmentVariable("QR_WIN32_QUENDAL");
    return configured.isEmpty() ? QStringLiteral(QR_WIN32_QUENDAL) : configured;
}

bool WineInstalled() {
    return !QStandardPaths::findExecutable("wine64").isEmpty() ||
           !QStandardPaths::findExecutable("wine").isEmpty();
}

struct TWineRun {
    TTemporarySettings Settings;
    QTemporaryDir Home;
    TMessageCatcher Messages;
    TFakeServices* Services = nullptr;
    std::unique_ptr<TF_Quendal> Window;

    TWineRun() {
        // The report goes to the home folder by default; wine keeps its prefix
        // in the build folder instead of the user's.
        qputenv("HOME", Home.path().toLocal8Bit());
        qputenv("WINEPREFIX", QR_WINE_PREFIX);
        Window = std::make_unique<TF_Quendal>();
        auto services = std::make_unique<TFakeServices>();
        Services = services.get();
        Window->SetServices(std::move(services));
        Window->show();
    }
    ~TWineRun() {
        if (Window && Window->Console.Running()) {
            Window->Console.Terminate(0);
            QTRY_VERIFY_WITH_TIMEOUT(!Window->Console.Running(), RunTimeoutMs);
        }
    }
};

} // namespace

class TestWineEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void windowsQuendalAnsweredToItsEnd();
};

void TestWineEndToEnd::windowsQuendalAnsweredToItsEnd() {
    const QString program = WindowsQuendal();
    if (!QFileInfo(program).isFile())
        QSKIP(qPrintable("no Windows build of quendal at " + program));
    if (!WineInstalled())
        QSKIP("wine is not installed");

    TWineRun run;
    TF_Quendal& w = *run.Window;
    w.E_QuendalPath->setText(program);
    const QString report = w.E_Outfile->text();
    QVERIFY2(report.endsWith("/KIRVOqnd.out"), qPrintable(report));

    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    QVERIFY2(w.Console.Running(), qPrintable(w.SBar->text()));
    QTRY_VERIFY_WITH_TIMEOUT(w.B_Go->isEnabled() && !w.Console.Running(), RunTimeoutMs);

    QCOMPARE(w.SBar->text(), "Outfile " + report + " created");
    QVERIFY(run.Messages.Messages.isEmpty());
    const QString screen = w.ScreenText();
    // Every prompt was answered: the last one asks for the listing order.
    QVERIFY2(screen.contains("Name of NEW file to create =>" + report), qPrintable(screen));
    QVERIFY2(screen.contains("(R) highest correlation or (D) adjustment"), qPrintable(screen));

    // The report that the Windows program wrote is on the screen behind the run.
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(!text.isEmpty());
    const QString firstLine = QString::fromLocal8Bit(text.trimmed().split('\n').front()).trimmed();
    QVERIFY(screen.lastIndexOf(firstLine) > screen.lastIndexOf("=>"));
    QCOMPARE(run.Services->Opened.size(), 1);
    QCOMPARE(run.Services->Opened.front().toLocalFile(), report);
}

QR_TEST_MAIN(TestWineEndToEnd)
#include "tst_wine_e2e.moc"
