// The Heidelberg format: per series a HEADER: block of Key=Value lines and a
// DATA: block whose layout names it: Tree (or Single) one value per ring,
// HalfChrono (Double) a value and its sample depth, Chrono (Quad) a value, its
// sample depth and the counts of series rising and falling.
#include "reader_text.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace quendal::reader_detail {

std::optional<double> heidelbergUnit(const std::string& value) {
    std::string u;
    for (char c : upperAscii(value))
        if (!std::isspace(static_cast<unsigned char>(c)))
            u += c;
    if (u == "MM")
        return 1;
    if (u.starts_with("1/") && u.ends_with("MM")) {
        long long d;
        // `substr(2, size - 4)` takes what lies between "1/" and "MM". For "1/100MM" that is
        // "100", giving 0.01; the divisor must be 1 to 100000.
        if (parseInt(u.substr(2, u.size() - 4), d) && d > 0 && d <= 100000)
            return 1.0 / static_cast<double>(d);
    }
    // A plain factor before "MM", such as "0.5MM", gives 0.5 mm per stored number. No value is
    // returned for anything else, so that the caller can choose a fallback.
    if (u.ends_with("MM")) {
        double d;
        if (parseDouble(u.substr(0, u.size() - 2), d) && d > 0)
            return d;
    }
    return std::nullopt;
}

namespace {

// One HEADER:/DATA: pair as parseHeidelberg gathers it, before any number is read. The line
// numbers are kept for errors and warnings, and dataLine stays 0 until a DATA: line is seen.
struct Block {
    int headerLine = 0, dataLine = 0;
    // A key written twice keeps only its last value, because parseHeidelberg assigns over earlier
    // ones.
    std::map<std::string, std::pair<std::string, int>> keys; // upper-case key -> value, line
    std::string layout;                                      // upper case
    std::vector<Line> data;

