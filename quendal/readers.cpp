#include "readers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace quendal {

ReadError::ReadError(std::string file, int line, std::string reason)
    : std::runtime_error(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                         ": " + reason),
      file_(std::move(file)), line_(line), reason_(std::move(reason)) {}

namespace {

struct Line {
    int number;
    std::string text;
};

// Splits on LF, CR LF, CR CR LF and lone CR alike: real files mix them.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::string cur;
    int number = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (c == '\r') {
                size_t j = i;
                while (j + 1 < text.size() && text[j + 1] == '\r')
                    ++j;
                if (j + 1 < text.size() && text[j + 1] == '\n')
                    ++j;
                i = j;
            }
            lines.push_back({number++, cur});
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back({number, cur});
    return lines;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    // Some old files end with a DOS end-of-file byte.
    while (e > b && (std::isspace(static_cast<unsigned char>(s[e - 1])) || s[e - 1] == '\x1a'))
        --e;
    return s.substr(b, e - b);
}

bool parseInt(const std::string& token, long& out) {
    const std::string t = trim(token);
    if (t.empty())
        return false;
    const char* b = t.data();
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), out);
    return ec == std::errc() && p == t.data() + t.size();
}

bool parseDouble(const std::string& token, double& out) {
    const std::string t = trim(token);
    if (t.empty())
        return false;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    in >> out;
    return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(out);
}

std::vector<std::string> words(const std::string& s, bool commas = false) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || (commas && (c == ',' || c == ';'))) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// ---- decadal (Tucson) format -------------------------------------------------

struct DecadeLine {
    int number;
    std::string id;
    long year;
    std::vector<long> values;
};

// Columns 1-8 hold the ID, 9-12 the year, then six columns per value. IDs of
// eight characters touch the year, so the year is taken from the right.
bool parseDecadeLine(const Line& line, DecadeLine& out, std::string& why) {
    std::string s = line.text;
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\x1a'))
        s.pop_back();
    if (s.size() < 12) {
        why = "line too short for an ID and a year";
        return false;
    }
    int i = 11;
    int digits = 0;
    while (i >= 0 && digits < 4 && std::isdigit(static_cast<unsigned char>(s[i]))) {
        --i;
        ++digits;
    }
    if (digits == 0) {
        why = "no year in columns 9-12";
        return false;
    }
    const bool negative = i >= 0 && s[i] == '-';
    if (negative)
        --i;
    out.id = trim(s.substr(0, static_cast<size_t>(i + 1)));
    if (out.id.empty()) {
        why = "no series ID in columns 1-8";
        return false;
    }
    out.year = std::stol(s.substr(static_cast<size_t>(12 - digits), static_cast<size_t>(digits)));
    if (negative)
        out.year = -out.year;
    const std::string rest = s.substr(12);
    out.values.clear();
    bool fixedOk = true;
    for (size_t p = 0; p < rest.size(); p += 6) {
        long v;
        const std::string field = rest.substr(p, 6);
        if (trim(field).empty() && p + 6 >= rest.size())
            break;
        if (!parseInt(field, v)) {
            fixedOk = false;
            break;
        }
        out.values.push_back(v);
    }
    if (!fixedOk) {
        out.values.clear();
        for (const std::string& w : words(rest)) {
            long v;
            if (!parseInt(w, v)) {
                why = "not a whole number: \"" + w + "\"";
                return false;
            }
            out.values.push_back(v);
        }
    }
    if (out.values.empty()) {
        why = "no values after the year";
        return false;
    }
    out.number = line.number;
    return true;
}

struct RawSeries {
    std::string id;
    std::vector<DecadeLine> lines;
};

