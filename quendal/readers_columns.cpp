// Column formats: one or two columns of one series, delimited columns of many
// series under a header line, and meteorological records (a year and twelve
// monthly values on a line).
#include "reader_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

namespace quendal::reader_detail {

namespace {

// Keeps the text after the last slash or backslash (when there is none, npos + 1 wraps to 0 and
// the whole name stays), cuts it at its first dot and keeps at most eight characters:
// "data/oak12.txt" gives "oak12", while ".rwl" leaves nothing and gives "SERIES".
std::string idFromFileName(const std::string& file) {
    std::string base = file.substr(file.find_last_of("/\\") + 1);
    base = base.substr(0, base.find('.'));
    if (base.size() > 8)
        base.resize(8);
    return base.empty() ? "SERIES" : base;
}

// The data bank's missing-value codes.
bool isMissingCode(double v) {
    // Exact comparison, so -999.0 matches but -999.5 does not.
    return v == -999 || v == -9999;
}

// Values of one series by year, with missing years filled in.
struct YearColumn {
    // `first` is the year of values[0] and `last` the year of values.back(); both mean nothing
    // until `started` is set by the first add.
    long long first = 0, last = 0;
    bool started = false;
    std::vector<double> values;

    // The first call only checks its year; each later one checks it against `last` and pads the
    // years between with kMissing: after 1900, a value for 1903 adds two missing values for 1901
    // and 1902, then the value.
    void add(const std::string& file, int line, long long year, double value) {
        if (!started) {
            checkYear(file, line, year);
            first = year;
            started = true;
        } else {
            checkNextYear(file, line, last, year);
            values.resize(values.size() + static_cast<size_t>(year - last - 1), kMissing);
        }
        last = year;
        values.push_back(value);
    }
};

// A series from values by year, without the missing years at either end;
// false when no value is left.
bool seriesFrom(const std::string& id, long long firstYear, const std::vector<double>& values,
                Series& out) {
    // Only the ends are trimmed and inner missing years stay: values [M, 5, M, 7, M] from 1800
    // give b = 1 and e = 4, so the series is [5, M, 7] from 1801.
    size_t b = 0, e = values.size();
    while (b < e && isMissing(values[b]))
        ++b;
    while (e > b && isMissing(values[e - 1]))
        --e;
    if (b == e)
        return false;
    out.id = id;
    out.firstYear = static_cast<int>(firstYear + static_cast<long long>(b));
    out.values.assign(values.begin() + static_cast<long>(b), values.begin() + static_cast<long>(e));
    return true;
}

} // namespace

SeriesSet parseColumns(const std::vector<Line>& lines, const std::string& file, FileFormat format) {
    SeriesSet set;
    set.fileName = file;
    set.format = format;
    YearColumn column;
    std::vector<double> plain; // one column: no years
    // A valid line has exactly `want` words: one value, or a year and a value in the order the
    // format names.
    const size_t want = format == FileFormat::OneColumn ? 1 : 2;
    bool started = false;
    for (const Line& line : lines) {
        const std::vector<std::string> w = words(line.text, true, want + 1);
        if (w.empty())
            continue;
        double value = 0;
        long long year = 0;
        bool ok = w.size() == want;
        if (ok && format == FileFormat::OneColumn)
            ok = parseDouble(w[0], value);
        else if (ok)
            ok = format == FileFormat::YearValue ? parseInt(w[0], year) && parseDouble(w[1], value)
                                                 : parseDouble(w[0], value) && parseInt(w[1], year);
        // Before the first data line, a line with any word that is not a number is taken as a
        // heading and skipped. A line of only numbers but the wrong count, or any bad line once
        // data has started, throws: in YearValue, "Year Width" is skipped but a lone "1850"
        // throws.
        if (!ok) {
            const bool numbers = std::all_of(w.begin(), w.end(), [](const std::string& x) {
                double v;
                return parseDouble(x, v);
            });
            if (!started && !numbers)
                continue; // a heading line
            throw ReadError(file, line.number,
                            (format == FileFormat::OneColumn ? std::string("expected one number")
                             : format == FileFormat::YearValue
                                 ? std::string("expected two columns: year, value")
                                 : std::string("expected two columns: value, year")) +
                                ", found \"" + quoted(trim(line.text)) + "\"");
        }
        started = true;
        // Plain values may be indices below zero; only the missing-value codes are special.
        if (isMissingCode(value))
            value = kMissing;
        if (format == FileFormat::OneColumn) {
            // Checked before each push, so a line is refused once more than kLatestYear values are
            // held; the values count from year 1.
            if (plain.size() > static_cast<size_t>(kLatestYear))
                throw ReadError(file, line.number,
                                "more than " + std::to_string(kLatestYear) + " values");
            plain.push_back(value);
        } else {
            column.add(file, line.number, year, value);
        }
    }
    // One series: the years the file lists are its span, missing ends and all
    // (a saved master keeps its span so).
    Series s;
    // Unlike the delimited reader, the span is not trimmed. When no data line was read,
    // `column.first` stays 0 and the values are empty, and the check below throws, since all_of
    // over nothing is true.
    s.id = idFromFileName(file);
    s.firstYear = format == FileFormat::OneColumn ? 1 : static_cast<int>(column.first);
    s.values = format == FileFormat::OneColumn ? plain : column.values;
    if (std::all_of(s.values.begin(), s.values.end(), isMissing))
        throw ReadError(file, 0, "no values found");
    set.series.push_back(std::move(s));
    return set;
}

// ---- delimited columns -----------------------------------------------------------------

namespace {

// Cells of a line; a cell in double quotes may hold the separator.
std::vector<std::string> cells(const std::string& line, char separator) {
    // Quotes toggle a quoted cell and are dropped, and a doubled quote inside one stands for one
    // quote: with ',' the line "a,b",c gives the cells a,b and c. Every cell is trimmed, and a
    // trailing separator gives a last empty cell.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == separator && !quoted) {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(trim(cur));
    return out;
}

// Only a strictly larger count replaces the best, so a tie goes to the earlier candidate (tab,
// then semicolon, then comma). "year;a,b;c" has two semicolons against one comma, so ';' wins. The
// result is '\0' when none of the three appears.
char separatorOf(const std::string& header) {
    const std::array<char, 3> candidates = {'\t', ';', ','};
    char best = '\0';
    long most = 0;
    for (char c : candidates) {
        const long n = std::count(header.begin(), header.end(), c);
        if (n > most) {
            most = n;
            best = c;
        }
    }
    return best;
}

// Any character that is not a tab or a semicolon is named comma; the only callers pass a separator
// chosen by separatorOf.
std::string separatorName(char c) {
    return c == '\t' ? "tab" : c == ';' ? "semicolon" : "comma";
}

} // namespace

SeriesSet parseDelimited(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Spreadsheet;
    // The header is the first line that is not blank.
    auto line = lines.begin();
    while (line != lines.end() && trim(line->text).empty())
        ++line;
    if (line == lines.end())
        throw ReadError(file, 0, "the file is empty");
    const char sep = separatorOf(line->text);
    if (!sep)
        throw ReadError(file, line->number,
                        "no comma, semicolon or tab in the header line: not delimited columns");
    // Counted before the cells are made: a header of millions of names is refused at once.
    const size_t separators =
        static_cast<size_t>(std::count(line->text.begin(), line->text.end(), sep));
    // The year column takes one cell, so n separators name n series, and the bound is exactly
    // kMostSeries.
    if (separators > kMostSeries)
        throw ReadError(file, line->number,
                        "the header line names " + std::to_string(separators) +
                            " series or more; at most " + std::to_string(kMostSeries) +
                            " are read");
    const std::vector<std::string> header = cells(line->text, sep);
    // Possible even though a separator was found: one that stands only inside quotes leaves a
    // single cell.
    if (header.size() < 2)
        throw ReadError(file, line->number, "the header line names no series");
    // A whole number followed by numbers only is a row of data, so a file without a header is
    // refused here rather than read with numbers as names.
    long long firstYear;
    if (parseInt(header[0], firstYear) &&
        std::all_of(header.begin() + 1, header.end(), [](const std::string& c) {
            double v;
            return parseDouble(c, v);
        }))
        throw ReadError(file, line->number,
                        "the first line holds numbers, not the names of the series");
    std::vector<std::string> names;
    TakenIds taken; // hashed: wide files stay linear
    for (size_t k = 1; k < header.size(); ++k) {
        // An empty name is numbered by its 1-based place among all the cells, the year column
        // included: an empty second cell gives "COL2".
        std::string name = header[k].empty() ? "COL" + std::to_string(k + 1) : header[k];
        if (const std::string renamed = taken.take(name); renamed != name) {
            set.warnings.push_back(warningAt(
                file, line->number, "column name " + name + " appears again; read as " + renamed));
            name = renamed;
        }
        names.push_back(name);
    }
    // columns[k] holds the values of names[k], read from cell k + 1 of each row.
    std::vector<YearColumn> columns(names.size());
    const int headerLine = line->number;
    bool anyRow = false;
    for (++line; line != lines.end(); ++line) {
        if (trim(line->text).empty())
            continue;
        std::vector<std::string> c = cells(line->text, sep);
        // Spreadsheets write empty cells up to the widest row.
        while (c.size() > header.size() && c.back().empty())
            c.pop_back();
        // A row may fall short of the header only by error; trailing empty cells beyond the
        // header's width were dropped above.
        if (c.size() != header.size())
            throw ReadError(file, line->number,
                            std::to_string(c.size()) + " columns where the header line (line " +
                                std::to_string(headerLine) + ") has " +
                                std::to_string(header.size()) + " (" + separatorName(sep) +
                                " separated)");
        long long year;
        if (!parseInt(c[0], year))
            throw ReadError(file, line->number, "not a year in the first column: \"" + c[0] + "\"");
        for (size_t k = 0; k < names.size(); ++k) {
            std::string cell = c[k + 1];
            double v = kMissing;
            // Empty, NA and NaN cells (any case) are missing. Under tab or semicolon separators a
            // decimal comma becomes a point ("1,25" reads 1.25); under commas it would already
            // have split the cell.
            if (!cell.empty() && upperAscii(cell) != "NA" && upperAscii(cell) != "NAN") {
                if (sep != ',')
                    std::replace(cell.begin(), cell.end(), ',', '.');
                if (!parseDouble(cell, v))
                    throw ReadError(file, line->number,
                                    "not a number in column " + names[k] + ": \"" + c[k + 1] +
                                        "\"");
                if (isMissingCode(v))
                    v = kMissing;
            }
            // Every column gets every row's year, missing values included, so all columns share
            // the row years and the same gaps.
            columns[k].add(file, line->number, year, v);
        }
        anyRow = true;
    }
    if (!anyRow)
        throw ReadError(file, headerLine, "no rows of values under the header line");
    // Each column loses its missing ends on its own, so columns may begin and end in different
    // years; a column left with no value is dropped with a warning.
    for (size_t k = 0; k < names.size(); ++k) {
        Series s;
        if (seriesFrom(names[k], columns[k].first, columns[k].values, s))
            set.series.push_back(std::move(s));
        else
            set.warnings.push_back(
                warningAt(file, headerLine, "column " + names[k] + " holds no value; left out"));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no column holds a value");
    return set;
}

// ---- meteorological ----------------------------------------------------------------------

SeriesSet parseMeteorological(const std::vector<Line>& lines, const std::string& file) {
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Meteorological;
    // Indices 0-11 are January to December, 12 the annual mean.
    std::vector<YearColumn> columns(13); // twelve months and the annual mean
    bool started = false;
    for (const Line& line : lines) {
        // At most fourteen words are asked for, so a size of 14 means more than twelve values on
        // the line.
        const std::vector<std::string> w = words(line.text, true, 14);
        if (w.empty())
            continue;
        long long year = 0;
        // A line is numeric when its first word is a whole number and every other word is a number
        // or NA.
        bool numeric = parseInt(w[0], year);
        for (size_t k = 1; numeric && k < w.size(); ++k) {
            double v;
            numeric = upperAscii(w[k]) == "NA" || parseDouble(w[k], v);
        }
        // Until the first line of a year and twelve numeric values, every other line is skipped as
        // a heading.
        if (!started && (!numeric || w.size() != 13))
            continue; // heading lines
        // Names the first word that is neither a number nor NA. When every word is a number, the
        // fault is a first word that is not whole, such as "1850.5".
        if (!numeric) {
            for (const std::string& x : w) {
                double v;
                if (!parseDouble(x, v) && upperAscii(x) != "NA")
                    throw ReadError(file, line.number, "not a number: \"" + x + "\"");
            }
            throw ReadError(file, line.number, "not a year: \"" + w[0] + "\"");
        }
        if (w.size() != 13)
            throw ReadError(
                file, line.number,
                "expected a year and 12 monthly values, found " +
                    (w.size() == 14 ? std::string("more than 12") : std::to_string(w.size() - 1)) +
                    " values");
        started = true;
        double sum = 0;
        int present = 0;
        // Each value here was checked as a number or NA, so the result of parseDouble is not
        // tested again. Besides NA, the codes -999, -9999, -99.9 and -99.99 mean missing.
        for (size_t k = 0; k < 12; ++k) {
            double v = kMissing;
            if (upperAscii(w[k + 1]) != "NA") {
                parseDouble(w[k + 1], v);
                // Climate records write their missing months so.
                if (isMissingCode(v) || v == -99.9 || v == -99.99)
                    v = kMissing;
            }
            if (!isMissing(v)) {
                sum += v;
                ++present;
            }
            columns[k].add(file, line.number, year, v);
        }
        // The annual mean is taken only when all twelve months are present: a year with one month
        // missing has a missing annual value rather than a mean of eleven.
        columns[12].add(file, line.number, year, present == 12 ? sum / 12 : kMissing);
    }
    if (!started)
        throw ReadError(file, 0, "no lines of a year and 12 monthly values found");
    // Months with no value at all are dropped without a warning, unlike empty columns in the
    // delimited reader.
    for (size_t k = 0; k < 13; ++k) {
        Series s;
        if (seriesFrom(k < 12 ? kMonths[k] : "ANNUAL", columns[k].first, columns[k].values, s))
            set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "every monthly value is missing");
    return set;
}

} // namespace quendal::reader_detail
