// Decadal measurements, compact format and data-bank chronologies: the
// fixed-column formats of the tree-ring data bank.
#include "reader_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace quendal::reader_detail {

namespace {

// ---- decadal measurements ------------------------------------------------------

// One six-column field after the year: a number, a word standing for a width
// ("gap", "NaN", "."), or nothing.
struct Field {
    enum Kind { Blank, Number, Word } kind = Blank;
    long long value = 0;
    std::string word;
};

struct DecadeLine {
    int number;
    std::string id;
    long long year;
    std::vector<Field> fields; // up to the last that is not blank
    std::string ignored;       // a word in the slot after the decade, left out
    bool textAfter = false;    // text beyond the eleventh field, left out
    int valuesAt = 0;          // column its values begin at; 0: read as words
    bool signInId = false;     // a year before -999, its sign in the id's last column
    long long written = 0;     // the year with digits of the id glued to it
    bool offColumns = false;   // values off their fields, read in the file's columns
};

// Later than any ring measured for a long while yet: a line's reading that
// gives such a year is taken only when no other reading of it is left.
constexpr long long kLatestPlausibleYear = 2100;

// The year ending in column `end` (0-based): at most four digits and a sign,
// so that an id touching its year keeps its own characters.
bool yearEndingAt(const std::string& s, int end, long long& year, int& idEnd) {
    int i = end, digits = 0;
    while (i >= 0 && digits < 4 &&
           std::isdigit(static_cast<unsigned char>(s[static_cast<size_t>(i)]))) {
        --i;
        ++digits;
    }
    if (digits == 0)
        return false;
    const bool negative = i >= 0 && s[static_cast<size_t>(i)] == '-';
    year = std::stoll(s.substr(static_cast<size_t>(end - digits + 1), static_cast<size_t>(digits)));
    if (negative) {
        year = -year;
        --i;
    }
    idEnd = i + 1;
    return true;
}

std::string rightTrimmed(std::string s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\x1a'))
        s.pop_back();
    return s;
}

// A line's text by characters, not bytes: an id in Cyrillic letters takes as
// many columns as one in Latin letters.
class Columns {
public:
    explicit Columns(const std::string& s) : s_(s) {
        for (size_t i = 0; i < s.size(); ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80)
                starts_.push_back(i);
    }
    int size() const { return static_cast<int>(starts_.size()); }
    // Columns [from, to), 0-based, clipped to the line.
    std::string text(int from, int to) const {
        from = std::clamp(from, 0, size());
        to = std::clamp(to, from, size());
        const size_t b = from < size() ? starts_[static_cast<size_t>(from)] : s_.size();
        const size_t e = to < size() ? starts_[static_cast<size_t>(to)] : s_.size();
        return s_.substr(b, e - b);
    }

private:
    const std::string& s_;
    std::vector<size_t> starts_;
};

bool hasDigit(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A token that is no number at all: what some files write for a ring not
// measured ("gap", ".", also with digits: "AZP3", "999FR-002"). A number
// that is not whole ("1.5") or has one stray letter ("1x", a typing slip) is
// no word but a fault.
bool isWord(const std::string& token) {
    if (token.empty() || token.find_first_of(" \t") != std::string::npos)
        return false;
    if (!hasDigit(token))
        return true;
    double number = 0;
    return std::count_if(token.begin(), token.end(),
                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) >= 2 &&
           !parseDouble(token, number);
}

// The year in the four columns before `valuesAt` and the id before it. A
// year before -999 takes a fifth column, the id's last ("MNP147M-1230",
// "MWK001 -1750"), as the standard reader reads such files. With `touching`,
// the first value may touch the year (a six-digit width fills its field):
// allowed only at the column the file's other lines set.
bool yearBefore(const Columns& c, int valuesAt, DecadeLine& out, bool touching = false) {
    if (valuesAt < 5 || c.size() <= valuesAt - 4)
        return false;
    // The year ends where the values begin: a blank must part them, or the
    // sign of a negative value.
    if (c.size() > valuesAt) {
        const char next = c.text(valuesAt, valuesAt + 1)[0];
        if (!std::isspace(static_cast<unsigned char>(next)) && next != '-' &&
            !(touching && std::isdigit(static_cast<unsigned char>(next))))
            return false;
    }
    const std::string field = trim(c.text(valuesAt - 4, valuesAt));
    size_t digits = field.size() - (field.starts_with('-') ? 1 : 0);
    if (digits == 0 || digits > 4 || !parseInt(field, out.year) || field.starts_with('+'))
        return false;
    int idEnd = valuesAt - 4;
    if (digits == 4 && field.size() == 4 && valuesAt >= 6 && c.text(idEnd - 1, idEnd) == "-") {
        out.year = -out.year;
        --idEnd;
        out.signInId = true;
    } else
        out.signInId = false;
    out.id = trim(c.text(0, idEnd));
    // Digits of the id's last word glued to the year, after a blank ("ABC01A
    // 29990", "ABC01A -30000"): the year as written has more digits than the
    // field holds. Taken so only when the four digits give no plausible year
    // (beyond kLatestPlausibleYear) or the word is signed: ids of digits touch their years too.
    out.written = out.year;
    int start = idEnd;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(c.text(start - 1, start)[0])))
        --start;
    if (start > 0 && c.text(start - 1, start) == "-")
        --start;
    long long written = 0;
    if (start < idEnd && start > 0 && idEnd - start <= 6 &&
        std::isspace(static_cast<unsigned char>(c.text(start - 1, start)[0])) &&
        parseInt(c.text(start, valuesAt), written) &&
        (out.year > kLatestPlausibleYear || written < 0))
        out.written = written;
    return !out.id.empty();
}

