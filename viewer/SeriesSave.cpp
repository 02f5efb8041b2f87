#include "SeriesSave.h"

#include "reader_text.h"
#include "readers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool heldAt(double v, double step, long long& code);
std::string precisionError(const Series& s, int year, double v, double step);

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
            if (!heldAt(v, scale, code)) {
                *error = precisionError(s, year, v, scale);
                return false;
            }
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

// The file's lines, each with its own line end (LF, CR LF, CR CR LF or a
// lone CR, as the readers split them), so that they can be copied as read.
std::vector<std::string> rawLines(const std::string& text) {
    std::vector<std::string> out;
    size_t b = 0, p = 0;
    while (p < text.size()) {
        if (text[p] == '\n') {
            out.push_back(text.substr(b, p + 1 - b));
            b = ++p;
        } else if (text[p] == '\r') {
            size_t e = p + 1;
            if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n')
                e += 2;
            else if (e < text.size() && text[e] == '\n')
                ++e;
            out.push_back(text.substr(b, e - b));
            b = p = e;
        } else {
            ++p;
        }
    }
    if (b < text.size())
        out.push_back(text.substr(b));
    return out;
}

// A line without its line end (and without a byte order mark on the first).
std::string bare(const std::string& line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    if (s.starts_with("\xEF\xBB\xBF"))
        s.erase(0, 3);
    return s;
}

std::string lineBreakOf(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
        if (l.ends_with("\r\r\n"))
            return "\r\r\n";
        if (l.ends_with("\r\n"))
            return "\r\n";
        if (l.ends_with("\n"))
            return "\n";
        if (l.ends_with("\r"))
            return "\r";
    }
    return "\n";
}

// Whether `v` is held exactly by a whole number of `step`s; the number.
bool heldAt(double v, double step, long long& code) {
    const double q = v / step;
    if (!(std::fabs(q) < 9e15))
        return false;
    code = std::llround(q);
    return std::fabs(static_cast<double>(code) * step - v) <= 1e-6 * std::max(1.0, std::fabs(v));
}

std::string widthText(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6g mm", v);
    return buf;
}

std::string precisionError(const Series& s, int year, double v, double step) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g mm", step);
    return "series " + s.id + ": the width of " + std::to_string(year) + " (" + widthText(v) +
           ") cannot be held at the precision of the file (" + buf + ")";
}

// ---- compact layout: a header line per series, values in fixed fields ----------

struct CompactHead {
    std::string idAndTitle; // as written between =I and the exponent
    long long exponent = 0;
    std::string format; // between the parentheses, as written
    long long perLine = 0, width = 0, decimals = 0;
    bool points = false; // the file's values are written with a decimal point
    double step() const {
        const double scale = std::pow(10.0, static_cast<double>(exponent));
        return points ? scale * std::pow(10.0, -static_cast<double>(decimals)) : scale;
    }
};

bool parseCompactHead(const std::string& raw, CompactHead& h) {
    using namespace quendal::reader_detail;
    const std::string head = trim(bare(raw));
    if (!isCompactHeader(head))
        return false;
    const size_t iPos = head.find("=I"), open = head.rfind('(');
    if (open == std::string::npos || open < iPos)
        return false;
    size_t expStart = open;
    while (expStart > iPos + 2 && !std::isspace(static_cast<unsigned char>(head[expStart - 1])))
        --expStart;
    if (!parseInt(head.substr(expStart, open - expStart), h.exponent))
        return false;
    h.idAndTitle = trim(head.substr(iPos + 2, expStart - iPos - 2));
    const size_t close = head.find(')', open);
    if (close == std::string::npos)
        return false;
    h.format = head.substr(open + 1, close - open - 1);
    const size_t f = h.format.find_first_of("FfIi"), dot = h.format.find('.');
    if (f == std::string::npos || !parseInt(h.format.substr(0, f), h.perLine) ||
        !parseInt(
            h.format.substr(f + 1, dot == std::string::npos ? std::string::npos : dot - f - 1),
            h.width) ||
        h.perLine <= 0 || h.width <= 0)
        return false;
    h.decimals = 0;
    if (dot != std::string::npos && !parseInt(h.format.substr(dot + 1), h.decimals))
        h.decimals = 0;
    return true;
}

struct CompactBlock {
    CompactHead head;
    std::string text; // the header and value lines as in the file
};

