// A real run of the built quendal for the viewer's tests: a file of the data
// bank without one of its series as the dated file, and that series with its
// years lowered by whole centuries (decade lines stay decade lines) as the
// undated file. Test helper; one thread.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace viewer_test {

struct RunFiles {
    const char* name;    // of the file in tests/data/rwl, without .rwl
    const char* undated; // id of the series taken out
    int lowered;         // years taken off its dates
};
inline constexpr RunFiles kCo021{"co021", "646118", 1000};
inline constexpr RunFiles kCa533{"ca533", "CAM082", 900};

// Writes the two series files into `dir` and runs quendal there; the report's
// path, or empty with `error` set.
inline QString runQuendal(const RunFiles& files, const QString& dir, QString* error) {
    QFile source(QStringLiteral(QUENDAL_DATA_DIR "/%1.rwl").arg(QLatin1String(files.name)));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return {};
    }
    QFile dated(dir + QStringLiteral("/dated.rwl")), undated(dir + QStringLiteral("/undated.rwl"));
    if (!dated.open(QIODevice::WriteOnly) || !undated.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the series files");
        return {};
    }
    const QByteArray id = QByteArray(files.undated) + ' ';
    while (!source.atEnd()) {
        const QByteArray line = source.readLine();
        if (!line.startsWith(id)) {
            dated.write(line);
            continue;
        }
        const int year = line.mid(6, 6).trimmed().toInt();
        undated.write("UNDATD" + QByteArray::number(year - files.lowered).rightJustified(6, ' ') +
                      line.mid(12));
    }
    dated.close();
    undated.close();
    QProcess quendal;
    quendal.setWorkingDirectory(dir);
    quendal.start(QStringLiteral(QUENDAL_PROGRAM), {});
    quendal.write("\nVIEW\nfor the viewer\ndated.rwl\nY\nundated.rwl\nY\nrun.out\n\n");
    quendal.closeWriteChannel();
    if (!quendal.waitForFinished(60000) || quendal.exitCode() != 0) {
        *error = QStringLiteral("quendal did not finish: ") +
                 QString::fromLocal8Bit(quendal.readAll().right(2000));
        return {};
    }
    return dir + QStringLiteral("/run.out");
}

} // namespace viewer_test
