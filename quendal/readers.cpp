#include "readers.h"

#include "reader_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quendal {

ReadError::ReadError(std::string file, int line, std::string reason)
    : std::runtime_error(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                         ": " + reason),
      file_(std::move(file)), line_(line), reason_(std::move(reason)) {}

namespace reader_detail {

namespace {

void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::string fromUtf16(const std::string& text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() / 2);
    auto unit = [&](size_t i) {
        const unsigned a = static_cast<unsigned char>(text[i]);
        const unsigned b = static_cast<unsigned char>(text[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
        unsigned code = unit(i);
        if (code >= 0xd800 && code < 0xdc00 && i + 3 < text.size()) {
            const unsigned low = unit(i + 2);
            if (low >= 0xdc00 && low < 0xe000) {
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        appendUtf8(out, code);
    }
    return out;
}

} // namespace

std::string withoutByteOrderMark(const std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        return text.substr(3);
    if (text.starts_with("\xFF\xFE"))
        return fromUtf16(text, false);
    if (text.starts_with("\xFE\xFF"))
        return fromUtf16(text, true);
    return text;
}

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

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool parseInt(const std::string& token, long long& out) {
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

std::vector<std::string> words(const std::string& s, bool commas) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\x1a' ||
            (commas && (c == ',' || c == ';'))) {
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

void checkYear(const std::string& file, int line, long long year) {
    if (year < kEarliestYear || year > kLatestYear)
        throw ReadError(file, line,
                        "year " + std::to_string(year) + " is outside " +
                            std::to_string(kEarliestYear) + " to " + std::to_string(kLatestYear));
}

void checkNextYear(const std::string& file, int line, long long previous, long long next) {
    checkYear(file, line, next);
    if (next <= previous)
        throw ReadError(file, line,
                        "year " + std::to_string(next) + " does not follow " +
                            std::to_string(previous));
    if (next - previous - 1 > kLongestGap)
        throw ReadError(file, line,
                        "a gap of " + std::to_string(next - previous - 1) + " years after " +
                            std::to_string(previous) + " (more than " +
                            std::to_string(kLongestGap) + ")");
}

std::string warningAt(const std::string& file, int line, const std::string& what) {
    return file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what;
}

std::string freeId(const std::string& id, const std::vector<std::string>& taken) {
    auto isTaken = [&](const std::string& c) {
        return std::find(taken.begin(), taken.end(), c) != taken.end();
    };
    if (!isTaken(id))
        return id;
    for (int k = 2;; ++k) {
        const std::string candidate = id + "_" + std::to_string(k);
        if (!isTaken(candidate))
            return candidate;
    }
}

std::string freeId(const std::string& id, const std::vector<Series>& taken) {
    std::vector<std::string> ids;
    ids.reserve(taken.size());
    for (const Series& s : taken)
        ids.push_back(s.id);
    return freeId(id, ids);
}

bool isCompactHeader(const std::string& line) {
    const std::string t = trim(line);
    const size_t n = t.find("=N"), i = t.find("=I");
    return n != std::string::npos && i != std::string::npos && n < i && t.ends_with("~");
}

} // namespace reader_detail

using namespace reader_detail;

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

namespace {

bool looksHeidelberg(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        const std::string t = upperAscii(trim(l.text));
        if (t.empty())
            continue;
        return t == "HEADER:";
    }
    return false;
}

} // namespace

SeriesSet parseSeries(const std::string& raw, const std::string& fileName, FileFormat format) {
    const std::vector<Line> lines = splitLines(withoutByteOrderMark(raw));
    // Heidelberg files have no code of their own: whatever code was named,
    // their content says what they are.
    if (format != FileFormat::NotData && looksHeidelberg(lines))
        return parseHeidelberg(lines, fileName);
    switch (format) {
    case FileFormat::Tucson01:
    case FileFormat::Tucson001:
        return parseDecadal(lines, fileName, format);
    case FileFormat::Compact:
        return parseCompact(lines, fileName);
    case FileFormat::Chronology:
        return parseChronology(lines, fileName);
    case FileFormat::Spreadsheet:
        return parseDelimited(lines, fileName);
    case FileFormat::Meteorological:
        return parseMeteorological(lines, fileName);
    case FileFormat::OneColumn:
    case FileFormat::YearValue:
    case FileFormat::ValueYear:
        return parseColumns(lines, fileName, format);
    case FileFormat::Heidelberg:
        return parseHeidelberg(lines, fileName);
    case FileFormat::Accurite:
        throw ReadError(
            fileName, 0,
            "Accurite measurements cannot be read: no public description of that "
            "format is known; save the series as decadal measurements (.rwl) or as delimited "
            "columns and read that file");
    case FileFormat::NotData:
        break;
    }
    throw ReadError(fileName, 0, "a file of no data holds no series");
}

SeriesSet readSeriesFile(const std::string& path, FileFormat format) {
    return parseSeries(loadFile(path), path, format);
}

bool isSupported(FileFormat format) {
    return format != FileFormat::Accurite && format != FileFormat::NotData;
}

FileInspection inspectText(const std::string& raw, const std::string& fileName) {
    FileInspection result;
    const std::vector<Line> lines = splitLines(withoutByteOrderMark(raw));
    auto readsAs = [&](FileFormat f) {
        try {
            SeriesSet set = parseSeries(raw, fileName, f);
            result.format = set.format;
            result.readable = true;
            return true;
        } catch (const ReadError& e) {
            if (result.problem.empty())
                result.problem = e.what();
            return false;
        }
    };
    if (looksHeidelberg(lines))
        return readsAs(FileFormat::Heidelberg), result;
    // The most particular layouts first: a compact file's data lines and a
    // chronology's lines can pass for decadal measurements, and decadal
    // measurements for looser columns.
    const bool compact = std::any_of(lines.begin(), lines.end(),
                                     [](const Line& l) { return isCompactHeader(l.text); });
    if (compact)
        return readsAs(FileFormat::Compact), result;
    if (readsAs(FileFormat::Chronology))
        return result;
    std::string decadalProblem;
    try {
        const FileFormat precision = decadalPrecision(lines, fileName);
        parseDecadal(lines, fileName, precision);
        result.format = precision;
        result.readable = true;
        return result;
    } catch (const ReadError& e) {
        decadalProblem = e.what();
    }
    for (FileFormat f : {FileFormat::Spreadsheet, FileFormat::Meteorological, FileFormat::YearValue,
                         FileFormat::ValueYear, FileFormat::OneColumn})
        if (readsAs(f))
            return result;
    // Most files that read as nothing are decadal measurements with a fault:
    // that fault is the one worth telling.
    result.problem = decadalProblem;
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

char codeOf(FileFormat format) {
    const int i = static_cast<int>(format);
    return i < static_cast<int>(std::strlen(kFormatCodes)) ? kFormatCodes[i] : '\0';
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
                                        "Not data",
                                        "Heidelberg"};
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