// The series of a compact file as the reader takes them: a header, then its
// lines until the next header.
std::vector<CompactBlock> compactBlocks(const std::vector<std::string>& lines) {
    std::vector<CompactBlock> blocks;
    for (const std::string& l : lines) {
        CompactHead h;
        if (parseCompactHead(l, h)) {
            blocks.push_back({h, l});
            continue;
        }
        if (blocks.empty())
            continue; // blank lines before the first series
        blocks.back().text += l;
        if (bare(l).find('.') != std::string::npos)
            blocks.back().head.points = true;
    }
    return blocks;
}

// `note`: words added to the title of each series written anew.
bool writeCompact(const Series& s, CompactHead h, const std::string& note, const std::string& br,
                  std::string& out, std::string* error) {
    if (h.idAndTitle.empty() || h.idAndTitle.find_first_of(" \t~()=") != std::string::npos) {
        // Only a series joined here has no header of its own: its id is its title.
        if (s.id.empty() || s.id.find_first_of(" \t~()=") != std::string::npos) {
            *error = "series " + s.id + ": its id cannot be written in a compact header";
            return false;
        }
    }
    if (s.firstYear < -9999 || s.lastYear() > 9999) {
        *error = "series " + s.id + ": its years do not fit the layout";
        return false;
    }
    const double step = h.step();
    const int decimals = h.points ? static_cast<int>(h.decimals) : 0;
    const double unitScale = std::pow(10.0, static_cast<double>(h.exponent));
    char buf[160];
    std::snprintf(buf, sizeof buf, "%9d=N %8d=I ", s.length(), s.firstYear);
    out += buf + h.idAndTitle + (note.empty() ? "" : " " + note) + "  " +
           std::to_string(h.exponent) + "(" + h.format + ")~" + br;
    std::string line;
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        if (std::isnan(v)) {
            std::snprintf(buf, sizeof buf, "%*d", static_cast<int>(h.width), -9999);
        } else {
            long long code;
            if (!heldAt(v, step, code)) {
                *error = precisionError(s, s.firstYear + i, v, step);
                return false;
            }
            // The field holds the value divided by ten to the exponent.
            std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(h.width), decimals,
                          static_cast<double>(code) * step / unitScale);
        }
        if (std::strlen(buf) > static_cast<size_t>(h.width) || std::strtod(buf, nullptr) == -9999) {
            *error = "series " + s.id + ": the width of " + std::to_string(s.firstYear + i) + " (" +
                     widthText(v) + ") does not fit the " + std::to_string(h.width) +
                     " columns of the file's values";
            return false;
        }
        line += buf;
        if ((i + 1) % h.perLine == 0 || i + 1 == s.length()) {
            out += line + br;
            line.clear();
        }
    }
    return true;
}

// ---- Heidelberg layout: a HEADER: block of keys and a DATA: block per series ----

struct HeidelbergBlock {
    std::vector<std::string> keyLines;  // between HEADER: and DATA:, as read
    std::string headerLine, dataLine;   // as read
    std::string layout;                 // upper case
    std::string dataText, trailingText; // the values' lines; blank lines after them
    double unit = 0.01;
    std::string text; // the whole block as in the file
};

std::string keyOf(const std::string& line) {
    using namespace quendal::reader_detail;
    const std::string t = trim(bare(line));
    const size_t eq = t.find('=');
    return eq == std::string::npos ? std::string() : upperAscii(trim(t.substr(0, eq)));
}

// The unit of a block's values as the reader takes its Unit= key.
double heidelbergUnit(const std::string& value) {
    using namespace quendal::reader_detail;
    std::string u;
    for (char c : upperAscii(value))
        if (!std::isspace(static_cast<unsigned char>(c)))
            u += c;
    if (u == "MM")
        return 1;
    if (u.starts_with("1/") && u.ends_with("MM")) {
        long long d;
        if (parseInt(u.substr(2, u.size() - 4), d) && d > 0 && d <= 100000)
            return 1.0 / static_cast<double>(d);
    }
    if (u.ends_with("MM")) {
        double d;
        if (parseDouble(u.substr(0, u.size() - 2), d) && d > 0)
            return d;
    }
    return 0.01;
}