    // Returns a pointer into `keys`, valid as long as the block lives, or null when the key is
    // absent.
    const std::pair<std::string, int>* key(const std::string& name) const {
        const auto it = keys.find(name);
        return it == keys.end() ? nullptr : &it->second;
    }
};

// Numbers of one data line: blank-separated, or in fixed fields of `width`
// where wide numbers touch. With one value per ring a line may end in a note.
bool lineNumbers(const std::string& text, int width, bool oneValue, std::vector<long long>& out) {
    // Three readings are tried in order: blank-separated integers, then fixed fields, then one
    // number and a note. `out` is appended to only on success, so numbers from earlier lines stay
    // in place.
    std::vector<long long> found;
    bool all = true;
    for (const std::string& w : words(text)) {
        long long v;
        if (!parseInt(w, v)) {
            all = false;
            break;
        }
        found.push_back(v);
    }
    if (all) {
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }
    // Trailing blanks are stripped so that they do not form a last field. A final field shorter
    // than `width` is parsed as it stands. For example, "123456789012" at width 6 gives 123456 and
    // 789012.
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    found.clear();
    all = true;
    for (size_t p = 0; p < s.size() && all; p += static_cast<size_t>(width)) {
        long long v;
        // The loop stops at the first field that fails. The value pushed on that failure is thrown
        // away along with `found`.
        all = parseInt(s.substr(p, static_cast<size_t>(width)), v);
        found.push_back(v);
    }
    if (all) {
        out.insert(out.end(), found.begin(), found.end());
        return true;
    }
    const std::vector<std::string> w = words(text);
    long long v;
    // Any text after the first number is dropped as a note. This is only allowed when each ring
    // has a single value, since otherwise the group would lose its depth.
    if (oneValue && !w.empty() && parseInt(w[0], v)) { // a value and a note
        out.push_back(v);
        return true;
    }
    return false;
}

// With no Unit= key, values read as 1/100 mm. An unknown unit gives the same reading plus a
// warning that points at the key's line.
double unitOf(const Block& b, const std::string& file, std::vector<std::string>& warnings) {
    const auto* unit = b.key("UNIT");
    if (!unit)
        return 0.01;
    if (const std::optional<double> mm = heidelbergUnit(unit->first))
        return *mm;
    warnings.push_back(
        warningAt(file, unit->second, "unit \"" + unit->first + "\" not known; read as 1/100 mm"));
    return 0.01;
}

// `found` is false for a missing or blank key, and 0 is then returned. A value that is not an
// integer throws at the key's line; the message speaks of Length for LENGTH and of a year for any
// other key.
long long keyNumber(const Block& b, const std::string& name, const std::string& file, bool& found) {
    const auto* k = b.key(name);
    found = k && !trim(k->first).empty();
    if (!found)
        return 0;
    long long v;
    if (!parseInt(k->first, v))
        throw ReadError(file, k->second,
                        name == "LENGTH" ? "Length= is not a whole number"
                                         : "not a year: \"" + k->first + "\"");
    return v;
}

// A yes-or-no key: true or false, none when the value says neither.
std::optional<bool> flagOf(const std::string& value) {
    // Only the whole trimmed, upper-cased value is matched, not a word inside it. A blank value
    // counts as no.
    const std::string u = upperAscii(trim(value));
    for (const char* yes : {"+", "1", "Y", "YES", "JA", "J", "TRUE", "P", "PRESENT", "WK"})
        if (u == yes)
            return true;
    for (const char* no : {"", "-", "0", "N", "NO", "NEIN", "FALSE", "NONE", "KEINE", "ABSENT"})
        if (u == no)
            return false;
    return std::nullopt;
}

// SapWoodRings, WaldKante (waney edge, perhaps naming its season) and Pith.
void readTimberEnd(const Block& b, const std::string& file, Series& s,
                   std::vector<std::string>& warnings) {
    if (const auto* k = b.key("SAPWOODRINGS"); k && !trim(k->first).empty()) {
        long long v;
        // A value that is not a number, or lies outside 0 to 1000, leaves `sapwoodRings` untouched
        // and only adds a warning.
        if (parseInt(trim(k->first), v) && v >= 0 && v <= 1000)
            s.sapwoodRings = static_cast<int>(v);
        else
            warnings.push_back(warningAt(file, k->second,
                                         "SapWoodRings=" + trim(k->first) +
                                             " is not a number of rings; left out"));
    }
    if (const auto* k = b.key("WALDKANTE")) {
        const std::string u = upperAscii(trim(k->first));
        static const std::pair<const char*, const char*> seasons[] = {
            {"WINTER", "winter"}, {"SOMMER", "summer"}, {"SUMMER", "summer"}, {"FRUEH", "spring"},
            {"SPRING", "spring"}, {"HERBST", "autumn"}, {"AUTUMN", "autumn"}};
        // Every entry is scanned and the last match in table order wins. For example,
        // "Sommer/Herbst" matches SOMMER and then HERBST, and so reads as autumn.
        for (const auto& [word, season] : seasons)
            if (u.find(word) != std::string::npos)
                s.waneyEdgeSeason = season;
        const std::optional<bool> flag = flagOf(k->first);
        // A yes-or-no word decides first. Otherwise a season, or "WK" anywhere in the value, means
        // a waney edge: "WK-Winter" gives true with winter. A warning is added only when neither
        // applies.
        s.waneyEdge =
            flag ? *flag : !s.waneyEdgeSeason.empty() || u.find("WK") != std::string::npos;
        if (!flag && !s.waneyEdge)
            warnings.push_back(
                warningAt(file, k->second,
                          "WaldKante=" + trim(k->first) + " not known; read as no waney edge"));
    }
    if (const auto* k = b.key("PITH")) {
        const std::optional<bool> flag = flagOf(k->first);
        // An unknown Pith= value reads as no pith and adds a warning.
        s.pith = flag.value_or(false);
        if (!flag)
            warnings.push_back(warningAt(file, k->second,
                                         "Pith=" + trim(k->first) + " not known; read as no pith"));
    }
}

Series seriesOf(const Block& b, const std::string& file, size_t index,
                std::vector<std::string>& warnings) {
    int stride = 0;
    // Stride is the count of numbers per ring: 1, 2 or 4. Layout names arrive already upper-cased
    // from parseHeidelberg.
    if (b.layout == "TREE" || b.layout == "SINGLE")
        stride = 1;
    else if (b.layout == "HALFCHRONO" || b.layout == "DOUBLE")
        stride = 2;
    else if (b.layout == "CHRONO" || b.layout == "QUAD")
        stride = 4;
    else
        throw ReadError(file, b.dataLine,
                        "data layout \"" + b.layout +
                            "\" not known (Tree, HalfChrono, Chrono, Single, Double, Quad)");
    std::vector<long long> numbers;
    int lastDataLine = b.dataLine;
    for (const Line& l : b.data) {
        if (trim(l.text).empty())
            continue;
        // Chrono fields are 5 characters wide and the others 6. Blank data lines were skipped
        // above, so they never fail here.
        if (!lineNumbers(l.text, stride == 4 ? 5 : 6, stride == 1, numbers))
            throw ReadError(file, l.number,
                            "not a line of whole numbers: \"" + trim(l.text) + "\"");
        lastDataLine = l.number;
    }
    Series s;
    const auto* code = b.key("KEYCODE");
    s.id =
        code && !trim(code->first).empty() ? trim(code->first) : "FH" + std::to_string(index + 1);
    bool hasLength = false, hasBegin = false, hasEnd = false;
    long long length = keyNumber(b, "LENGTH", file, hasLength);
    const long long begin = keyNumber(b, "DATEBEGIN", file, hasBegin);
    const long long end = keyNumber(b, "DATEEND", file, hasEnd);
    // Integer division drops a trailing group that is only partly filled.
    const long long rings = static_cast<long long>(numbers.size()) / stride;
    if (!hasLength) {
        // Without a length the last line's zeros are only its filling.
        length = rings;
        // Only the first number of each group, the value, is tested. For example, a Tree block of
        // 10 numbers whose last three are 0 gets length 7.
        while (length > 0 && numbers[static_cast<size_t>((length - 1) * stride)] == 0)
            --length;
    }
    // The upper bound keeps the length within the calendar span allowed by kEarliestYear and
    // kLatestYear.
    if (length <= 0 || length > kLatestYear - kEarliestYear + 1)
        throw ReadError(file, hasLength ? b.key("LENGTH")->second : b.dataLine,
                        "series " + s.id + ": no values (Length " + std::to_string(length) + ")");
    // More rings than Length are allowed; those beyond it are never read.
    if (rings < length)
        throw ReadError(file, lastDataLine,
                        "series " + s.id + " has " + std::to_string(rings) +
                            " values where Length=" + std::to_string(length));
    // Dates are written as historians write them, with no year 0: 1 BC is
    // -1. Here years run on without a gap, 1 BC being year 0.
    auto onward = [](long long written) { return written < 0 ? written + 1 : written; };
    // An undated series with neither DateBegin nor DateEnd starts at year 1.
    long long first = 1;
    if (hasBegin) {
        checkYear(file, b.key("DATEBEGIN")->second, begin);
        first = onward(begin);
        // Example: DateBegin=-2 with 4 values gives first -1 and last 2. DateEnd=2 then agrees,
        // since onward(2) = 2 = -1 + 3; the written years are -2, -1, 1 and 2.
        if (hasEnd && onward(end) != first + length - 1)
            throw ReadError(file, b.key("DATEEND")->second,
                            "series " + s.id + ": DateBegin=" + std::to_string(begin) +
                                ", DateEnd=" + std::to_string(end) + " and " +
                                std::to_string(length) + " values do not agree");
    } else if (hasEnd) {
        checkYear(file, b.key("DATEEND")->second, end);
        // With only DateEnd, the first year is counted back, e.g. DateEnd=1850 with 51 values
        // gives 1800.
        first = onward(end) - length + 1;
    }
    // Both ends are checked against the calendar and reported at the header line, so a valid
    // DateBegin still fails if the series runs past the latest year.
    checkYear(file, b.headerLine, first);
    checkYear(file, b.headerLine, first + length - 1);
    // The warning quotes the written year and its year on the unbroken count: DateBegin=-100 is
    // reported as -99.
    if (hasBegin ? begin < 0 : hasEnd && onward(end) - length + 1 < 0)
        warnings.push_back(warningAt(file, b.headerLine,
                                     "series " + s.id +
                                         " dated before the common era: with no year 0 in the "
                                         "file, 1 BC is year 0 here, " +
                                         std::to_string(hasBegin ? begin : end) + " is " +
                                         std::to_string(hasBegin ? first : first + length - 1)));
    s.firstYear = static_cast<int>(first);
    const double unit = unitOf(b, file, warnings);
    for (long long i = 0; i < length; ++i) {
        const long long v = numbers[static_cast<size_t>(i * stride)];
        if (stride == 1) {
            // In Tree layout a negative value is missing, while 0 stays as 0.0, which the report
            // counts as an absent ring.
            s.values.push_back(v < 0 ? kMissing : static_cast<double>(v) * unit);
        } else {
            const long long depth = numbers[static_cast<size_t>(i * stride + 1)];
            // In chronologies a value or depth of 0 or less marks the year missing, with depth 0.
            const bool missing = v <= 0 || depth <= 0;
            s.values.push_back(missing ? kMissing : static_cast<double>(v) * unit);
            // Depth is capped at 2^30 so that it fits an int.
            s.depth.push_back(missing ? 0 : static_cast<int>(std::min<long long>(depth, 1 << 30)));
        }
    }
    s.chronology = stride > 1;
    readTimberEnd(b, file, s, warnings);
    return s;
}

} // namespace

