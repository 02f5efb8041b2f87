// Default starts through the window, offscreen, on copies of data-bank files with
// long names in a deep folder: counts the runs that end by themselves and the
// runs that stall on a question nobody answers. Run:
//   tools/bank-split held-out > held-out.txt
//   build/bin/bench_starts held-out.txt [starts=100] [folder length=180]
#include "F_QuendalRemote.h"
#include "Messages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// A run is stalled when the screen ends in a question ("=>") and nothing has
// come for this long: quendal waits in its read then, and only an answer moves it.
constexpr int QuietMs = 5000;

// Appends components of at most 120 characters until the path reaches length, then creates the
// whole chain. For example, with a 20-character root and length 180, the first part is cut to 120,
// giving about 141 characters. The second part is cut to 180 - 141 + 1 = 40, ending near 182.
QString DeepFolder(const QString& root, int length) {
    QString path = root;
    for (int part = 1; path.size() < length; ++part) {
        QString name = QStringLiteral("Jahrringbreiten Sammlung %1 ").arg(part);
        while (name.size() < 120)
            name += QStringLiteral("Nordhang ");
        name.truncate(std::min<qsizetype>(120, length - path.size() + 1));
        path += QLatin1Char('/') + name.trimmed();
    }
    QDir().mkpath(path);
    return path;
}

// A name of 20 to 40 characters ending in the data-bank file's own name.
QString LongName(const QString& bankName, int index) {
    static const QString words = QStringLiteral("Kiefer Nordhang Probe gemessen datiert ");
    // length cycles through 20 to 40: index 0 gives 20, 1 gives 27, 2 gives 34 and 3 gives 20
    // again. The words are doubled so that a prefix of up to 40 characters always fits. A bank
    // name already at or over length gets no prefix.
    const int length = 20 + (index * 7) % 21;
    QString name = bankName;
    const QString prefix = words.repeated(2).left(std::max<qsizetype>(0, length - name.size()));
    return prefix + name;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_starts LIST [starts] [folder length]\n");
        return 2;
    }
    const QString listPath = QString::fromLocal8Bit(argv[1]);
    const int starts = argc > 2 ? std::atoi(argv[2]) : 100;
    const int folderLength = argc > 3 ? std::atoi(argv[3]) : 180;
    QApplication app(argc, argv);
    SetMessageSink(
        [](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });

    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(listPath));
        return 2;
    }
    // Relative lines in the list are resolved against the list file's own folder, and empty lines
    // are skipped.
    const QString bank = QFileInfo(listPath).absolutePath();
    QStringList sources;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            sources << (QFileInfo(line).isAbsolute() ? line : bank + '/' + line);
    }

    QTemporaryDir root;
    const QString folder = DeepFolder(root.path(), folderLength);
    std::printf("folder of %lld characters\n", static_cast<long long>(folder.size()));

    TF_Quendal w;
    w.show();
    w.CB_OpenOutFile->setChecked(false);
    // The report path lies in the deep folder as well.
    w.E_Outfile->setText(folder + "/KIRVOqnd.out");

    bool done = false;
    // The window's own handlers are kept and called first, so the window behaves as in normal use.
    // The wrappers only add the done flag and the quiet-timer restart.
    const auto onDone = w.Console.OnDone;
    w.Console.OnDone = [&](TConsoleApp* sender, std::uint32_t code) {
        onDone(sender, code);
        done = true;
    };
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(QuietMs);
    const auto onOutput = w.Console.OnOutput;
    w.Console.OnOutput = [&](TConsoleApp* sender, const std::string& output) {
        onOutput(sender, output);
        // Every piece of output restarts the timer, so it expires only after QuietMs with no
        // output.
        quiet.start();
    };

    int ended = 0, reports = 0, stalled = 0;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < starts; ++i) {
        // Files are taken in pairs cycling through the list: start i uses entries 2i and 2i+1
        // modulo the list's size. For example, with 5 files, start 2 uses entries 4 and 0.
        const QString dated = sources[(2 * i) % sources.size()];
        const QString undated = sources[(2 * i + 1) % sources.size()];
        const QString datedCopy = folder + '/' + LongName(QFileInfo(dated).fileName(), 2 * i);
        const QString undatedCopy =
            folder + '/' + LongName(QFileInfo(undated).fileName(), 2 * i + 1);
        // Old copies are removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(datedCopy);
        QFile::remove(undatedCopy);
        QFile::copy(dated, datedCopy);
        QFile::copy(undated, undatedCopy);
        w.E_CrossdatedSeries->setText(datedCopy);
        w.E_UndatedSeries->setText(undatedCopy);

        done = false;
        bool stall = false;
        w.B_GoClick(nullptr);
        // The timer is started after the click, so a run that prints nothing is still checked
        // after QuietMs.
        quiet.start();
        while (!done && !stall) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Once the quiet timer has expired, the run counts as stalled only if the screen ends
            // in "=>". Otherwise the timer is restarted.
            if (!done && !quiet.isActive()) {
                if (w.ScreenText().trimmed().endsWith(QStringLiteral("=>")))
                    stall = true;
                else
                    quiet.start(); // a long analysis: wait on
            }
        }
        // The status bar is read after the run. A run that wrote its report leaves text ending in
        // " created".
        const QString status = w.SBar->text();
        if (stall) {
            ++stalled;
            const QString screen = w.ScreenText().trimmed();
            std::printf("start %d STALLED (%s, %s): ...%s\n", i + 1,
                        qPrintable(QFileInfo(datedCopy).fileName()),
                        qPrintable(QFileInfo(undatedCopy).fileName()),
                        qPrintable(screen.right(120).replace('\n', " | ")));
            // The stalled child is terminated, and the loop waits for OnDone so the next start
            // finds the console idle.
            w.Console.Terminate(0);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            ++ended;
            if (status.endsWith(QStringLiteral(" created")))
                ++reports;
            else
                std::printf("start %d ended without a report: %s\n  screen: ...%s\n", i + 1,
                            qPrintable(status),
                            qPrintable(w.ScreenText().trimmed().right(300).replace('\n', " | ")));
        }
        std::fflush(stdout);
    }
    std::printf("%d starts in %.0f s: %d ended by themselves (%d with a report), %d stalled\n",
                starts, total.elapsed() / 1000.0, ended, reports, stalled);
    // The exit status is 1 if any start stalled.
    return stalled == 0 ? 0 : 1;
}
