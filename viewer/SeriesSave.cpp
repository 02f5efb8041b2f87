#include "SeriesSave.h"

#include "readers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace viewer {

using quendal::Series;

namespace {

struct TextLine {
    std::string text;   // with its line break
    std::string id;     // of a decade line; empty for other lines
    long long year = 0; // of the line's first value
    int values = 0;
};

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\x1a'))
        --e;
    return s.substr(b, e - b);
}

// A decade line as the reader takes it: an id, a year ending in column 12, values.
bool decadeLine(const std::string& raw, TextLine& out) {
    std::string s = raw;
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\x1a'))
        s.pop_back();
    if (s.size() < 13)
        return false;
    int i = 11, digits = 0;
    while (i >= 0 && digits < 4 &&
           std::isdigit(static_cast<unsigned char>(s[static_cast<size_t>(i)]))) {
        --i;
        ++digits;
    }
    if (digits == 0)
        return false;
    out.year = std::stoll(s.substr(static_cast<size_t>(12 - digits), static_cast<size_t>(digits)));
    if (i >= 0 && s[static_cast<size_t>(i)] == '-') {
        out.year = -out.year;
        --i;
    }
    out.id = trimmed(s.substr(0, static_cast<size_t>(i + 1)));
    out.values = 0;
    const std::string rest = s.substr(12);
    bool inWord = false;
    for (char c : rest) {
        const bool space = std::isspace(static_cast<unsigned char>(c));
        out.values += !space && !inWord;
        inWord = !space;
    }
    return !out.id.empty() && out.values > 0;
}

struct Group {
    std::string fileId;
    std::string text; // its lines as in the file
    bool used = false;
};

// The file's lines before its first series, and its series' lines grouped as
// the reader groups them (an id's lines while the years follow on).
void splitFile(const std::string& text, std::string& header, std::vector<Group>& groups,
               std::string& lineBreak) {
    lineBreak = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    size_t p = 0;
    long long expected = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        e = e == std::string::npos ? text.size() : e + 1;
        TextLine line;
        line.text = text.substr(p, e - p);
        p = e;
        const bool data = decadeLine(line.text, line);
        if (!data) {
            if (groups.empty())
                header += line.text;
            else // blank lines kept with the series before them
                groups.back().text += line.text;
            continue;
        }
        if (groups.empty() || groups.back().fileId != line.id || line.year != expected)
            groups.push_back({line.id, {}, false});
        groups.back().text += line.text;
        expected = line.year + line.values;
    }
}

bool sameSeries(const Series& a, const Series& b) {
    if (a.firstYear != b.firstYear || a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (!(a.values[i] == b.values[i] || (std::isnan(a.values[i]) && std::isnan(b.values[i]))))
            return false;
    return true;
}

// The end marker a group's lines use: -9999 for thousandths, 999 for
// hundredths, 0 when it has none.
int markerOf(const std::string& lines) {
    size_t p = 0;
    int marker = 0;
    while (p < lines.size()) {
        size_t e = lines.find('\n', p);
        e = e == std::string::npos ? lines.size() : e;
        const std::string line = lines.substr(p, e - p);
        p = e + 1;
        if (line.size() <= 12)
            continue;
        char* end = nullptr;
        const char* c = line.c_str() + 12;
        while (*c) {
            const long v = std::strtol(c, &end, 10);
            if (end == c)
                break;
            if (v == -9999)
                return -9999;
            if (v == 999)
                marker = 999;
            c = end;
        }
    }
    return marker;
}

bool writeSeries(const Series& s, const std::string& fileId, int marker, const std::string& br,
                 std::string& out, std::string* error) {
    if (fileId.size() > 8) {
        *error = "series " + s.id + ": an id of more than eight characters does not fit the layout";
        return false;
    }
    // Four columns for the year of each line, the end marker's included.
    if (s.firstYear < -999 || s.lastYear() + 1 > 9999) {
        *error = "series " + s.id + ": its years do not fit the four columns of the layout";
        return false;
    }
    const double scale = marker == -9999 ? 0.001 : 0.01;
    auto floorDecade = [](int y) { return y >= 0 ? y - y % 10 : y - ((y % 10) + 10) % 10; };
    std::string line;
    auto startLine = [&](int year) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%-8s%4d", fileId.c_str(), year);
        line = buf;
    };
    auto addValue = [&](long long v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%6lld", v);
        line += buf;
    };
    int year = s.firstYear;
    startLine(year);
    for (size_t i = 0; i < s.values.size(); ++i, ++year) {
        if (year != s.firstYear && floorDecade(year) == year) {
            out += line + br;
            startLine(year);
        }
        const double v = s.values[i];
        long long code = -999; // missing ring
        if (!std::isnan(v)) {
            code = std::llround(v / scale);
            if (code == marker || code > 99999) {
                *error = "series " + s.id + ": the width of " + std::to_string(year) +
                         " cannot be written at the precision of the file";
                return false;
            }
        }
        addValue(code);
    }
    if (floorDecade(year) == year) { // the last decade is full: the marker opens a line
        out += line + br;
        startLine(year);
    }
    addValue(marker == -9999 ? -9999 : 999);
    out += line + br;
    return true;
}