// Whether the id read before column `valuesAt` ends in a year the line also
// reads at its own place ("BAL05A  1820    0    25" read from column 18 as
// id "BAL05A  1820" and year 0): the values stand one column off, and

// More than ten values stand on a line only when the years still fit its
// decade: the first value's year to the end of the decade, and the year
// after it for an end marker.
bool fitsTheDecade(const DecadeLine& d, std::string& why) {
    const long long slots = static_cast<long long>(d.fields.size());
    const long long room = 10 - ((d.year % 10) + 10) % 10 + 1;
    if (slots <= 10 || slots <= room)
        return true;
    why = std::to_string(slots) + " values on one line from " + std::to_string(d.year) +
          " run past its decade (a decade holds ten)";
    return false;
}

// Reads the line with its values from column `valuesAt` on, in fields of six
// columns. `clean` tells whether every field holds one right-aligned number
// or word, as a line of this layout does.
bool fieldsFrom(const Columns& c, int valuesAt, DecadeLine& out, bool& clean, std::string& why) {
    out.fields.clear();
    out.ignored.clear();
    out.textAfter = false;
    clean = true;
    int numbers = 0;
    for (int k = 0, p = valuesAt; p < c.size(); ++k, p += 6) {
        if (k == 11) {
            out.textAfter = !trim(c.text(p, c.size())).empty();
            break;
        }
        const std::string raw = c.text(p, p + 6);
        const std::string t = trim(raw);
        Field f;
        if (t.empty()) {
            out.fields.push_back(f);
            continue;
        }
        if (t.find_first_of(" \t") != std::string::npos) {
            clean = false; // two numbers in one field: not this layout
            why = "values not in fields of six columns";
            return false;
        }
        if (parseInt(t, f.value)) {
            f.kind = Field::Number;
            ++numbers;
            clean =
                clean && (raw.size() < 6 || !std::isspace(static_cast<unsigned char>(raw.back())));
        } else if (isWord(t)) {
            f.kind = Field::Word;
            f.word = t;
        } else {
            why = "not a whole number: \"" + t + "\"";
            return false;
        }
        out.fields.push_back(f);
    }
    while (!out.fields.empty() && out.fields.back().kind == Field::Blank)
        out.fields.pop_back();
    // The slot after the decade holds an end marker or nothing; a word there
    // is a label, not a ring.
    if (out.fields.size() == 11 && out.fields.back().kind == Field::Word) {
        out.ignored = out.fields.back().word;
        out.fields.pop_back();
        while (!out.fields.empty() && out.fields.back().kind == Field::Blank)
            out.fields.pop_back();
    }
    if (numbers == 0) {
        why = "no values after the year";
        return false;
    }
    return fitsTheDecade(out, why);
}

// Whether the id read before column `valuesAt` ends in a number that the line
// also reads as its year, the values after it ("BAL05A  1820    0    25"
// read from column 18 as id "BAL05A  1820" and year 0): the values stand a
// column off their fields, and that reading would date a series by a width.
bool swallowsYear(const Columns& c, int valuesAt) {
    int idEnd = valuesAt - 4;
    while (idEnd > 0 && std::isspace(static_cast<unsigned char>(c.text(idEnd - 1, idEnd)[0])))
        --idEnd;
    int wordStart = idEnd;
    while (wordStart > 0 &&
           !std::isspace(static_cast<unsigned char>(c.text(wordStart - 1, wordStart)[0])))
        --wordStart;
    if (wordStart == 0 || wordStart == idEnd)
        return false; // one word: no year inside the id
    DecadeLine d;
    bool clean = false;
    std::string why;
    return idEnd != valuesAt && yearBefore(c, idEnd, d) && fieldsFrom(c, idEnd, d, clean, why);
}

// Values separated by blanks rather than in fixed fields.
bool wordsAfter(const Columns& c, int valuesAt, DecadeLine& out, std::string& why) {
    out.fields.clear();
    out.ignored.clear();
    out.textAfter = false;
    int numbers = 0;
    for (const std::string& w : words(c.text(valuesAt, c.size()))) {
        Field f;
        if (parseInt(w, f.value)) {
            f.kind = Field::Number;
            ++numbers;
        } else if (isWord(w)) {
            f.kind = Field::Word;
            f.word = w;
        } else {
            why = "not a whole number: \"" + w + "\"";
            return false;
        }
        out.fields.push_back(f);
    }
    if (numbers == 0) {
        why = "no values after the year";
        return false;
    }
    return fitsTheDecade(out, why);
}

// Where the values of a line of this layout begin: column 13 in the data
// bank's layout, elsewhere in files whose ids are shorter or longer.
constexpr int kUsualValuesAt = 12;
constexpr int kEarliestValuesAt = 8, kLatestValuesAt = 17;

// A line whose first mark is '#'. A '#' further on belongs to the line: some
// ids hold one ("GFI48B#H-351").
bool isComment(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    return first != std::string::npos && text[first] == '#';
}