std::vector<HeidelbergBlock> heidelbergBlocks(const std::vector<std::string>& lines) {
    using namespace quendal::reader_detail;
    std::vector<HeidelbergBlock> blocks;
    bool inData = false;
    for (const std::string& l : lines) {
        const std::string u = upperAscii(trim(bare(l)));
        if (u == "HEADER:") {
            blocks.emplace_back();
            blocks.back().headerLine = l;
            inData = false;
        } else if (blocks.empty()) {
            continue; // the reader allows only blank lines here
        } else if (!inData && u.starts_with("DATA:")) {
            blocks.back().dataLine = l;
            blocks.back().layout = trim(u.substr(5));
            inData = true;
        } else if (!inData) {
            blocks.back().keyLines.push_back(l);
            if (keyOf(l) == "UNIT") {
                const std::string t = trim(bare(l));
                blocks.back().unit = heidelbergUnit(t.substr(t.find('=') + 1));
            }
        } else if (u.empty()) {
            blocks.back().trailingText += l;
        } else {
            blocks.back().dataText += blocks.back().trailingText + l;
            blocks.back().trailingText.clear();
        }
        if (!blocks.empty())
            blocks.back().text += l;
    }
    return blocks;
}

// Years as the layout writes them, without a year 0: year 0 here is 1 BC.
long long historians(long long year) {
    return year <= 0 ? year - 1 : year;
}

bool writeHeidelberg(const Series& s, const HeidelbergBlock* from, double unit,
                     const std::string& note, const std::string& br, std::string& out,
                     std::string* error) {
    if (from && from->layout != "TREE" && from->layout != "SINGLE") {
        *error = "series " + s.id + ": a chronology with sample depths (DATA:" + from->layout +
                 ") cannot be written back with an edit";
        return false;
    }
    if (s.firstYear < -9998 || s.lastYear() > 9999) {
        *error = "series " + s.id + ": its years do not fit the layout";
        return false;
    }
    std::vector<long long> codes;
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        long long code = -1; // a missing ring
        if (!std::isnan(v)) {
            if (!heldAt(v, unit, code)) {
                *error = precisionError(s, s.firstYear + i, v, unit);
                return false;
            }
            // Five digits at most: six columns keep a blank between values.
            if (code > 99999) {
                *error = "series " + s.id + ": the width of " + std::to_string(s.firstYear + i) +
                         " (" + widthText(v) +
                         ") does not fit the six columns of the file's values";
                return false;
            }
        }
        codes.push_back(code);
    }
    const std::string begin = std::to_string(historians(s.firstYear)),
                      end = std::to_string(historians(s.lastYear())),
                      length = std::to_string(s.length());
    out += from ? from->headerLine : "HEADER:" + br;
    bool hasBegin = false, hasEnd = false, hasLength = false;
    auto rewritten = [&](const std::string& line, const std::string& value) {
        const std::string t = bare(line);
        return t.substr(0, t.find('=') + 1) + value + br;
    };
    if (from) {
        for (const std::string& l : from->keyLines) {
            const std::string key = keyOf(l);
            if (key == "DATEBEGIN")
                out += rewritten(l, begin), hasBegin = true;
            else if (key == "DATEEND")
                out += rewritten(l, end), hasEnd = true;
            else if (key == "LENGTH")
                out += rewritten(l, length), hasLength = true;
            else
                out += l;
        }
    } else {
        out += "KeyCode=" + s.id + br;
        char buf[32];
        std::snprintf(buf, sizeof buf, "Unit=1/%.0f mm", 1.0 / unit);
        out += buf + br;
    }
    if (!hasBegin)
        out += "DateBegin=" + begin + br;
    if (!hasEnd)
        out += "DateEnd=" + end + br;
    if (!hasLength) // without it, absent rings at the end would read as filling
        out += "Length=" + length + br;
    out += "EditNote=" + note + br;
    out += from ? from->dataLine : "DATA:Tree" + br;
    // A file whose last lines were filled up to ten values with 0 (Length
    // says where the values end) is filled so again.
    if (from && !from->dataText.empty()) {
        const std::vector<std::string> lines = rawLines(from->dataText);
        if (quendal::reader_detail::words(bare(lines.back())).size() == 10)
            codes.resize((codes.size() + 9) / 10 * 10, 0);
    }
    char buf[32];
    for (size_t i = 0; i < codes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%6lld", codes[i]);
        out += buf;
        if (i % 10 == 9 || i + 1 == codes.size())
            out += br;
    }
    if (from)
        out += from->trailingText;
    return true;
}