std::vector<RawSeries> groupDecadeLines(const std::string& text, const std::string& file) {
    std::vector<RawSeries> groups;
    std::map<std::string, int> seen;
    bool dataStarted = false;
    for (const Line& line : splitLines(text)) {
        if (trim(line.text).empty())
            continue;
        DecadeLine d;
        std::string why;
        if (!parseDecadeLine(line, d, why)) {
            if (!dataStarted)
                continue; // header lines before the first series
            throw ReadError(file, line.number, why);
        }
        dataStarted = true;
        if (groups.empty() || groups.back().id != d.id) {
            auto [it, fresh] = seen.emplace(d.id, line.number);
            if (!fresh)
                throw ReadError(file, line.number,
                                "series " + d.id + " appears again" +
                                    (groups.empty() ? std::string()
                                                    : " among the lines of " + groups.back().id) +
                                    ", going back to " + std::to_string(d.year) +
                                    " (its lines began on line " + std::to_string(it->second) +
                                    ")");
            groups.push_back({d.id, {}});
        } else {
            const DecadeLine& prev = groups.back().lines.back();
            const long expected = prev.year + static_cast<long>(prev.values.size());
            if (d.year < expected)
                throw ReadError(file, line.number,
                                "series " + d.id + " goes back to " + std::to_string(d.year) +
                                    " after reaching " + std::to_string(expected - 1));
            if (d.year > expected)
                throw ReadError(file, line.number,
                                "series " + d.id + " skips the years " + std::to_string(expected) +
                                    " to " + std::to_string(d.year - 1));
        }
        groups.back().lines.push_back(std::move(d));
    }
    return groups;
}

enum class Marker { None, Hundredths, Thousandths };

Marker markerOf(const RawSeries& s) {
    bool hundredths = false;
    for (const DecadeLine& l : s.lines)
        for (long v : l.values) {
            if (v == -9999)
                return Marker::Thousandths;
            hundredths = hundredths || v == 999;
        }
    return hundredths ? Marker::Hundredths : Marker::None;
}

Series convertDecadal(const RawSeries& raw, Marker marker, double defaultScale,
                      const std::string& file) {
    Series s;
    s.id = raw.id;
    s.firstYear = static_cast<int>(raw.lines.front().year);
    const long stop = marker == Marker::Thousandths ? -9999 : 999;
    const double scale = marker == Marker::Thousandths  ? 0.001
                         : marker == Marker::Hundredths ? 0.01
                                                        : defaultScale;
    bool stopped = false;
    for (const DecadeLine& l : raw.lines) {
        for (long v : l.values) {
            if (stopped)
                throw ReadError(file, l.number, "values after the end marker of series " + raw.id);
            if (marker != Marker::None && v == stop) {
                stopped = true;
                continue;
            }
            if (v == -999 || v == -9999) {
                s.values.push_back(kMissing);
            } else if (v < 0) {
                throw ReadError(file, l.number,
                                "negative ring width " + std::to_string(v) + " in " + raw.id);
            } else {
                s.values.push_back(static_cast<double>(v) * scale);
            }
        }
    }
    return s;
}