// The column where most lines' values begin cleanly: the layout of the file.
int valuesColumnOf(const std::vector<Line>& lines) {
    std::map<int, int> clean;
    for (const Line& line : lines) {
        if (trim(line.text).empty() || isComment(line.text))
            continue;
        const std::string s = rightTrimmed(line.text);
        const Columns c(s);
        for (int v = kEarliestValuesAt; v <= kLatestValuesAt; ++v) {
            DecadeLine d;
            bool ok = false;
            std::string why;
            if (yearBefore(c, v, d) && fieldsFrom(c, v, d, ok, why) && ok && !swallowsYear(c, v))
                ++clean[v];
        }
    }
    int best = kUsualValuesAt, most = clean[kUsualValuesAt];
    for (const auto& [v, n] : clean)
        if (n > most) {
            best = v;
            most = n;
        }
    return best;
}

bool parseDecadeLine(const Line& line, int valuesAt, DecadeLine& out, std::string& why) {
    const std::string s = rightTrimmed(line.text);
    out.number = line.number;
    const Columns c(s);
    bool clean = false;
    std::string fixedWhy;
    out.valuesAt = 0;
    if (yearBefore(c, valuesAt, out)) {
        if (fieldsFrom(c, valuesAt, out, clean, fixedWhy) && clean) {
            out.valuesAt = valuesAt;
            return true;
        }
    }
    // A line of its own layout among the file's (an id of another length),
    // unless its id takes in what the file's columns read as the year, or it
    // gives a year no wood has yet ("HNA0417A185225    22": 1852 typed with
    // a digit too many, read in the file's columns as the standard reader
    // does, not as id HNA0417A18 in 5225).
    DecadeLine probe;
    const bool atFileColumn =
        yearBefore(c, valuesAt, probe, true) && fieldsFrom(c, valuesAt, probe, clean, why);
    for (int v = kEarliestValuesAt; v <= kLatestValuesAt; ++v)
        if (v != valuesAt && yearBefore(c, v, out) && fieldsFrom(c, v, out, clean, why) && clean &&
            !swallowsYear(c, v) &&
            !(atFileColumn && (out.id.find_first_of(" \t") != std::string::npos ||
                               out.year > kLatestPlausibleYear))) {
            out.valuesAt = v;
            return true;
        }
    // In the file's columns, as the standard reader reads them: a value off
    // the right edge of its field, or filling it up to the year.
    if (yearBefore(c, valuesAt, out, true)) {
        if (fieldsFrom(c, valuesAt, out, clean, why)) {
            out.offColumns = true;
            return true;
        }
        return wordsAfter(c, valuesAt, out, why);
    }
    // The id and the year as the first two words, the values after them.
    const std::vector<std::string> w = words(s);
    if (w.size() >= 3 && parseInt(w[1], out.year) && w[1].size() <= 5) {
        out.id = w[0];
        const size_t at = s.find(w[1], s.find(w[0]) + w[0].size()) + w[1].size();
        const std::string rest = s.substr(at);
        const Columns r(rest);
        return wordsAfter(r, 0, out, why);
    }
    why = s.size() < 12 ? "line too short for an id and a year"
                        : "no year in columns " + std::to_string(valuesAt - 3) + "-" +
                              std::to_string(valuesAt);
    return false;
}

// One of the three lines that head a site in the data bank ("ID 1 Site name
// ..."): a word where a decade's first value would stand.
bool isSiteHeader(const std::string& text) {
    const std::vector<std::string> w = words(text);
    return w.size() >= 3 && (w[1] == "1" || w[1] == "2" || w[1] == "3") && !hasDigit(w[2]);
}

// The lines of each site's three-line header ("W14    1 Warra100400 ...",
// "W14    2 Australia ...", "W14    3 Kathryn Allen"): one id, then 1, 2 and
// 3. Whatever the first holds after the 1 (a number, a word with digits), it
// is no decade of measurements.
std::set<int> siteHeaderLines(const std::vector<Line>& lines) {
    std::set<int> found;
    std::vector<const Line*> filled;
    for (const Line& l : lines)
        if (!trim(l.text).empty())
            filled.push_back(&l);
    for (size_t i = 0; i + 2 < filled.size(); ++i) {
        std::vector<std::string> w[3];
        bool header = true;
        for (size_t k = 0; k < 3 && header; ++k) {
            w[k] = words(filled[i + k]->text, false, 2);
            header = w[k].size() == 2 && w[k][1] == std::to_string(k + 1) && w[k][0] == w[0][0];
        }
        if (header)
            for (size_t k = 0; k < 3; ++k)
                found.insert(filled[i + k]->number);
    }
    return found;
}

// A line that is not data but may stand among the data: a site's header line
// or a line too short for an id and a year.
bool isSkippable(const std::string& text) {
    return trim(text).size() < 12 || isSiteHeader(text);
}

struct RawSeries {
    std::string id;     // as read (renamed when it repeats)
    std::string fileId; // as the file writes it
    std::vector<DecadeLine> lines;
};

int slotsOf(const DecadeLine& d) {
    return static_cast<int>(d.fields.size());
}