// The text read back by the program's reader gives every series of the
// current set under its id, at its dates, with its values; else why not.
bool readsBack(const std::string& text, quendal::FileFormat format, const EditHistory& history,
               std::string* error) {
    quendal::SeriesSet back;
    try {
        back = quendal::parseSeries(text, "", format);
    } catch (const std::exception& e) {
        *error = std::string("the file written would not read back: ") + e.what();
        return false;
    }
    const std::vector<Series>& now = history.current().series;
    if (back.series.size() != now.size()) {
        *error = "the file written would read back as " + std::to_string(back.series.size()) +
                 " series instead of " + std::to_string(now.size());
        return false;
    }
    for (size_t k = 0; k < now.size(); ++k) {
        const Series &a = back.series[k], &b = now[k];
        if (a.id != b.id || a.firstYear != b.firstYear || a.length() != b.length()) {
            *error = "series " + b.id + " would read back as " + a.id + " " +
                     std::to_string(a.firstYear) + "-" + std::to_string(a.lastYear()) +
                     " instead of " + std::to_string(b.firstYear) + "-" +
                     std::to_string(b.lastYear());
            return false;
        }
        for (int i = 0; i < a.length(); ++i) {
            const double x = a.values[static_cast<size_t>(i)], y = b.values[static_cast<size_t>(i)];
            const bool same = (std::isnan(x) && std::isnan(y)) ||
                              std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y));
            if (!same) {
                *error = "series " + b.id + " would read back with " + widthText(x) + " in " +
                         std::to_string(b.firstYear + i) + " instead of " + widthText(y);
                return false;
            }
        }
    }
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

std::string compactText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error) {
    const std::vector<std::string> lines = rawLines(originalText);
    const std::string br = lineBreakOf(lines);
    const std::vector<CompactBlock> blocks = compactBlocks(lines);
    const size_t read = history.original().series.size();
    if (blocks.size() != read) {
        *error = "the file holds " + std::to_string(blocks.size()) + " series now, " +
                 std::to_string(read) + " when it was read: it has changed since";
        return {};
    }
    std::string out;
    for (size_t k = 0; k < history.current().series.size(); ++k) {
        const Series& now = history.current().series[k];
        if (k < read && !history.changed(now.id)) {
            out += blocks[k].text;
            if (!out.ends_with("\n") && !out.ends_with("\r"))
                out += br;
            continue;
        }
        CompactHead head = blocks[k < read ? k : 0].head;
        if (k >= read) // joined here: its id is its title
            head.idAndTitle = now.id;
        if (!writeCompact(now, head, note, br, out, error))
            return {};
    }
    return out;
}

std::string heidelbergText(const std::string& originalText, const EditHistory& history,
                           const std::string& note, std::string* error) {
    const std::vector<std::string> lines = rawLines(originalText);
    const std::string br = lineBreakOf(lines);
    const std::vector<HeidelbergBlock> blocks = heidelbergBlocks(lines);
    const size_t read = history.original().series.size();
    if (blocks.size() != read) {
        *error = "the file holds " + std::to_string(blocks.size()) + " series now, " +
                 std::to_string(read) + " when it was read: it has changed since";
        return {};
    }
    std::string out;
    for (size_t k = 0; k < history.current().series.size(); ++k) {
        const Series& now = history.current().series[k];
        if (k < read && !history.changed(now.id)) {
            out += blocks[k].text;
            if (!out.ends_with("\n") && !out.ends_with("\r"))
                out += br;
            continue;
        }
        const HeidelbergBlock* from = k < read ? &blocks[k] : nullptr;
        if (!writeHeidelberg(now, from, blocks[k < read ? k : 0].unit, note, br, out, error))
            return {};
    }
    return out;
}

double fileResolution(const std::string& text, const quendal::SeriesSet& set) {
    double step = EditHistory::resolutionOf(set);
    const std::vector<std::string> lines = rawLines(text);
    if (set.format == quendal::FileFormat::Compact)
        for (const CompactBlock& b : compactBlocks(lines))
            step = std::max(step, b.head.step());
    else if (set.format == quendal::FileFormat::Heidelberg)
        for (const HeidelbergBlock& b : heidelbergBlocks(lines))
            step = std::max(step, b.unit);
    return step;
}

