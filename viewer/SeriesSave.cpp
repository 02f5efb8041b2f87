#include "SeriesSave.h"

#include "file_write.h"
#include "outputs.h"
#include "reader_text.h"
#include "readers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace viewer {

using quendal::Series;

namespace {

// ---- decadal layout: an id, a year, values in six-column fields ----------------

// The text's lines as the reader numbers them (LF, CR LF, CRs before an LF
// or alone end a line), each with its own line end.
std::vector<std::string> numberedLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        if (text[i] == '\r') {
            while (i + 1 < text.size() && text[i + 1] == '\r')
                ++i;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        out.push_back(text.substr(start, i + 1 - start));
        start = i + 1;
    }
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

std::string lineEndOf(const std::string& line) {
    size_t e = line.size();
    while (e > 0 && (line[e - 1] == '\n' || line[e - 1] == '\r'))
        --e;
    return line.substr(e);
}

// Characters, not bytes: the reader counts columns so.
int columnsOf(const std::string& s) {
    return static_cast<int>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// How a series written anew is laid out: the text before the year as its
// first line has it (the id's own bytes, its width), the end marker that sets
// its precision, its line end.
struct DecadalWay {
    std::string idField;
    long long marker = 999;
    std::string br;
    size_t padTo = 0; // lines padded with blanks to this many columns, as the file's were
};

bool heldAt(double v, double step, long long& code);
std::string precisionError(const Series& s, int year, double v, double step);

bool writeSeries(const Series& s, const DecadalWay& way, std::string& out, std::string* error) {
    // Four columns for the year of each line, the end marker's included.
    if (s.firstYear < -999 || s.lastYear() + 1 > 9999) {
        *error = "series " + s.id + ": its years do not fit the four columns of the layout";
        return false;
    }
    const double scale = way.marker == -9999 ? 0.001 : 0.01;
    auto floorDecade = [](int y) { return y >= 0 ? y - y % 10 : y - ((y % 10) + 10) % 10; };
    std::string line;
    auto endLine = [&] {
        if (line.size() < way.padTo)
            line.append(way.padTo - line.size(), ' ');
        out += line + way.br;
    };
    auto startLine = [&](int year) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4d", year);
        line = way.idField + buf;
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
            endLine();
            startLine(year);
        }
        const double v = s.values[i];
        long long code = -999; // missing ring
        if (!std::isnan(v)) {
            if (!heldAt(v, scale, code)) {
                *error = precisionError(s, year, v, scale);
                return false;
            }
            if (code == way.marker || code > 99999) {
                *error = "series " + s.id + ": the width of " + std::to_string(year) +
                         " cannot be written at the precision of the file";
                return false;
            }
        }
        addValue(code);
    }
    if (floorDecade(year) == year) { // the last decade is full: the marker opens a line
        endLine();
        startLine(year);
    }
    addValue(way.marker);
    endLine();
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
    std::string idAndTitle;      // as written between =I and the exponent
    std::string titleGap = "  "; // the blanks after it, as written (aligning the exponent)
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
    const std::string between = head.substr(iPos + 2, expStart - iPos - 2);
    h.idAndTitle = trim(between);
    const size_t titleEnd = between.find_last_not_of(" \t");
    if (titleEnd != std::string::npos && titleEnd + 1 < between.size())
        h.titleGap = between.substr(titleEnd + 1);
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
    out += buf + h.idAndTitle + (note.empty() ? h.titleGap : " " + note + "  ") +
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
                blocks.back().unit = heidelbergUnit(t.substr(t.find('=') + 1))
                                         .value_or(0.01); // as the reader takes it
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
bool readsBack(const std::string& text, quendal::FileFormat format, quendal::FileFormat seenAs,
               const EditHistory& history, std::string* error) {
    // A first look at the file finds what it found in the original: the
    // program reads series without end markers at the precision it finds.
    const quendal::FileInspection seen = quendal::inspectText(text, "");
    if (!seen.readable || seen.format != seenAs) {
        *error = std::string("the file written would read as ") +
                 (seen.readable ? quendal::formatName(seen.format) : seen.problem.c_str()) +
                 ", not as " + quendal::formatName(seenAs);
        return false;
    }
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

namespace {

// The columns of a line padded with blanks at its end (as 80-column cards
// were); 0 when it is not padded.
size_t paddedColumns(const std::string& rawLine) {
    const std::string content = rawLine.substr(0, rawLine.size() - lineEndOf(rawLine).size());
    return content.ends_with(' ') ? content.size() : 0;
}

} // namespace

std::string decadalText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error) {
    using namespace quendal::reader_detail;
    const quendal::SeriesSet& original = history.original();
    const std::vector<Series>& current = history.current().series;
    const std::string mark = originalText.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
    const std::string text = originalText.substr(mark.size());
    if (withoutByteOrderMark(text) != text) {
        *error = "the file is in UTF-16, which cannot be written back line for line";
        return {};
    }
    // Which lines hold which series, and in what columns, as the reader found them.
    DecadalLayout layout;
    layout.valuesAt = 12;
    if (!original.series.empty()) {
        try {
            layout = decadalLayout(splitLines(text), original.format);
        } catch (const std::exception& e) {
            *error = std::string("the file no longer reads: ") + e.what();
            return {};
        }
    }
    bool same = layout.series.size() == original.series.size();
    for (size_t k = 0; same && k < original.series.size(); ++k)
        same = layout.series[k].id == original.series[k].id;
    if (!same) {
        *error = "the file holds " + std::to_string(layout.series.size()) + " series now, " +
                 std::to_string(original.series.size()) +
                 " when it was read (or others): it has changed since";
        return {};
    }
    const std::vector<std::string> raw = numberedLines(text);
    const std::string fileBr =
        raw.empty() || lineEndOf(raw.front()).empty() ? std::string("\n") : lineEndOf(raw.front());
    const long long defaultMarker = original.format == quendal::FileFormat::Tucson001 ? -9999 : 999;
    std::vector<int> owner(raw.size(), -1);
    for (size_t k = 0; k < layout.series.size(); ++k)
        for (int n : layout.series[k].lines)
            if (n >= 1 && static_cast<size_t>(n) <= raw.size())
                owner[static_cast<size_t>(n - 1)] = static_cast<int>(k);
    auto endLine = [&](std::string& out) { // after a last line without a line end
        if (!out.empty() && out.back() != '\n' && out.back() != '\r')
            out += fileBr;
    };
    std::string out = mark + note + fileBr;
    for (size_t i = 0; i < raw.size(); ++i) {
        const int k = owner[i];
        if (k < 0 || !history.changed(current[static_cast<size_t>(k)].id)) {
            out += raw[i];
            continue;
        }
        const quendal::reader_detail::DecadalSource& from = layout.series[static_cast<size_t>(k)];
        if (static_cast<size_t>(from.lines.front() - 1) != i)
            continue; // written with its first line
        const Series& now = current[static_cast<size_t>(k)];
        if (from.valuesAt == 0) {
            *error = "series " + now.id +
                     ": its values are not in six-column fields, so it cannot be written back "
                     "in the layout read";
            return {};
        }
        DecadalWay way{from.idField, from.marker ? from.marker : defaultMarker,
                       lineEndOf(raw[i]).empty() ? fileBr : lineEndOf(raw[i])};
        for (int n : from.lines)
            if (n >= 1 && static_cast<size_t>(n) <= raw.size())
                way.padTo = std::max(way.padTo, paddedColumns(raw[static_cast<size_t>(n - 1)]));
        endLine(out);
        std::string lines;
        if (!writeSeries(now, way, lines, error)) {
            // A series of hundredths in a file of thousandths takes an inserted
            // width at the file's precision: written in thousandths, it keeps it.
            if (way.marker != 999 || defaultMarker != -9999)
                return {};
            way.marker = -9999;
            lines.clear();
            if (!writeSeries(now, way, lines, error))
                return {};
        }
        out += lines;
    }
    // Undated series accepted at a position: after the others, in the file's columns.
    for (size_t k = original.series.size(); k < current.size(); ++k) {
        const Series& s = current[k];
        const int width = layout.valuesAt - 4;
        if (columnsOf(s.id) > width) {
            *error = "series " + s.id + ": an id of more than " + std::to_string(width) +
                     " characters does not fit the layout of the file";
            return {};
        }
        endLine(out);
        if (!writeSeries(s,
                         {s.id + std::string(static_cast<size_t>(width - columnsOf(s.id)), ' '),
                          defaultMarker, fileBr},
                         out, error))
            return {};
    }
    return out;
}

namespace {

// A file of series blocks written back: each series not edited as its block
// was read, each edited or accepted one by `write(k, series, out)`.
template <typename Block, typename Write>
std::string blocksText(const std::vector<Block>& blocks, const std::string& br,
                       const EditHistory& history, std::string* error, Write write) {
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
        if (!write(k, now, out))
            return {};
    }
    return out;
}

} // namespace

