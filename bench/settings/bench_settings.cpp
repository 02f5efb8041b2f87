// How long the window's settings take to load at the start and to save at the close when the
// settings file also holds a large key of another program, and how often the file is parsed
// and written for each. The file lives in a temporary folder, never the user's.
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
#include <vector>

namespace {

bool WriteSettings(int values) {
    const QString path = QString::fromLocal8Bit(RegistryFilePath());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                      "\"Title\"=\"bench\"\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n";
    for (int i = 0; i < values; ++i)
        text += "\"Value" + QByteArray::number(i) + "\"=\"C:\\\\data\\\\series" +
                QByteArray::number(i * 7) + ".rwl\"\r\n";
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

    std::printf("%8s %10s %8s %10s %8s %10s\n", "values", "file KB", "load ms", "parses", "save ms",
                "rewrites");
    for (const int values : counts) {
        if (values < 0 || !WriteSettings(values)) {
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
        std::printf("%8d %10.0f %8.1f %10llu %8.1f %10llu\n", values, kb, loadMs,
                    static_cast<unsigned long long>(loadParses), saveMs,
                    static_cast<unsigned long long>(RegistryFileSaves() - saves));
        std::fflush(stdout);
    }
    return 0;
}