std::string editedText(const std::string& originalText, const EditHistory& history,
                       const SaveNote& about, std::string* error) {
    const size_t n = history.done().size();
    const std::string note = "Edited in the crossdating view " + utc(about.time) + ": " +
                             std::to_string(n) + " edit" + (n == 1 ? "" : "s") + " of " +
                             about.original + ", listed in " + about.log;
    std::string text;
    const quendal::FileFormat format = history.original().format;
    switch (format) {
    case quendal::FileFormat::Tucson01:
    case quendal::FileFormat::Tucson001:
        text = decadalText(originalText, history, "# " + note, error);
        break;
    case quendal::FileFormat::Compact: {
        // The title of each series written anew says so: a header has room
        // for a few words only.
        const std::string words = "edited " + utc(about.time).substr(0, 10) + " see the edit log";
        text = compactText(originalText, history, words, error);
        break;
    }
    case quendal::FileFormat::Heidelberg:
        text = heidelbergText(originalText, history, note, error);
        break;
    default:
        *error = std::string("series read as ") + quendal::formatName(format) +
                 " cannot be saved back: only decadal, compact and Heidelberg files can";
        return {};
    }
    if (text.empty() || !readsBack(text, format, history, error))
        return {};
    return text;
}

std::vector<ViewSetting> settingsChanged(const quendal::Options& run, const quendal::Options& now,
                                         const std::vector<std::string>& outOfMaster) {
    std::vector<ViewSetting> out;
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    auto add = [&](const char* what, const std::string& was, const std::string& is) {
        if (was != is)
            out.push_back({"-", std::string(what) + " " + is + " (the run's: " + was + ")"});
    };
    add("segment length", std::to_string(run.segmentLength), std::to_string(now.segmentLength));
    add("lag", std::to_string(run.lag), std::to_string(now.lag));
    add("spline", quendal::describeSpline(run.splineRigidity),
        quendal::describeSpline(now.splineRigidity));
    add("AR model", yesNo(run.arModel), yesNo(now.arModel));
    add("log transform", yesNo(run.logTransform), yesNo(now.logTransform));
    add("correlation", run.spearman ? "Spearman" : "Pearson",
        now.spearman ? "Spearman" : "Pearson");
    add("critical level", quendal::describeCritical(run), quendal::describeCritical(now));
    for (const std::string& id : outOfMaster)
        out.push_back({id, "left out of the master"});
    return out;
}

std::string editLog(const EditHistory& history, const std::vector<ViewSetting>& settings,
                    std::int64_t savedAt) {
    std::string out = "series\tedit\tyear\tr_before\tr_after\ttime\n";
    for (const DoneEdit& d : history.done()) {
        const bool shift = d.edit.kind == SeriesEdit::Kind::Shift;
        std::string what = d.edit.describe() + (d.edit.proposed ? " (proposed)" : "");
        if (d.edit.kind == SeriesEdit::Kind::Join) // its first year in the year column
            what += " to " + std::to_string(d.after.lastYear()) +
                    ": an undated series, written into this file at those dates";
        out += d.edit.series + '\t' + what + '\t' +
               (shift ? std::string("-") : std::to_string(d.edit.year)) + '\t' + rText(d.rBefore) +
               '\t' + rText(d.rAfter) + '\t' + utc(d.time) + '\n';
    }
    // The options of the view that gave the r above, as they were on saving.
    for (const ViewSetting& s : settings)
        out += s.series + "\tview option: " + s.text + "\t-\t-\t-\t" + utc(savedAt) + '\n';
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
                          const EditHistory& history, const std::vector<ViewSetting>& settings) {
    SaveOutcome r;
    std::string original;
    try {
        original = quendal::loadFile(QFile::encodeName(originalPath).toStdString());
    } catch (const std::exception& e) {
        r.error = QString::fromLocal8Bit(e.what());
        return r;
    }
    SaveNote about;
    about.time = QDateTime::currentSecsSinceEpoch();
    about.original = QFileInfo(originalPath).fileName().toStdString();
    about.log = QFileInfo(target).fileName().toStdString() + ".log";
    std::string why;
    const std::string text = editedText(original, history, about, &why);
    if (text.empty()) {
        r.error = QStringLiteral("Not saved: %1.").arg(QString::fromStdString(why));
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
    r.error = writeWhole(r.log, editLog(history, settings, about.time));
    return r;
}

} // namespace viewer