// Groups the lines by series. A series whose id comes back later (its own
// decades after another series', or a second series under the same id) is kept
// as a series of its own under a new name, with a warning. Years left out
// between two lines of a series are a gap in it, read as missing.
std::vector<RawSeries> groupDecadeLines(const std::vector<Line>& lines, const std::string& file,
                                        std::vector<std::string>* warnings,
                                        int* fileValuesAt = nullptr) {
    std::vector<RawSeries> groups;
    TakenIds taken;
    std::map<std::string, int> firstLine; // id as written -> line of its first decade
    bool dataStarted = false;
    int skipped = 0, firstSkipped = 0, comments = 0, firstComment = 0;
    int signInId = 0, firstSignInId = 0, offColumns = 0, firstOffColumns = 0;
    const int valuesAt = valuesColumnOf(lines);
    const std::set<int> headers = siteHeaderLines(lines);
    if (fileValuesAt)
        *fileValuesAt = valuesAt;
    for (const Line& line : lines) {
        if (trim(line.text).empty())
            continue;
        if (isCompactHeader(line.text))
            throw ReadError(file, line.number,
                            "a compact-format header: the file is in compact format, not "
                            "decadal measurements");
        if (isComment(line.text)) {
            if (comments++ == 0)
                firstComment = line.number;
            continue;
        }
        DecadeLine d;
        std::string why = "a site's header line among the series";
        if (isSiteHeader(line.text) || headers.contains(line.number) ||
            !parseDecadeLine(line, valuesAt, d, why)) {
            if (!dataStarted)
                continue; // header lines before the first series
            if (!isSkippable(line.text))
                throw ReadError(file, line.number, why);
            if (skipped++ == 0)
                firstSkipped = line.number;
            continue;
        }
        // A year of five digits and more, its first in the id's columns, is
        // told as written, not as the four digits the field holds.
        if (d.written != d.year)
            checkYear(file, line.number, d.written);
        checkYear(file, line.number, d.year);
        checkYear(file, line.number, d.year + slotsOf(d));
        dataStarted = true;
        if (d.signInId && signInId++ == 0)
            firstSignInId = line.number;
        if (d.offColumns && offColumns++ == 0)
            firstOffColumns = line.number;
        bool fresh = groups.empty() || groups.back().fileId != d.id;
        if (!fresh) {
            const DecadeLine& prev = groups.back().lines.back();
            const long long expected = prev.year + slotsOf(prev);
            // Eleven values may stand on a line when the years still fit:
            // the next line begins after them.
            if (d.year < expected && d.year > prev.year && slotsOf(prev) > 10)
                throw ReadError(file, prev.number,
                                std::to_string(slotsOf(prev)) + " values from " +
                                    std::to_string(prev.year) + " run into the years of line " +
                                    std::to_string(d.number) + ", which begins at " +
                                    std::to_string(d.year) + " (a decade holds ten)");
            if (d.year > expected)
                checkNextYear(file, d.number, expected - 1, d.year);
            fresh = d.year < expected; // the same id starts again: a second series
        }
        if (fresh) {
            RawSeries g{taken.take(d.id), d.id, {}};
            const auto [it, first] = firstLine.emplace(d.id, line.number);
            if (g.id != d.id && warnings && first)
                // Its own id, which an earlier renamed series was given.
                warnings->push_back(
                    warningAt(file, line.number,
                              "series " + d.id +
                                  " has the name given to a repeated series; read as " + g.id));
            else if (g.id != d.id && warnings)
                warnings->push_back(warningAt(
                    file, line.number,
                    "series " + d.id + " appears again" +
                        (groups.back().fileId != d.id
                             ? " among the lines of " + groups.back().fileId
                             : std::string()) +
                        " from " + std::to_string(d.year) + " (its lines began on line " +
                        std::to_string(it->second) + "); read as a series of its own, " + g.id));
            groups.push_back(std::move(g));
        }
        groups.back().lines.push_back(std::move(d));
    }
    if (warnings && comments)
        warnings->push_back(warningAt(file, firstComment,
                                      std::to_string(comments) + " line" +
                                          (comments > 1 ? "s" : "") +
                                          " with # read as comments, left out"));
    if (warnings && signInId)
        warnings->push_back(warningAt(
            file, firstSignInId,
            std::to_string(signInId) + " line" + (signInId > 1 ? "s" : "") +
                " with a year before -999 whose minus sign stands in the id's last column; "
                "read as that year, the id without the sign"));
    if (warnings && offColumns)
        warnings->push_back(warningAt(
            file, firstOffColumns,
            std::to_string(offColumns) + " line" + (offColumns > 1 ? "s" : "") +
                " with values off their six-column fields (a column early or late, or touching "
                "the year); read in the file's columns " +
                std::to_string(valuesAt - 3) + "-" + std::to_string(valuesAt) +
                " for the year, as the standard reader reads them"));
    if (warnings && skipped)
        warnings->push_back(warningAt(file, firstSkipped,
                                      std::to_string(skipped) + " line" + (skipped > 1 ? "s" : "") +
                                          " among the series with no id, year and values (a "
                                          "header or a stray line), left out"));
    return groups;
}

