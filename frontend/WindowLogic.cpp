#include "WindowLogic.h"

#include <cmath>

QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString JobOutfile(const QString& outfile, const QString& jobName) {
    return FolderPart(outfile) + jobName + QStringLiteral("qnd.out");
}

QString NormaliseLineBreaks(QStringView piece) {
    if (!piece.contains(QLatin1Char('\r')))
        return piece.toString();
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

QStringList ReportLines(QStringView text) {
    QStringList lines = NormaliseLineBreaks(text).split(QLatin1Char('\n'));
    // The break that ends the last line starts no line of its own.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

int PointsToPixels(int points) {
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

namespace {

// ":0", ":0.1", "unix:0" name the local server's socket; others are remote and
// cannot be checked without connecting.
std::optional<std::string> LocalX11Socket(const std::string& display) {
    std::string rest;
    if (display.rfind(':', 0) == 0)
        rest = display.substr(1);
    else if (display.rfind("unix:", 0) == 0)
        rest = display.substr(5);
    else
        return std::nullopt;
    const std::string number = rest.substr(0, rest.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return "/tmp/.X11-unix/X" + number;
}

} // namespace

std::optional<std::string>
MissingDisplayReason(const std::function<std::optional<std::string>(const char*)>& env,
                     const std::function<bool(const std::string&)>& exists) {
    const auto value = [&env](const char* name) { return env(name).value_or(std::string()); };
    const std::string platform = value("QT_QPA_PLATFORM");
    const std::string x11 = value("DISPLAY");
    const std::string wayland = value("WAYLAND_DISPLAY");
    const auto startsWith = [&platform](const char* prefix) {
        return platform.rfind(prefix, 0) == 0;
    };
    const auto x11Reason = [&]() -> std::optional<std::string> {
        if (x11.empty())
            return std::string("no display found (DISPLAY is not set)");
        const auto socket = LocalX11Socket(x11);
        if (socket && !exists(*socket))
            return "no display found (no X server is listening on DISPLAY " + x11 + ")";
        return std::nullopt;
    };
    if (startsWith("xcb"))
        return x11Reason();
    if (startsWith("wayland")) {
        if (wayland.empty())
            return std::string("no display found (WAYLAND_DISPLAY is not set)");
        return std::nullopt;
    }
    if (!platform.empty())
        return std::nullopt; // offscreen, vnc and the like need no display
    if (!wayland.empty())
        return std::nullopt;
    return x11Reason();
}