std::string compactText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error) {
    const std::vector<std::string> lines = rawLines(originalText);
    const std::string br = lineBreakOf(lines);
    const std::vector<CompactBlock> blocks = compactBlocks(lines);
    const size_t read = history.original().series.size();
    return blocksText(
        blocks, br, history, error, [&](size_t k, const Series& now, std::string& out) {
            CompactHead head = blocks[k < read ? k : 0].head;
            if (k >= read) { // joined here: its id is its title
                head.titleGap.assign(std::max<size_t>(2, head.idAndTitle.size() +
                                                             head.titleGap.size() - now.id.size()),
                                     ' ');
                head.idAndTitle = now.id;
            }
            return writeCompact(now, head, note, br, out, error);
        });
}

std::string heidelbergText(const std::string& originalText, const EditHistory& history,
                           const std::string& note, std::string* error) {
    const std::vector<std::string> lines = rawLines(originalText);
    const std::string br = lineBreakOf(lines);
    const std::vector<HeidelbergBlock> blocks = heidelbergBlocks(lines);
    const size_t read = history.original().series.size();
    return blocksText(
        blocks, br, history, error, [&](size_t k, const Series& now, std::string& out) {
            const HeidelbergBlock* from = k < read ? &blocks[k] : nullptr;
            return writeHeidelberg(now, from, blocks[k < read ? k : 0].unit, note, br, out, error);
        });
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
    case quendal::FileFormat::Compact:
        // No note: the layout has no place for one, and words added to a
        // header's title become the series' name to other readers. The edit
        // log beside the file says what was edited.
        text = compactText(originalText, history, {}, error);
        break;
    case quendal::FileFormat::Heidelberg:
        text = heidelbergText(originalText, history, note, error);
        break;
    default:
        *error = std::string("series read as ") + quendal::formatName(format) +
                 " cannot be saved back: only decadal, compact and Heidelberg files can";
        return {};
    }
    const quendal::FileInspection before = quendal::inspectText(originalText, "");
    if (text.empty() ||
        !readsBack(text, format, before.readable ? before.format : format, history, error))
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
                    std::int64_t savedAt, const std::string& logged) {
    std::string out;
    for (const DoneEdit& d : history.done()) {
        const bool shift = d.edit.kind == SeriesEdit::Kind::Shift;
        std::string what = d.edit.describe() + (d.edit.proposed ? " (proposed)" : "");
        if (d.edit.kind == SeriesEdit::Kind::Join) // its first year in the year column
            what += " to " + std::to_string(d.after.lastYear()) +
                    ": an undated series, written into this file at those dates";
        const std::string line = d.edit.series + '\t' + what + '\t' +
                                 (shift ? std::string("-") : std::to_string(d.edit.year)) + '\t' +
                                 rText(d.rBefore) + '\t' + rText(d.rAfter) + '\t' + utc(d.time) +
                                 '\n';
        // Saved before into this log: listed once.
        if (logged.find('\n' + line) == std::string::npos)
            out += line;
    }
    // The options of the view that gave the r above, as they were on saving.
    for (const ViewSetting& s : settings)
        out += s.series + "\tview option: " + s.text + "\t-\t-\t-\t" + utc(savedAt) + '\n';
    return out;
}