// A short series that begins at year 0-999 in a file whose other series all
// begin after 1000 is dated by a ring width: a line of another series whose
// values stand off their columns. Never read so.
void refuseWidthAsYear(const std::vector<RawSeries>& groups, const std::string& file) {
    if (groups.size() < 2)
        return;
    const RawSeries* odd = nullptr;
    for (const RawSeries& g : groups) {
        const long long first = g.lines.front().year;
        if (first >= 1000)
            continue;
        if (odd || first < 0 || g.lines.size() > 2)
            return; // more than one early series, or a long one: real early wood
        odd = &g;
    }
    if (!odd)
        return;
    const DecadeLine& l = odd->lines.front();
    throw ReadError(file, l.number,
                    "series " + odd->fileId + " would begin at year " + std::to_string(l.year) +
                        ", centuries before every other series of the file: the year is "
                        "likely a ring width of a line whose values stand off their columns");
}

enum class Marker { None, Hundredths, Thousandths };

Marker markerOf(const RawSeries& s) {
    bool hundredths = false;
    for (const DecadeLine& l : s.lines)
        for (const Field& f : l.fields) {
            if (f.kind != Field::Number)
                continue;
            if (f.value == -9999)
                return Marker::Thousandths;
            hundredths = hundredths || f.value == 999;
        }
    return hundredths ? Marker::Hundredths : Marker::None;
}

// What stands in a year of a series as read, before it becomes a value.
enum class Held { Value, Gap, Marker, Word, Blank, Negative };

std::string yearsText(long long a, long long b) {
    return a == b ? "year " + std::to_string(a)
                  : "years " + std::to_string(a) + "-" + std::to_string(b);
}

// Words read as missing values, counted per word for one line of repair each.
struct WordCount {
    int lines = 0, firstLine = 0;
    bool ignored = false;
};

Series convertDecadal(const RawSeries& raw, Marker marker, double defaultScale,
                      const std::string& file, std::vector<std::string>& warnings,
                      std::map<std::string, WordCount>& wordsRead,
                      std::map<std::string, WordCount>& wordsIgnored) {
    Series s;
    s.id = raw.id;
    const long long first = raw.lines.front().year;
    const long long stop = marker == Marker::Thousandths ? -9999 : 999;
    const double scale = marker == Marker::Thousandths  ? 0.001
                         : marker == Marker::Hundredths ? 0.01
                                                        : defaultScale;
    const DecadeLine& lastLine = raw.lines.back();
    const size_t span = static_cast<size_t>(lastLine.year + slotsOf(lastLine) - first);
    std::vector<double> values(span, kMissing);
    std::vector<Held> held(span, Held::Gap);
    std::vector<int> lineOf(span, 0);
    int negatives = 0, firstNegativeLine = 0;
    for (const DecadeLine& l : raw.lines) {
        std::set<std::string> onLine; // counted once a line
        for (size_t k = 0; k < l.fields.size(); ++k) {
            const size_t i = static_cast<size_t>(l.year - first) + k;
            const Field& f = l.fields[k];
            lineOf[i] = l.number;
            if (f.kind == Field::Blank) {
                held[i] = Held::Blank;
            } else if (f.kind == Field::Word) {
                held[i] = Held::Word;
                if (onLine.insert(f.word).second) {
                    WordCount& w = wordsRead[f.word];
                    if (w.lines++ == 0)
                        w.firstLine = l.number;
                }
            } else if (marker != Marker::None && f.value == stop) {
                held[i] = Held::Marker;
            } else if (f.value == -999 || f.value == -9999) {
                // The data bank's marks of a ring not measured.
                held[i] = Held::Negative;
                const std::string mark = std::to_string(f.value);
                if (onLine.insert(mark).second) {
                    WordCount& w = wordsRead[mark];
                    if (w.lines++ == 0)
                        w.firstLine = l.number;
                }
            } else if (f.value < 0) {
                // No ring has a negative width: some files mark unmeasured rings so.
                if (negatives++ == 0)
                    firstNegativeLine = l.number;
                held[i] = Held::Negative;
            } else {
                held[i] = Held::Value;
                values[i] = static_cast<double>(f.value) * scale;
            }
        }
        if (!l.ignored.empty()) {
            WordCount& w = wordsIgnored[l.ignored];
            if (w.lines++ == 0)
                w.firstLine = l.number;
        }
    }
    // The years before the first and after the last value are no part of it.
    size_t b = 0, e = span;
    while (b < e && held[b] != Held::Value)
        ++b;
    while (e > b && held[e - 1] != Held::Value)
        --e;
    s.firstYear = static_cast<int>(first + static_cast<long long>(b));
    s.values.assign(values.begin() + static_cast<long>(b), values.begin() + static_cast<long>(e));
    // Each run of missing years inside that the file leaves out or ends with
    // a marker is told: the standard reader reads the values after an end
    // marker as more of the same series, and so does this one.
    for (size_t i = b; i < e;) {
        if (held[i] == Held::Value || held[i] == Held::Word || held[i] == Held::Negative) {
            ++i;
            continue;
        }
        size_t j = i;
        int markerLine = 0;
        while (j < e &&
               (held[j] == Held::Gap || held[j] == Held::Marker || held[j] == Held::Blank)) {
            if (held[j] == Held::Marker && !markerLine)
                markerLine = lineOf[j];
            ++j;
        }
        const long long y0 = first + static_cast<long long>(i),
                        y1 = first + static_cast<long long>(j) - 1;
        std::string what =
            "series " + raw.id + ": " + yearsText(y0, y1) + " missing in the file, read as missing";
        if (markerLine)
            what += "; its values go on after its end marker " + std::to_string(stop) +
                    " on line " + std::to_string(markerLine) +
                    ", read as the same series as the standard reader reads them";
        int at = lineOf[i];
        for (size_t k = j; !at && k < e; ++k)
            at = lineOf[k];
        warnings.push_back(warningAt(file, at, what));
        i = j;
    }
    if (negatives)
        warnings.push_back(warningAt(file, firstNegativeLine,
                                     std::to_string(negatives) + " negative value" +
                                         (negatives > 1 ? "s" : "") + " in series " + raw.id +
                                         " read as missing rings"));
    return s;
}

} // namespace