std::string utc(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
        .toStdString();
}

std::string rText(double r) {
    if (std::isnan(r))
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", r);
    return buf;
}

} // namespace

std::string decadalText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error) {
    std::string header, br;
    std::vector<Group> groups;
    splitFile(originalText, header, groups, br);
    const quendal::SeriesSet& original = history.original();
    const int defaultMarker = original.format == quendal::FileFormat::Tucson001 ? -9999 : 999;
    std::string out = note + br + header;
    for (size_t k = 0; k < original.series.size(); ++k) {
        const Series& was = original.series[k];
        // The lines the reader read this series from: the first group not yet
        // taken whose lines alone read as the same series.
        Group* source = nullptr;
        for (Group& g : groups) {
            if (g.used || (g.fileId != was.id && was.id.rfind(g.fileId + "_", 0) != 0))
                continue;
            try {
                const quendal::SeriesSet alone = quendal::parseSeries(g.text, "", original.format);
                if (alone.series.size() == 1 && sameSeries(alone.series.front(), was)) {
                    source = &g;
                    break;
                }
            } catch (const std::exception&) {
            }
        }
        if (source)
            source->used = true;
        const Series& now = history.current().series[k];
        if (source && !history.changed(now.id)) {
            out += source->text;
            if (!source->text.empty() && source->text.back() != '\n')
                out += br;
            continue;
        }
        const int marker = source ? markerOf(source->text) : 0;
        if (!writeSeries(now, source ? source->fileId : now.id, marker ? marker : defaultMarker, br,
                         out, error))
            return {};
    }
    // Undated series accepted at a position: after the others.
    for (size_t k = original.series.size(); k < history.current().series.size(); ++k)
        if (!writeSeries(history.current().series[k], history.current().series[k].id, defaultMarker,
                         br, out, error))
            return {};
    return out;
}

std::string editLog(const EditHistory& history) {
    std::string out = "series\tedit\tyear\tr_before\tr_after\ttime\n";
    for (const DoneEdit& d : history.done()) {
        const bool shift = d.edit.kind == SeriesEdit::Kind::Shift;
        // (A series accepted gives its first year.)
        out += d.edit.series + '\t' + d.edit.describe() + (d.edit.proposed ? " (proposed)" : "") +
               '\t' + (shift ? std::string("-") : std::to_string(d.edit.year)) + '\t' +
               rText(d.rBefore) + '\t' + rText(d.rAfter) + '\t' + utc(d.time) + '\n';
    }
    return out;
}

namespace {

QString writeWhole(const QString& path, const std::string& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), out.errorString());
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !out.commit())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), out.errorString());
    return {};
}

} // namespace

SaveOutcome saveEditedSet(const QString& target, const QString& originalPath,
                          const EditHistory& history) {
    SaveOutcome r;
    const quendal::FileFormat format = history.original().format;
    if (format != quendal::FileFormat::Tucson01 && format != quendal::FileFormat::Tucson001) {
        r.error = QStringLiteral("The series were read as %1: saving edits back is built for "
                                 "decadal measurement files only so far.")
                      .arg(QString::fromLatin1(quendal::formatName(format)));
        return r;
    }
    std::string original;
    try {
        original = quendal::loadFile(QFile::encodeName(originalPath).toStdString());
    } catch (const std::exception& e) {
        r.error = QString::fromLocal8Bit(e.what());
        return r;
    }
    const std::string note =
        "# Edited in the crossdating view " + utc(QDateTime::currentSecsSinceEpoch()) + ": " +
        std::to_string(history.done().size()) + " edit" + (history.done().size() == 1 ? "" : "s") +
        " of " + QFileInfo(originalPath).fileName().toStdString() + ", listed in " +
        QFileInfo(target).fileName().toStdString() + ".log";
    std::string why;
    const std::string text = decadalText(original, history, note, &why);
    if (text.empty()) {
        r.error = QString::fromStdString(why);
        return r;
    }
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()) {
        if (!targetInfo.isFile()) {
            r.error = QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(target));
            return r;
        }
        QString backup = target + QStringLiteral(".bak");
        for (int n = 1; QFileInfo::exists(backup); ++n)
            backup = target + QStringLiteral(".bak.%1").arg(n);
        if (!QFile::copy(target, backup)) {
            r.error = QStringLiteral("No backup of %1 could be made, so it was not replaced.")
                          .arg(QDir::toNativeSeparators(target));
            return r;
        }
        r.backup = backup;
    }
    r.error = writeWhole(target, text);
    if (!r.error.isEmpty())
        return r;
    r.log = target + QStringLiteral(".log");
    r.error = writeWhole(r.log, editLog(history));
    return r;
}

} // namespace viewer
