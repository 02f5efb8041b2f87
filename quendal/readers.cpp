/*
 * Turns a file of tree-ring series into a SeriesSet. Bytes are loaded only from a regular file
 * within kLargestFile, a byte order mark is dropped (UTF-16 becomes UTF-8), and the text is split
 * into numbered lines. Any line over kLongestLine is refused before a parser runs. parseLines
 * picks the parser for the named format, unless the content is Heidelberg, which overrides it;
 * checkedValues then bounds the total and each value. inspectText guesses a format by trying
 * parsers from the most particular layout to the loosest, and keeps the complaint of the one that
 * got furthest; the shared text helpers of reader_text.h are defined here too.
 */
#include "readers.h"

#include "reader_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>

namespace quendal {

ReadError::ReadError(std::string file, int line, std::string reason)
    : std::runtime_error(file + (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                         ": " + reason),
      file_(std::move(file)), line_(line), reason_(std::move(reason)) {}

namespace reader_detail {

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes by range; 0xE9 is below 0x800, so it becomes 0xC3
// (0xC0 | 0xE9>>6) and then 0xA9 (0x80 | 0x29).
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

// Starts at byte 2 to skip the mark and reads two bytes per unit; an odd last byte is dropped, and
// the reserve is only a first guess at the output size.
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
        // Joins a high surrogate with a following low one, when both bytes of the low unit exist;
        // 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise the unit is
        // encoded alone.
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

// The UTF-8 mark is cut off; FF FE means little-endian and FE FF big-endian UTF-16; text with no
// mark is returned as it stands.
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
    int number = 1;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.push_back({number++, text.substr(start, i - start)});
        if (c == '\r') {
            size_t j = i;
            while (j + 1 < text.size() && text[j + 1] == '\r')
                ++j;
            if (j + 1 < text.size() && text[j + 1] == '\n')
                ++j;
            i = j;
        }
        start = i + 1;
    }
    // A file that ends in a line end adds no empty last line.
    if (start < text.size())
        lines.push_back({number, text.substr(start)});
    return lines;
}

namespace {
// isspace in the "C" locale, without a call per byte: the readers test every byte.
inline bool blank(char c) {
    // Space, plus tab, LF, VT, FF and CR (the codes 9 to 13).
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    // Some old files end with a DOS end-of-file byte.
    while (e > b && (blank(s[e - 1]) || s[e - 1] == '\x1a'))
        --e;
    // Returns the input itself when nothing was cut, which spares a substring. A 0x1A byte is cut
    // only at the end.
    return b == 0 && e == s.size() ? s : s.substr(b, e - b);
}

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Trims, then skips one leading '+', which from_chars does not take, and fails unless the whole
// token is used. On false, out cannot be relied on: "12x" writes 12 and still fails, and a number
// out of range fails.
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

// out is written only on success, because the parse goes into a local first.
bool parseDouble(const std::string& token, double& out) {
    const std::string t = trim(token);
    if (t.empty())
        return false;
    // from_chars: no locale and no stream per number, which a file of millions
    // of values would pay for many times over.
    const char* b = t.data();
    const char* const e = t.data() + t.size();
    if (*b == '+')
        ++b;
    // Only a sign, a dot or a digit may begin the number, so "inf", "nan" and "++1" fail; "1e3"
    // and ".5" pass.
    if (b == e || *b == '+' ||
        (*b != '-' && *b != '.' && !std::isdigit(static_cast<unsigned char>(*b))))
        return false; // from_chars would take "inf" and "nan"
    double v = 0;
    const auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// With most at 80, a 100-character text gives its first 80 characters and "...".
std::string quoted(const std::string& s, size_t most) {
    return s.size() <= most ? s : s.substr(0, most) + "...";
}

std::vector<std::string> words(const std::string& s, bool commas, size_t most) {
    std::vector<std::string> out;
    size_t start = 0;
    // Runs to i == size so the last word is flushed; separators next to each other give no empty
    // word, so "1,,2" with commas gives two words. The loop stops once most words are held.
    for (size_t i = 0; i <= s.size() && out.size() < most; ++i) {
        const bool end = i == s.size();
        if (!end) {
            const char c = s[i];
            // The DOS end-of-file byte separates words like a blank.
            if (!(blank(c) || c == '\x1a' || (commas && (c == ',' || c == ';'))))
                continue;
        }
        if (i > start)
            out.push_back(s.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

void checkYear(const std::string& file, int line, long long year) {
    if (year < kEarliestYear || year > kLatestYear)
        throw ReadError(file, line,
                        "year " + std::to_string(year) + " is outside " +
                            std::to_string(kEarliestYear) + " to " + std::to_string(kLatestYear));
}

// The gap counts the years left out between the two: 1900 then 1902 is a gap of 1, 1900 then 4901
// is 3000 and allowed, and 4902 is refused. A next year outside the limits is reported before any
// order fault.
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

// Built in the same shape as a ReadError message, so repairs and errors read alike.
std::string warningAt(const std::string& file, int line, const std::string& what) {
    return file + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + what;
}

// A first sight is stored and returned. On a repeat, the suffix for that id starts at 2 and is
// kept between calls, so suffixes already given are not tried again. A suffixed name that the file
// itself already used is skipped: after "A" and "A_2" are read, a second "A" gets "A_3".
std::string TakenIds::take(const std::string& id) {
    if (taken_.insert(id).second)
        return id;
    long long& k = nextSuffix_.try_emplace(id, 2).first->second;
    for (;; ++k) {
        std::string candidate = id + "_" + std::to_string(k);
        if (taken_.insert(candidate).second) {
            // Leaves k one past the suffix just given, so the next repeat starts there.
            ++k;
            return candidate;
        }
    }
}

bool isCompactHeader(const std::string& line) {
    const std::string t = trim(line);
    const size_t n = t.find("=N"), i = t.find("=I");
    return n != std::string::npos && i != std::string::npos && n < i && t.ends_with("~");
}

} // namespace reader_detail

using namespace reader_detail;

// Empty for a regular file, else the reason to give. Links are followed, so a link to a folder is
// reported as a folder; a status error or a missing path gives the cannot-open reason.
std::string notAFileReason(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec); // through links: what would be opened
    if (ec || !fs::exists(st))
        return std::string("cannot open the file: ") +
               (ec ? ec.message() : std::string("no such file"));
    switch (st.type()) {
    case fs::file_type::regular:
        return {};
    case fs::file_type::directory:
        return "a folder, not a file of series";
    case fs::file_type::fifo:
        return "a pipe, not a file of series: only files on disk are read";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device, not a file of series: only files on disk are read";
    case fs::file_type::socket:
        return "a socket, not a file of series: only files on disk are read";
    default:
        return "not a plain file: only files on disk are read";
    }
}

std::string loadFile(const std::string& path) {
    // Checked before the file is opened: opening a pipe with no writer would
    // wait for ever, and a device would be read without end.
    if (const std::string why = notAFileReason(path); !why.empty())
        throw ReadError(path, 0, why);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    auto tooLarge = [&](unsigned long long bytes) {
        return ReadError(path, 0,
                         "the file holds " + std::to_string(bytes) +
                             " bytes; files of series are read up to " +
                             std::to_string(kLargestFile / (1024 * 1024)) + " MB");
    };
    // When the size is known it is checked before any byte is read. If file_size failed, only the
    // bound in the read loop applies.
    if (!ec && size > kLargestFile)
        throw tooLarge(size);
    // Cleared so that the message does not report an errno left over from before.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ReadError(path, 0,
                        std::string("cannot open the file") +
                            (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    // Read up to one byte past the bound: a file that grew since is refused too.
    std::string all;
    all.reserve(ec ? 0 : static_cast<size_t>(size));
    char chunk[1 << 16];
    // Stops at end of file or once the text is over the bound, so at most one 64 KiB chunk past
    // kLargestFile is held.
    while (in && all.size() <= kLargestFile) {
        in.read(chunk, sizeof chunk);
        all.append(chunk, static_cast<size_t>(in.gcount()));
    }
    // bad() is a real read failure; the end of the file only sets eof and fail.
    if (in.bad())
        throw ReadError(path, 0, "cannot read the file");
    if (all.size() > kLargestFile)
        throw tooLarge(all.size());
    return all;
}

namespace {

// True only when the first non-blank line, trimmed and upper-cased, is exactly "HEADER:"; a file
// of blank lines gives false.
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

namespace {

SeriesSet parseLines(const std::vector<Line>& lines, const std::string& fileName,
                     FileFormat format) {
    // Heidelberg files have no code of their own: whatever code was named,
    // their content says what they are.
    if (format != FileFormat::NotData && looksHeidelberg(lines))
        return parseHeidelberg(lines, fileName);
    // NotData, and any value outside the cases, falls through to the last throw.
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

// Up to 15 significant digits: 0.1 prints "0.1" and 1e20 prints "1e+20".
std::string fmtValue(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// The first line that begins with the year (delimited columns, two columns):
// where a value the reader took from that year's row stands. 0 when none does.
int lineOfYear(const std::vector<Line>& lines, long long year) {
    for (const Line& l : lines) {
        // Only the first word of each line is split off, so a long row is not cut into all its
        // words.
        const std::vector<std::string> w = words(l.text, true, 1);
        long long y = 0;
        if (!w.empty() && parseInt(w.front(), y) && y == year)
            return l.number;
    }
    return 0;
}

// What every format must keep: values a ring or an index can have. `lines`
// names the line of a value too large where the format puts one year a line.
SeriesSet checkedValues(SeriesSet set, const std::vector<Line>* lines = nullptr) {
    // Sparse columns can spread a small file over many years: what the
    // analysis would hold is bounded here, not its file's size.
    size_t values = 0;
    for (const Series& s : set.series)
        values += s.values.size();
    // The bound is on the values the series span, gaps included, not on the size of the file.
    if (values > kMostValues)
        throw ReadError(set.fileName, 0,
                        std::to_string(set.series.size()) + " series over " +
                            std::to_string(values) + " years in all; at most " +
                            std::to_string(kMostValues) + " are analysed");
    for (const Series& s : set.series)
        for (size_t i = 0; i < s.values.size(); ++i)
            if (std::fabs(s.values[i]) > kLargestValue) { // NaN (missing) passes
                const long long year = s.firstYear + static_cast<long long>(i);
                const bool yearALine =
                    set.format == FileFormat::Spreadsheet || set.format == FileFormat::YearValue;
                throw ReadError(set.fileName, lines && yearALine ? lineOfYear(*lines, year) : 0,
                                "series " + s.id + ", year " + std::to_string(year) +
                                    ": a value of " + fmtValue(s.values[i]) +
                                    " is no ring width or index (at most " +
                                    fmtValue(kLargestValue) + ")");
            }
    return set;
}

// A line longer than any format writes is refused before a reader looks
// through it: a reader's passes over it would cost seconds and memory many
// times its size.
void checkLineLengths(const std::vector<Line>& lines, const std::string& file) {
    for (const Line& l : lines)
        if (l.text.size() > kLongestLine)
            throw ReadError(file, l.number,
                            "the line is " + std::to_string(l.text.size()) +
                                " characters long; no line of a file of series is longer than " +
                                std::to_string(kLongestLine));
}

} // namespace

// Decoding comes before splitting so that UTF-16 line ends are seen. Line lengths are checked
// before any parser runs, and values after the parse.
SeriesSet parseSeries(const std::string& raw, const std::string& fileName, FileFormat format) {
    const std::vector<Line> lines = splitLines(withoutByteOrderMark(raw));
    checkLineLengths(lines, fileName);
    return checkedValues(parseLines(lines, fileName, format), &lines);
}

// The path serves as the file name in every message.
SeriesSet readSeriesFile(const std::string& path, FileFormat format) {
    return parseSeries(loadFile(path), path, format);
}

bool isSupported(FileFormat format) {
    return format != FileFormat::Accurite && format != FileFormat::NotData;
}

FileInspection inspectText(const std::string& raw, const std::string& fileName) {
    FileInspection result;
    const std::string text = withoutByteOrderMark(raw);
    // Text made only of blanks and end-of-file bytes is reported as empty or blank and left
    // unreadable.
    if (std::all_of(text.begin(), text.end(), [](char c) { return blank(c) || c == '\x1a'; })) {
        result.problem =
            ReadError(fileName, 0,
                      text.empty() ? "the file is empty" : "the file holds only blank space")
                .what();
        return result;
    }
    const std::vector<Line> lines = splitLines(text);
    try {
        checkLineLengths(lines, fileName);
    } catch (const ReadError& e) {
        result.problem = e.what();
        return result;
    }
    // The complaint worth telling is that of the format the file nearly is:
    // the one whose reader got furthest into it before it stopped.
    int problemLine = -1;
    auto complaint = [&](const ReadError& e, bool onTie) {
        if (e.line() > problemLine || (onTie && e.line() == problemLine)) {
            problemLine = e.line();
            result.problem = e.what();
        }
    };
    // A parse failure competes by its line. A value fault after a full read sets problemLine to
    // the largest int, so the first such fault stays and no later parse error replaces it.
    auto readsAs = [&](FileFormat f) {
        SeriesSet read;
        try {
            read = parseLines(lines, fileName, f);
        } catch (const ReadError& e) {
            complaint(e, false);
            return false;
        }
        try {
            SeriesSet set = checkedValues(std::move(read), &lines);
            result.format = set.format;
            result.readable = true;
            return true;
        } catch (const ReadError& e) {
            // The file read to its end in this format: its fault is the one to tell.
            if (problemLine != std::numeric_limits<int>::max()) {
                problemLine = std::numeric_limits<int>::max();
                result.problem = e.what();
            }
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
    // One compact header line anywhere commits the file to Compact; no other format is tried.
    if (compact)
        return readsAs(FileFormat::Compact), result;
    if (readsAs(FileFormat::Chronology))
        return result;
    try {
        // The precision comes from the stop markers. A value fault is marked as final and
        // rethrown, so the catch below does not let it be replaced.
        const FileFormat precision = decadalPrecision(lines, fileName);
        SeriesSet read = parseDecadal(lines, fileName, precision);
        try {
            checkedValues(std::move(read), &lines);
        } catch (const ReadError& e) {
            problemLine = std::numeric_limits<int>::max();
            result.problem = e.what();
            throw;
        }
        result.format = precision;
        result.readable = true;
        return result;
    } catch (const ReadError& e) {
        // Most files that read as nothing are decadal measurements with a
        // fault: on a tie, that fault is the one told.
        if (problemLine != std::numeric_limits<int>::max())
            complaint(e, true);
    }
    // Tried in this order, the first that reads wins. If none does, result stays unreadable with
    // the best complaint.
    for (FileFormat f : {FileFormat::Spreadsheet, FileFormat::Meteorological, FileFormat::YearValue,
                         FileFormat::ValueYear, FileFormat::OneColumn})
        if (readsAs(f))
            return result;
    return result;
}

// Case-insensitive. The format is the code's index in kFormatCodes, which is searched up to its
// zero byte.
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
    // An index past the codes gives '\0'.
    return i < static_cast<int>(std::strlen(kFormatCodes)) ? kFormatCodes[i] : '\0';
}

const char* formatName(FileFormat format) {
    // The names follow the order of the enum values.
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
    // 0 for an empty set, otherwise the earliest first year of any series.
    int y = series.empty() ? 0 : series.front().firstYear;
    for (const Series& s : series)
        y = std::min(y, s.firstYear);
    return y;
}

int SeriesSet::lastYear() const {
    // 0 for an empty set, otherwise the latest last year of any series.
    int y = series.empty() ? 0 : series.front().lastYear();
    for (const Series& s : series)
        y = std::max(y, s.lastYear());
    return y;
}

// The sum of every series' length, gaps in a series included as its length counts them.
int SeriesSet::totalRings() const {
    int n = 0;
    for (const Series& s : series)
        n += s.length();
    return n;
}

} // namespace quendal