// A line-by-line state machine splits the file into blocks. Each block is then read by seriesOf in
// file order, and its id is made unique through `taken`. Any ReadError stops the whole file.
SeriesSet parseHeidelberg(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Heidelberg;
    TakenIds taken;
    std::vector<Block> blocks;
    enum { Before, InHeader, InData } state = Before;
    for (const Line& l : lines) {
        const std::string t = trim(l.text);
        const std::string u = upperAscii(t);
        // A new HEADER: also ends the DATA: block before it, so blocks need no closing line.
        if (u == "HEADER:") {
            blocks.emplace_back();
            blocks.back().headerLine = l.number;
            state = InHeader;
        } else if (u.starts_with("DATA:")) {
            if (state != InHeader)
                throw ReadError(file, l.number, "DATA: without a HEADER: before it");
            blocks.back().dataLine = l.number;
            // The layout follows on the DATA: line itself: "DATA:Tree" gives "TREE".
            blocks.back().layout = trim(u.substr(5));
            state = InData;
        } else if (state == InHeader) {
            if (t.empty())
                continue;
            const size_t eq = t.find('=');
            if (eq == std::string::npos)
                throw ReadError(file, l.number, "a header line without Key=Value: \"" + t + "\"");
            // Keys are upper-cased while values keep their case. A later line with the same key
            // replaces the earlier one.
            blocks.back().keys[upperAscii(trim(t.substr(0, eq)))] = {trim(t.substr(eq + 1)),
                                                                     l.number};
        } else if (state == InData) {
            // Blank lines are kept here and skipped later by seriesOf.
            blocks.back().data.push_back(l);
        } else if (!t.empty()) {
            throw ReadError(file, l.number, "text before the first HEADER:");
        }
    }
    if (blocks.empty())
        throw ReadError(file, 0, "no HEADER: block");
    for (size_t k = 0; k < blocks.size(); ++k) {
        if (!blocks[k].dataLine)
            throw ReadError(file, blocks[k].headerLine, "a HEADER: block without DATA:");
        Series s = seriesOf(blocks[k], file, k, set.warnings);
        // When `take` returns an id other than the one given, that id was already in use. The
        // series takes the returned id, and a warning records the change.
        if (const std::string renamed = taken.take(s.id); renamed != s.id) {
            set.warnings.push_back(
                warningAt(file, blocks[k].headerLine,
                          "KeyCode " + s.id + " appears again; read as " + renamed));
            s.id = renamed;
        }
        set.series.push_back(std::move(s));
    }
    return set;
}

} // namespace quendal::reader_detail