FileFormat decadalPrecision(const std::vector<Line>& lines, const std::string& file) {
    int hundredths = 0, thousandths = 0;
    for (const RawSeries& g : groupDecadeLines(lines, file, nullptr)) {
        const Marker m = markerOf(g);
        hundredths += m == Marker::Hundredths;
        thousandths += m == Marker::Thousandths;
    }
    return thousandths > hundredths ? FileFormat::Tucson001 : FileFormat::Tucson01;
}

namespace {

SeriesSet readDecadal(const std::vector<Line>& lines, const std::string& file, FileFormat format,
                      DecadalLayout* layout) {
    SeriesSet set;
    set.fileName = file;
    set.format = format;
    int valuesAt = 0;
    const std::vector<RawSeries> groups = groupDecadeLines(lines, file, &set.warnings, &valuesAt);
    if (layout)
        layout->valuesAt = valuesAt;
    if (groups.empty())
        throw ReadError(file, 0, "no lines of decadal measurements (id, year, values) found");
    // Lines of another layout can pass one by one for decades of measurements,
    // each under an id of its own; real series span many decades.
    const auto oneLine = std::count_if(groups.begin(), groups.end(),
                                       [](const RawSeries& g) { return g.lines.size() == 1; });
    if (groups.size() >= 10 && oneLine * 4 > static_cast<long>(groups.size()) * 3) {
        const auto first = std::find_if(groups.begin(), groups.end(),
                                        [](const RawSeries& g) { return g.lines.size() == 1; });
        throw ReadError(file, first->lines.front().number,
                        std::to_string(oneLine) + " of " + std::to_string(groups.size()) +
                            " series are one line long, this the first: the lines are not "
                            "decades of measurements (id, year, ten values)");
    }
    refuseWidthAsYear(groups, file);
    const double defaultScale = format == FileFormat::Tucson001 ? 0.001 : 0.01;
    std::map<std::string, WordCount> wordsRead, wordsIgnored;
    std::vector<std::string> seriesWarnings;
    for (const RawSeries& g : groups) {
        Series s = convertDecadal(g, markerOf(g), defaultScale, file, seriesWarnings, wordsRead,
                                  wordsIgnored);
        if (s.values.empty()) {
            set.warnings.push_back(warningAt(file, g.lines.front().number,
                                             "series " + g.id + " has no measured ring; left out"));
            continue;
        }
        if (layout) {
            DecadalSource& source = layout->series.emplace_back();
            source.id = s.id;
            for (const DecadeLine& l : g.lines)
                source.lines.push_back(l.number);
            const DecadeLine& first = g.lines.front();
            source.valuesAt = first.valuesAt;
            if (first.valuesAt > 0) {
                const auto at = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
                    return l.number == first.number;
                });
                source.idField = Columns(at->text).text(0, first.valuesAt - 4);
            }
            const Marker m = markerOf(g);
            source.marker = m == Marker::Thousandths ? -9999 : m == Marker::Hundredths ? 999 : 0;
        }
        set.series.push_back(std::move(s));
    }
    for (const auto& [word, n] : wordsRead)
        set.warnings.push_back(warningAt(file, n.firstLine,
                                         "\"" + word + "\" in place of a width on " +
                                             std::to_string(n.lines) + " line" +
                                             (n.lines > 1 ? "s" : "") + ", read as missing"));
    for (const auto& [word, n] : wordsIgnored)
        set.warnings.push_back(warningAt(
            file, n.firstLine,
            "\"" + word + "\" after the tenth value on " + std::to_string(n.lines) + " line" +
                (n.lines > 1 ? "s" : "") + ", where only an end marker may stand; left out"));
    int textAfter = 0, firstTextAfter = 0;
    for (const RawSeries& g : groups)
        for (const DecadeLine& l : g.lines)
            if (l.textAfter && textAfter++ == 0)
                firstTextAfter = l.number;
    if (textAfter)
        set.warnings.push_back(warningAt(file, firstTextAfter,
                                         "text after the eleventh field on " +
                                             std::to_string(textAfter) + " line" +
                                             (textAfter > 1 ? "s" : "") + ", left out"));
    set.warnings.insert(set.warnings.end(), seriesWarnings.begin(), seriesWarnings.end());
    if (set.series.empty())
        throw ReadError(file, groups.front().lines.front().number,
                        "no series holds a measured ring: every value of the " +
                            std::to_string(groups.size()) +
                            " series is negative, a marker or "
                            "a word (rings not measured)");
    return set;
}

} // namespace

SeriesSet parseDecadal(const std::vector<Line>& lines, const std::string& file, FileFormat format) {
    return readDecadal(lines, file, format, nullptr);
}

DecadalLayout decadalLayout(const std::vector<Line>& lines, FileFormat format) {
    DecadalLayout layout;
    readDecadal(lines, "", format, &layout);
    return layout;
}

