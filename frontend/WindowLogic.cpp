/*
 * Converts and checks the window's names and text: QString wrappers over byte-level path rules,
 * line-break normalising for the screen, file identity checks before a run, and window geometry.
 * The file checks resolve relative names against the working folder, or the current one when it is
 * empty, and compare files through std::filesystem.
 */
#include "WindowLogic.h"
#include "Paths.h"
#include "outputs.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

QString FolderPart(const QString& path) {
    // The separators are ASCII, so the rule can work on the UTF-8 bytes.
    return QString::fromStdString(::FolderPart(path.toStdString()));
}

QString JobOutfile(const QString& outfile, const QString& jobName) {
    return FolderPart(outfile) + jobName + QStringLiteral("qnd.out");
}

QString NormaliseLineBreaks(QStringView piece) {
    if (!piece.contains(QLatin1Char('\r')))
        return piece.toString();
    // Output is never longer than input, since CR LF becomes one character: "a\r\nb\rc" of 6
    // characters gives "a\nb\nc" of 5, and truncate drops the unused tail.
    QString result(piece.size(), Qt::Uninitialized);
    QChar* out = result.data();
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = piece[i];
        if (c == QLatin1Char('\r')) {
            *out++ = QLatin1Char('\n');
            if (i + 1 < n && piece[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            *out++ = c;
        }
    }
    result.truncate(out - result.constData());
    return result;
}

QString OutfileClash(const QString& outfile, const QString& workDir,
                     const QList<TRunInput>& inputs) {
    if (outfile.isEmpty())
        return {};
    const auto path = [](const QString& name) {
        // encodeName gives the bytes the file system uses for the name, so non-ASCII names reach
        // std::filesystem as Qt would open them.
        return std::filesystem::path(QFile::encodeName(name).toStdString());
    };
    const std::filesystem::path report = path(outfile);
    const QDir base(workDir.isEmpty() ? QDir::currentPath() : workDir);
    for (const TRunInput& input : inputs) {
        if (input.Name.isEmpty())
            continue;
        std::error_code error;
        // Missing files and names that cannot be looked at are no clash: the run
        // then fails on its own for want of the input.
        if (std::filesystem::equivalent(report, path(base.absoluteFilePath(input.Name)), error))
            return input.Role;
    }
    return {};
}

void RemoveEarlierReport(const QString& outfile, const QString& workDir,
                         const QList<TRunInput>& inputs) {
    if (outfile.isEmpty())
        return;
    // A missing report makes QFile::remove return false, which is ignored.
    QFile::remove(outfile);
    const QDir base(workDir.isEmpty() ? QDir::currentPath() : workDir);
    std::vector<std::string> read;
    for (const TRunInput& input : inputs)
        if (!input.Name.isEmpty())
            read.push_back(QFile::encodeName(base.absoluteFilePath(input.Name)).toStdString());
    const std::string results = quendal::resultsFileName(QFile::encodeName(outfile).toStdString());
    // The results file beside the report is removed only when the keep rule, given the absolute
    // names of the files a run reads, lets it go; a failed removal is ignored.
    if (!quendal::mustKeep(results, quendal::SideFile::Results, read)) {
        std::error_code ignored;
        std::filesystem::remove(results, ignored);
    }
}

int PointsToPixels(int points) {
    // 12 points give 16 pixels; 10 points give 13.33, rounded to 13.
    return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QString MakerAddress() {
    return QStringLiteral("https://www.kirvo.example/");
}

QString BannerText() {
    return QStringLiteral("  OMBRIX v1.01\n"
                          "  The desktop front end for Quendal, the tree-ring crossdating program\n"
                          "\n"
                          "  Copyright (c) KIRVO. All rights reserved.\n"
                          "  This program is provided as is, without warranty of any kind.\n"
                          "\n"
                          "  Contact:  KIRVO\n"
                          "  Web:      ") +
           MakerAddress() +
           QStringLiteral("\n"
                          "  E-mail:   info@kirvo.example\n"
                          "\n"
                          "  Press \"Start Quendal\" to run Quendal with the settings below,\n"
                          "  or type a command into the input line to use the command shell.\n");
}

QPoint PlaceInside(const QRect& frame, const QRect& area) {
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        if (length >= areaLength)
            return areaStart;
        // Clamping keeps the start between the area's start and the last position where the far
        // edge still fits: area x 0 width 1920 and frame x 1800 width 300 give 1620.
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {along(frame.x(), frame.width(), area.x(), area.width()),
            along(frame.y(), frame.height(), area.y(), area.height())};
}
