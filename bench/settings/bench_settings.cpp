// How long the window's settings take to load at the start and to save at the close when the
// settings file also holds a large key of another program, and how often the file is parsed
// and written for each, and the peak memory so far. The file lives in a temporary folder,
// never the user's. Last, the worst files: the largest that is read (1 MB) filled with the
// shortest values, and a million values (over the bound: set aside, not read).
// Usage: bench_settings [values ...]   (default 1000 20000)
#include "Application.h"
#include "F_QuendalRemote.h"
#include "Registry_posix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

// The shortest value lines ("a1"="") when `tiny`, else paths as the window stores them.
bool WriteSettings(int values, bool tiny = false) {
    const QString path = QString::fromLocal8Bit(RegistryFilePath());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                      "\"Title\"=\"bench\"\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n";
    // Written in blocks, so that the bench's own text does not count in its peak memory.
    for (int i = 0; i < values; ++i) {
        text += tiny ? "\"" + QByteArray::number(i, 36) + "\"=\"\"\r\n"
                     : "\"Value" + QByteArray::number(i) + "\"=\"C:\\\\data\\\\series" +
                           QByteArray::number(i * 7) + ".rwl\"\r\n";
        if (text.size() > (1 << 16)) {
            if (file.write(text) != text.size())
                return false;
            text.clear();
        }
    }
    return file.write(text) == text.size();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {1000, 20000};

    struct TRow {
        int values;
        bool tiny;
    };
    std::vector<TRow> rows;
    for (const int values : counts)
        rows.push_back({values, false});
    if (argc == 1) {
        rows.push_back({94000, true});    // just under 1 MB of the shortest values
        rows.push_back({1000000, false}); // 43 MB: over the bound, set aside
    }
    std::printf("%8s %10s %8s %10s %8s %10s %12s\n", "values", "file KB", "load ms", "parses",
                "save ms", "rewrites", "peak RSS MB");
    for (const auto [values, tiny] : rows) {
        if (values < 0 || !WriteSettings(values, tiny)) {
            std::fprintf(stderr, "bench_settings: cannot write the settings file\n");
            return 1;
        }
        const double kb = QFileInfo(QString::fromLocal8Bit(RegistryFilePath())).size() / 1024.0;
        TF_Quendal window;
        const auto parses = RegistryFileParses();
        QElapsedTimer timer;
        timer.start();
        window.LoadSettings();
        const double loadMs = timer.nsecsElapsed() / 1e6;
        const auto loadParses = RegistryFileParses() - parses;
        window.E_Title->setText(QStringLiteral("changed"));
        const auto saves = RegistryFileSaves();
        timer.restart();
        window.SaveSettings();
        const double saveMs = timer.nsecsElapsed() / 1e6;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%8d %10.0f %8.1f %10llu %8.1f %10llu %12.0f\n", values, kb, loadMs,
                    static_cast<unsigned long long>(loadParses), saveMs,
                    static_cast<unsigned long long>(RegistryFileSaves() - saves),
                    usage.ru_maxrss / 1024.0);
        std::fflush(stdout);
    }
    return 0;
}
