// Whole runs of the bundled quendal in deep folders with long file names: the
// questions that name the files are longer than one read of the child's output,
// and a data-bank file prints repair lines before the next question. Each run
// must end by itself with its report.
#include "F_QuendalRemote.h"
#include "Paths.h"
#include "QtTestMain.h"
#include "WindowTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

constexpr int RunTimeoutMs = 60000;

// A folder under `root` whose path is at least `length` characters long, made of
// folders of at most 200 characters (a file name's limit is 255).
QString DeepFolder(const QString& root, int length) {
    QString path = root;
    for (int part = 1; path.size() < length; ++part) {
        QString name = QStringLiteral("Jahrringe Kiefer Nordhang Probe %1 ").arg(part);
        while (name.size() < 200)
            name += QStringLiteral("gemessen ");
        name.truncate(std::min<qsizetype>(200, length - path.size() + 1));
        path += QLatin1Char('/') + name.trimmed();
    }
    if (!QDir().mkpath(path))
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

void Copy(const QString& from, const QString& to) {
    if (!QFile::copy(from, to))
        qFatal("cannot copy %s to %s", qPrintable(from), qPrintable(to));
}

} // namespace

class TestDeepFolderRun : public QObject {
    Q_OBJECT
private slots:
    void runEndsByItself_data();
    void runEndsByItself();
};

void TestDeepFolderRun::runEndsByItself_data() {
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<QString>("datedName");
    QTest::addColumn<QString>("undatedName");
    QTest::newRow("180-character folder, data-bank file with repair lines")
        << 180 << "Nordhang Kiefern gemessen 2024 japa014x.rwl"
        << "undatiert Probe 17 test.rwl";
    QTest::newRow("1000-character folder: the confirmation is longer than a read")
        << 1000 << "Nordhang Kiefern datiert test2.rwl"
        << "Nordhang Kiefern undatiert Probe aus dem Dachstuhl test.rwl";
    QTest::newRow("1000-character folder, repair lines")
        << 1000 << "Nordhang Kiefern gemessen 2024 japa014x.rwl"
        << "undatiert Probe 17 test.rwl";
}

void TestDeepFolderRun::runEndsByItself() {
    QFETCH(int, folderLength);
    QFETCH(QString, datedName);
    QFETCH(QString, undatedName);

    TTemporarySettings settings;
    QTemporaryDir root;
    const QString folder = DeepFolder(root.path(), folderLength);
    QVERIFY(folder.size() >= folderLength);
    const QString samples = QString::fromLocal8Bit(BundledDataDir()) + "samples/";
    auto source = [&](const QString& name) {
        return name.endsWith("japa014x.rwl") ? QStringLiteral(DATABANK_HARD_DIR "/japa014x.rwl")
                                             : samples + name.section(' ', -1);
    };
    const QString dated = folder + '/' + datedName;
    const QString undated = folder + '/' + undatedName;
    Copy(source(datedName), dated);
    Copy(source(undatedName), undated);

    TMessageCatcher messages;
    TF_Quendal w;
    w.SetServices(std::make_unique<TFakeServices>());
    w.show();
    w.E_CrossdatedSeries->setText(dated);
    w.E_UndatedSeries->setText(undated);
    const QString report = folder + "/KIRVOqnd.out";
    w.E_Outfile->setText(report);

    QTest::mouseClick(w.B_Go, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.B_Go->isEnabled() && !w.Console.Running(), RunTimeoutMs);
    QCOMPARE(w.SBar->text(), "Outfile " + report + " created");
    QVERIFY(messages.Messages.isEmpty());
    const QString screen = w.ScreenText();
    QVERIFY(screen.contains("File " + dated + "\n  Format is measurements"));
    if (datedName.endsWith("japa014x.rwl"))
        QVERIFY(screen.contains("  Repaired: " + dated));
}

QR_TEST_MAIN(TestDeepFolderRun)
#include "tst_deep_folder_run.moc"