// ---- compact format ------------------------------------------------------------

// Header: "<count>=N <first year>=I <id> ... <exponent>(<per line>F<width>.<d>)~"; the
// values follow in fixed-width fields and are scaled by ten to the exponent.
SeriesSet parseCompact(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Compact;
    TakenIds taken;
    size_t i = 0;
    while (i < lines.size()) {
        const Line& h = lines[i++];
        const std::string head = trim(h.text);
        if (head.empty())
            continue;
        const size_t nPos = head.find("=N");
        const size_t iPos = head.find("=I");
        const size_t open = head.rfind('(');
        if (!isCompactHeader(head) || open == std::string::npos || open < iPos)
            throw ReadError(file, h.number,
                            "not a compact-format header (count=N first-year=I id exp(format)~)");
        long long count = 0, first = 0, exponent = 0;
        if (!parseInt(head.substr(0, nPos), count) || count <= 0)
            throw ReadError(file, h.number, "bad count of values before =N");
        if (!parseInt(head.substr(nPos + 2, iPos - nPos - 2), first))
            throw ReadError(file, h.number, "bad first year before =I");
        checkYear(file, h.number, first);
        if (count > kLatestYear - first + 1)
            throw ReadError(file, h.number,
                            std::to_string(count) + " values from " + std::to_string(first) +
                                " would end after the year " + std::to_string(kLatestYear));
        size_t expStart = open;
        while (expStart > iPos + 2 && !std::isspace(static_cast<unsigned char>(head[expStart - 1])))
            --expStart;
        if (!parseInt(head.substr(expStart, open - expStart), exponent) || exponent < -9 ||
            exponent > 9)
            throw ReadError(file, h.number, "bad scale exponent before the format");
        // The id is the first word after =I; a title may follow it.
        const std::vector<std::string> named =
            words(expStart > iPos + 2 ? head.substr(iPos + 2, expStart - iPos - 2) : "");
        const std::string id = named.empty() ? std::string() : named.front();
        const size_t close = head.find(')', open);
        const std::string fmt = head.substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        const size_t f = fmt.find_first_of("FfIi");
        long long perLine = 0, width = 0;
        if (f == std::string::npos || !parseInt(fmt.substr(0, f), perLine) ||
            !parseInt(fmt.substr(f + 1, fmt.find('.') == std::string::npos ? std::string::npos
                                                                           : fmt.find('.') - f - 1),
                      width) ||
            perLine <= 0 || perLine > 100 || width <= 0 || width > 30)
            throw ReadError(file, h.number, "bad value format \"" + fmt + "\"");
        Series s;
        s.id = id.empty() ? "SERIES" + std::to_string(set.series.size() + 1) : id;
        if (const std::string renamed = taken.take(s.id); renamed != s.id) {
            set.warnings.push_back(
                warningAt(file, h.number, "series " + s.id + " appears again; read as " + renamed));
            s.id = renamed;
        }
        s.firstYear = static_cast<int>(first);
        // A saved master says in its title that it is a chronology.
        s.chronology = upperAscii(head.substr(iPos)).find("CHRONOLOGY") != std::string::npos;
        const double scale = std::pow(10.0, static_cast<double>(exponent));
        while (static_cast<long long>(s.values.size()) < count) {
            if (i >= lines.size())
                throw ReadError(file, h.number,
                                "file ends after " + std::to_string(s.values.size()) + " of " +
                                    std::to_string(count) + " values of " + s.id);
            const Line& d = lines[i++];
            if (isCompactHeader(d.text))
                throw ReadError(file, d.number,
                                "a new series begins after " + std::to_string(s.values.size()) +
                                    " of " + std::to_string(count) + " values of " + s.id);
            for (long long k = 0; k < perLine && static_cast<long long>(s.values.size()) < count;
                 ++k) {
                const size_t p = static_cast<size_t>(k * width);
                if (p >= d.text.size())
                    break;
                double v;
                const std::string field = d.text.substr(p, static_cast<size_t>(width));
                if (!parseDouble(field, v))
                    throw ReadError(file, d.number, "not a number: \"" + trim(field) + "\"");
                // The data bank's missing-value marker.
                s.values.push_back(v == -9999 ? kMissing : v * scale);
            }
        }
        set.series.push_back(std::move(s));
    }
    if (set.series.empty())
        throw ReadError(file, 0, "no series found");
    return set;
}

// ---- data-bank chronology -----------------------------------------------------------