SeriesSet parseDecadal(const std::string& text, const std::string& file, FileFormat format) {
    const std::vector<RawSeries> groups = groupDecadeLines(text, file);
    if (groups.empty())
        throw ReadError(file, 0, "no lines of decadal measurements (ID, year, values) found");
    double defaultScale = format == FileFormat::Tucson001 ? 0.001 : 0.01;
    SeriesSet set;
    set.fileName = file;
    set.format = format;
    for (const RawSeries& g : groups) {
        Series s = convertDecadal(g, markerOf(g), defaultScale, file);
        if (!s.values.empty())
            set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no series with values");
    return set;
}

// ---- compact format ------------------------------------------------------------

// Header: "<count>=N <first year>=I <id> ... <exponent>(<per line>F<width>.<d>)~"; the
// values follow in fixed-width fields and are scaled by ten to the exponent.
SeriesSet parseCompact(const std::string& text, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Compact;
    const std::vector<Line> lines = splitLines(text);
    size_t i = 0;
    while (i < lines.size()) {
        const Line& h = lines[i++];
        const std::string head = trim(h.text);
        if (head.empty())
            continue;
        const size_t nPos = head.find("=N");
        const size_t iPos = head.find("=I");
        const size_t open = head.rfind('(');
        if (nPos == std::string::npos || iPos == std::string::npos || iPos < nPos ||
            open == std::string::npos || head.back() != '~')
            throw ReadError(file, h.number,
                            "not a compact-format header (count=N first-year=I ID exp(format)~)");
        long count = 0, first = 0, exponent = 0;
        if (!parseInt(head.substr(0, nPos), count) || count <= 0)
            throw ReadError(file, h.number, "bad count of values before =N");
        if (!parseInt(head.substr(nPos + 2, iPos - nPos - 2), first))
            throw ReadError(file, h.number, "bad first year before =I");
        // Past what the data-bank formats hold, and the last year of the
        // series would not even fit in a year's type.
        if (first < -9999 || first > 9999)
            throw ReadError(file, h.number,
                            "first year " + std::to_string(first) + " is outside -9999 to 9999");
        size_t expStart = open;
        while (expStart > iPos + 2 && !std::isspace(static_cast<unsigned char>(head[expStart - 1])))
            --expStart;
        if (!parseInt(head.substr(expStart, open - expStart), exponent) || exponent < -9 ||
            exponent > 9)
            throw ReadError(file, h.number, "bad scale exponent before the format");
        const std::string id = trim(head.substr(iPos + 2, expStart - iPos - 2));
        const size_t close = head.find(')', open);
        const std::string fmt = head.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const size_t f = fmt.find_first_of("FfIi");
        long perLine = 0, width = 0;
        if (f == std::string::npos || !parseInt(fmt.substr(0, f), perLine) ||
            !parseInt(fmt.substr(f + 1, fmt.find('.') == std::string::npos ? std::string::npos
                                                                           : fmt.find('.') - f - 1),
                      width) ||
            perLine <= 0 || width <= 0 || width > 30)
            throw ReadError(file, h.number, "bad value format \"" + fmt + "\"");
        Series s;
        s.id = id.empty() ? "SERIES" + std::to_string(set.series.size() + 1) : id;
        s.firstYear = static_cast<int>(first);
        const double scale = std::pow(10.0, static_cast<double>(exponent));
        while (static_cast<long>(s.values.size()) < count) {
            if (i >= lines.size())
                throw ReadError(file, h.number,
                                "file ends after " + std::to_string(s.values.size()) + " of " +
                                    std::to_string(count) + " values of " + s.id);
            const Line& d = lines[i++];
            for (long k = 0; k < perLine && static_cast<long>(s.values.size()) < count; ++k) {
                const size_t p = static_cast<size_t>(k * width);
                if (p >= d.text.size())
                    break;
                double v;
                const std::string field = d.text.substr(p, static_cast<size_t>(width));
                if (!parseDouble(field, v))
                    throw ReadError(file, d.number, "not a number: \"" + trim(field) + "\"");
                s.values.push_back(v * scale);
            }
        }
        set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no series found");
    return set;
}

// ---- column formats -----------------------------------------------------------------

std::string idFromFileName(const std::string& file) {
    std::string base = file.substr(file.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    if (base.size() > 8)
        base.resize(8);
    return base.empty() ? "SERIES" : base;
}

SeriesSet parseColumns(const std::string& text, const std::string& file, FileFormat format) {
    SeriesSet set;
    set.fileName = file;
    set.format = format;
    Series s;
    s.id = idFromFileName(file);
    s.firstYear = 1;
    bool started = false;
    long lastYear = 0;
    for (const Line& line : splitLines(text)) {
        const std::vector<std::string> w = words(line.text, true);
        if (w.empty())
            continue;
        const size_t want = format == FileFormat::OneColumn ? 1 : 2;
        double value;
        long year = 0;
        bool ok = w.size() == want;
        if (ok && format == FileFormat::OneColumn)
            ok = parseDouble(w[0], value);
        else if (ok)
            ok = format == FileFormat::YearValue ? parseInt(w[0], year) && parseDouble(w[1], value)
                                                 : parseDouble(w[0], value) && parseInt(w[1], year);
        if (!ok) {
            if (!started)
                continue; // a heading line
            throw ReadError(file, line.number,
                            format == FileFormat::OneColumn ? "expected one number"
                            : format == FileFormat::YearValue
                                ? "expected two columns: year, value"
                                : "expected two columns: value, year");
        }
        // A year past what the data-bank formats hold is a typo: taken at its
        // word it would fill the gap to it with missing rings until memory ends.
        if (format != FileFormat::OneColumn && (year < -9999 || year > 9999))
            throw ReadError(file, line.number,
                            "year " + std::to_string(year) + " is outside -9999 to 9999");
        // Plain values may be indices below zero; only the missing-value codes are special.
        if (value == -999 || value == -9999)
            value = kMissing;
        if (format != FileFormat::OneColumn) {
            if (!started)
                s.firstYear = static_cast<int>(year);
            else if (year <= lastYear)
                throw ReadError(file, line.number,
                                "year " + std::to_string(year) + " does not follow " +
                                    std::to_string(lastYear));
            else
                for (long y = lastYear + 1; y < year; ++y)
                    s.values.push_back(kMissing);
            lastYear = year;
        }
        started = true;
        s.values.push_back(value);
    }
    if (s.values.empty())
        throw ReadError(file, 0, "no values found");
    set.series.push_back(std::move(s));
    return set;
}

} // namespace

std::string loadFile(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ReadError(path, 0,
                        std::string("cannot open the file") +
                            (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad())
        throw ReadError(path, 0, "cannot read the file");
    return all.str();
}

SeriesSet parseSeries(const std::string& text, const std::string& fileName, FileFormat format) {
    switch (format) {
    case FileFormat::Tucson01:
    case FileFormat::Tucson001:
        return parseDecadal(text, fileName, format);
    case FileFormat::Compact:
        return parseCompact(text, fileName);
    case FileFormat::OneColumn:
    case FileFormat::YearValue:
    case FileFormat::ValueYear:
        return parseColumns(text, fileName, format);
    default:
        throw ReadError(fileName, 0,
                        std::string("reading the format \"") + formatName(format) +
                            "\" is not supported yet");
    }
}

SeriesSet readSeriesFile(const std::string& path, FileFormat format) {
    return parseSeries(loadFile(path), path, format);
}

FileInspection inspectText(const std::string& text, const std::string& fileName) {
    FileInspection result;
    for (const Line& l : splitLines(text)) {
        if (l.text.find("=N") != std::string::npos && l.text.find("=I") != std::string::npos &&
            trim(l.text).ends_with("~")) {
            result.looksCompact = true;
            break;
        }
    }
    try {
        const std::vector<RawSeries> groups = groupDecadeLines(text, fileName);
        if (groups.empty()) {
            result.problem = "no lines of decadal measurements (ID, year, values) found";
            return result;
        }
        int hundredths = 0, thousandths = 0;
        for (const RawSeries& g : groups) {
            const Marker m = markerOf(g);
            hundredths += m == Marker::Hundredths;
            thousandths += m == Marker::Thousandths;
        }
        result.format = thousandths > hundredths ? FileFormat::Tucson001 : FileFormat::Tucson01;
        parseDecadal(text, fileName, result.format); // full check of every line
        result.measurements = true;
    } catch (const ReadError& e) {
        result.problem = e.what();
    }
    return result;
}

bool formatFromCode(char code, FileFormat& format) {
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
    for (int i = 0; kFormatCodes[i]; ++i)
        if (kFormatCodes[i] == up) {
            format = static_cast<FileFormat>(i);
            return true;
        }
    return false;
}

const char* formatName(FileFormat format) {
    static const char* const names[] = {"Compact",
                                        "Measurements  .01 precision",
                                        "Measurements .001 precision",
                                        "Indices or chronology",
                                        "Accurite measurements",
                                        "Meteorological",
                                        "Spreadsheet or delimited columns",
                                        "One column of values",
                                        "Two columns: year, value",
                                        "Two columns: value, year",
                                        "Not data"};
    return names[static_cast<int>(format)];
}

int SeriesSet::firstYear() const {
    int y = series.empty() ? 0 : series.front().firstYear;
    for (const Series& s : series)
        y = std::min(y, s.firstYear);
    return y;
}

int SeriesSet::lastYear() const {
    int y = series.empty() ? 0 : series.front().lastYear();
    for (const Series& s : series)
        y = std::max(y, s.lastYear());
    return y;
}

int SeriesSet::totalRings() const {
    int n = 0;
    for (const Series& s : series)
        n += s.length();
    return n;
}

} // namespace quendal