FileStamp stampOf(const QString& path, const std::string& bytes) {
    FileStamp st;
    namespace fs = std::filesystem;
    const fs::path p(QFile::encodeName(path).toStdString());
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    if (ec)
        return st;
    const auto time = fs::last_write_time(p, ec);
    if (ec)
        return st;
    st.size = static_cast<qint64>(size);
    st.modified = static_cast<qint64>(time.time_since_epoch().count());
    st.hash = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                       QCryptographicHash::Sha256);
    return st;
}

std::optional<EditSource> readEditSource(const QString& path, QString* error) {
    EditSource out;
    out.path = path;
    try {
        out.text = quendal::loadFile(QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        *error = QString::fromLocal8Bit(e.what());
        return std::nullopt;
    }
    out.stamp = stampOf(path, out.text);
    return out;
}

namespace {

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// Whether `path` holds an edit log of this view (or nothing yet).
bool isOurLog(const QString& path, std::string* text) {
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    if (!info.isFile())
        return false;
    try {
        *text = quendal::loadFile(local(path));
    } catch (const std::exception&) {
        return false;
    }
    return text->starts_with(kEditLogHeading);
}

} // namespace

SaveOutcome saveEditedSet(const QString& target, EditSource& from, const EditHistory& history,
                          const std::vector<ViewSetting>& settings) {
    SaveOutcome r;
    const bool overSource =
        quendal::sameFile(local(target), local(from.path)) ||
        QFileInfo(target).absoluteFilePath() == QFileInfo(from.path).absoluteFilePath();
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile()) {
        r.error = QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(target));
        return r;
    }
    // What is replaced: its bytes for the backup, and over the file read,
    // that file as it was read (another program's change is never undone).
    std::string replaced;
    if (targetInfo.exists()) {
        try {
            replaced = quendal::loadFile(local(target));
        } catch (const std::exception& e) {
            r.error = QStringLiteral("No backup of %1 could be made, so it was not replaced: %2")
                          .arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(e.what()));
            return r;
        }
    }
    if (overSource && stampOf(target, replaced) != from.stamp) {
        r.changedOnDisk = true;
        r.error = QStringLiteral("Not saved: %1 was changed on disk since it was read. Save the "
                                 "edits under another name.")
                      .arg(fileName(from.path));
        return r;
    }

    // The log: ours beside the target, or another name when that is someone else's.
    std::string logged;
    r.log = target + QStringLiteral(".log");
    for (int n = 1; !isOurLog(r.log, &logged); ++n) {
        if (r.foreignLog.isEmpty())
            r.foreignLog = r.log;
        logged.clear();
        r.log = target +
                (n == 1 ? QStringLiteral(".edits.log") : QStringLiteral(".edits-%1.log").arg(n));
    }

    SaveNote about;
    about.time = QDateTime::currentSecsSinceEpoch();
    about.original = fileName(from.path).toStdString();
    about.log = fileName(r.log).toStdString();
    std::string why;
    const std::string text = editedText(from.text, history, about, &why);
    if (text.empty()) {
        r.error = QStringLiteral("Not saved: %1.").arg(QString::fromStdString(why));
        r.log.clear();
        return r;
    }
    if (targetInfo.exists()) {
        r.backup = target + QStringLiteral(".bak");
        for (int n = 1; QFileInfo::exists(r.backup); ++n)
            r.backup = target + QStringLiteral(".bak.%1").arg(n);
    }
    const size_t n = history.done().size();
    std::string log = logged.empty() ? std::string(kEditLogHeading) : logged;
    if (!log.ends_with('\n'))
        log += '\n';
    const std::string lines = editLog(history, settings, about.time, logged);
    log +=
        "# Saved " + utc(about.time) + ": " + fileName(target).toStdString() + ", " +
        std::to_string(n) + " edit" + (n == 1 ? "" : "s") + " of " + about.original +
        (r.backup.isEmpty()
             ? std::string()
             : "; the file it replaced is kept as " + fileName(r.backup).toStdString()) +
        (n > 0 && editLog(history, {}, 0, logged).empty() ? "; its edits are listed above" : "") +
        "\n" + lines;

    // Every file written in full before any is put in place: a full disk stops
    // them all with the file replaced as it was.
    auto failed = [&](const std::exception& e) {
        r.error = QStringLiteral("Not saved: %1.").arg(QString::fromLocal8Bit(e.what()));
        r.backup.clear();
        r.writeFailed = true;
        return r;
    };
    std::optional<quendal::PendingFile> backup, saved, logFile;
    try {
        if (!r.backup.isEmpty())
            backup.emplace(local(r.backup), replaced);
        saved.emplace(local(target), text);
        logFile.emplace(local(r.log), log);
    } catch (const std::exception& e) {
        return failed(e);
    }
    auto removeBackup = [&] {
        if (!r.backup.isEmpty())
            QFile::remove(r.backup);
    };
    try {
        if (backup) {
            // The backup keeps the time of the file it copies: put back after
            // a failure, that file is as it was, time and all.
            std::error_code ec;
            const auto time = std::filesystem::last_write_time(local(target), ec);
            backup->commit();
            if (!ec)
                std::filesystem::last_write_time(local(r.backup), time, ec);
        }
    } catch (const std::exception& e) {
        return failed(e);
    }
    try {
        saved->commit();
    } catch (const std::exception& e) {
        removeBackup();
        return failed(e);
    }
    try {
        logFile->commit();
    } catch (const std::exception& e) {
        // The file back as it was: no save without its log.
        std::error_code ignored;
        if (r.backup.isEmpty())
            std::filesystem::remove(local(target), ignored);
        else
            std::filesystem::rename(local(r.backup), local(target), ignored);
        return failed(e);
    }
    if (overSource)
        from.stamp = stampOf(target, text);
    return r;
}

} // namespace viewer