namespace {

struct ChronologyLine {
    std::string id;
    long long year;
    std::vector<long long> index, depth;
};

// Columns 1-6 the site id, 7-10 the year of the first value, then ten pairs of
// a 4-column index (x1000) and a 3-column sample depth.
bool parseChronologyLine(const std::string& text, ChronologyLine& out) {
    std::string s = rightTrimmed(text);
    if (s.size() > 80)
        s.resize(80); // some files number their lines beyond column 80
    if (s.size() < 17)
        return false;
    int idEnd = 0;
    if (!yearEndingAt(s, 9, out.year, idEnd))
        return false;
    out.id = trim(s.substr(0, static_cast<size_t>(idEnd)));
    out.index.clear();
    out.depth.clear();
    for (size_t p = 10; p < s.size(); p += 7) {
        std::string pair = s.substr(p, 7);
        pair.resize(7, ' ');
        // Both numbers right-aligned in their columns: lines of six-column
        // values never line up so.
        long long index, depth;
        if (!std::isdigit(static_cast<unsigned char>(pair[3])) ||
            !std::isdigit(static_cast<unsigned char>(pair[6])) ||
            !parseInt(pair.substr(0, 4), index) || !parseInt(pair.substr(4, 3), depth) ||
            index < 0 || depth < 0)
            return false;
        out.index.push_back(index);
        out.depth.push_back(depth);
    }
    return !out.index.empty() && !out.id.empty();
}

void addChronologyValues(Series& s, const ChronologyLine& l) {
    for (size_t k = 0; k < l.index.size(); ++k) {
        const bool missing = l.index[k] == 9990;
        s.values.push_back(missing ? kMissing : static_cast<double>(l.index[k]) / 1000.0);
        s.depth.push_back(missing ? 0 : static_cast<int>(l.depth[k]));
    }
}

// Years before the first and after the last index are only the decade's filling.
void trimMissingEnds(Series& s) {
    size_t b = 0, e = s.values.size();
    while (b < e && isMissing(s.values[b]))
        ++b;
    while (e > b && isMissing(s.values[e - 1]))
        --e;
    s.values = std::vector<double>(s.values.begin() + static_cast<long>(b),
                                   s.values.begin() + static_cast<long>(e));
    s.depth = std::vector<int>(s.depth.begin() + static_cast<long>(b),
                               s.depth.begin() + static_cast<long>(e));
    s.firstYear += static_cast<int>(b);
}

} // namespace

SeriesSet parseChronology(const std::vector<Line>& lines, const std::string& file) {
    SeriesSet set;
    set.fileName = file;
    set.format = FileFormat::Chronology;
    TakenIds taken;
    long long expected = 0;
    int headerLines = 0; // lines that are not data since the last data line
    int lastHeader = 0;
    for (const Line& line : lines) {
        if (trim(line.text).empty())
            continue;
        ChronologyLine l;
        if (!parseChronologyLine(line.text, l)) {
            if (!set.series.empty() && ++headerLines > 3)
                throw ReadError(file, lastHeader ? lastHeader : line.number,
                                "not a line of a chronology (site id, year, ten pairs of a "
                                "4-digit index and a 3-digit sample depth)");
            lastHeader = lastHeader ? lastHeader : line.number;
            continue;
        }
        const bool sameSite = !set.series.empty() && set.series.back().id == l.id;
        // The field writes a chronology's first line with the year of its
        // first value but the values in their decade's places, the places
        // before it filled with 9990: read so, the line begins at its decade.
        if (!(sameSite && l.year == expected && headerLines == 0) && l.index.size() == 10) {
            const long long inDecade = ((l.year % 10) + 10) % 10;
            long long filled = 0;
            while (filled < 10 && l.index[static_cast<size_t>(filled)] == 9990)
                ++filled;
            if (inDecade > 0 && filled == inDecade)
                l.year -= inDecade;
        }
        checkYear(file, line.number, l.year);
        checkYear(file, line.number, l.year + static_cast<long long>(l.index.size()) - 1);
        if (sameSite && headerLines > 0 && l.year == expected)
            throw ReadError(file, lastHeader,
                            "not a line of a chronology (site id, year, ten pairs of a 4-digit "
                            "index and a 3-digit sample depth)");
        if (sameSite && l.year == expected && headerLines == 0) {
            addChronologyValues(set.series.back(), l);
        } else {
            if (sameSite && headerLines == 0)
                throw ReadError(
                    file, line.number,
                    l.year == expected - 1 ? "year " + std::to_string(l.year) +
                                                 " comes again: the line before ends with it"
                    : l.year < expected ? "year " + std::to_string(l.year) + " goes back after " +
                                              std::to_string(expected - 1)
                                        : "the years " + std::to_string(expected) + " to " +
                                              std::to_string(l.year - 1) + " are left out");
            if (!set.series.empty() && headerLines == 0 && set.series.back().values.size() < 10)
                // A single short line before a new site is no chronology.
                throw ReadError(file, line.number,
                                "site id changes from " + set.series.back().id + " to " + l.id);
            Series s;
            s.id = l.id;
            s.chronology = true;
            s.firstYear = static_cast<int>(l.year);
            if (s.id = taken.take(l.id); s.id != l.id) {
                set.warnings.push_back(
                    warningAt(file, line.number,
                              "a second chronology of " + l.id + " begins; read as " + s.id));
            }
            addChronologyValues(s, l);
            set.series.push_back(std::move(s));
        }
        expected = l.year + static_cast<long long>(l.index.size());
        headerLines = 0;
        lastHeader = 0;
    }
    if (set.series.empty())
        throw ReadError(file, 0,
                        "no chronology lines (site id, year, ten pairs of a 4-digit index and a "
                        "3-digit sample depth) found");
    if (headerLines > 0)
        throw ReadError(file, lastHeader, "not a line of a chronology after its values");
    for (Series& s : set.series)
        trimMissingEnds(s);
    std::erase_if(set.series, [](const Series& s) { return s.values.empty(); });
    if (set.series.empty())
        throw ReadError(file, 0, "the chronology holds no index values");
    return set;
}

} // namespace quendal::reader_detail
