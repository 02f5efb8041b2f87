// A real run of the built quendal for the viewer's tests: co021 without one of
// its series as the dated file, and that series with its years moved back by
// 1000 as the undated file. Test helper; one thread.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

namespace viewer_test {

inline constexpr const char* kUndatedId = "646118";

// Writes the two series files into `dir` and runs quendal there; the report's
// path, or empty with `error` set.
inline QString runQuendalOnCo021(const QString& dir, QString* error) {
    QFile source(QStringLiteral(QUENDAL_DATA_DIR "/co021.rwl"));
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return {};
    }
    QFile dated(dir + QStringLiteral("/dated.rwl")), undated(dir + QStringLiteral("/undated.rwl"));
    if (!dated.open(QIODevice::WriteOnly) || !undated.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the series files");
        return {};
    }
    while (!source.atEnd()) {
        const QByteArray line = source.readLine();
        if (!line.startsWith(kUndatedId)) {
            dated.write(line);
            continue;
        }
        // Same series, years 1000 lower: the decade lines stay decade lines.
        const int year = line.mid(6, 6).trimmed().toInt();
        undated.write("UND118" + QByteArray::number(year - 1000).rightJustified(6, ' ') +
                      line.mid(12));
    }
    dated.close();
    undated.close();
    QProcess quendal;
    quendal.setWorkingDirectory(dir);
    quendal.start(QStringLiteral(QUENDAL_PROGRAM), {});
    quendal.write("\nCOFOR\nco021 for the viewer\ndated.rwl\nY\nundated.rwl\nY\nrun.out\n\n");
    quendal.closeWriteChannel();
    if (!quendal.waitForFinished(60000) || quendal.exitCode() != 0) {
        *error = QStringLiteral("quendal did not finish: ") +
                 QString::fromLocal8Bit(quendal.readAll().right(2000));
        return {};
    }
    return dir + QStringLiteral("/run.out");
}

} // namespace viewer_test
