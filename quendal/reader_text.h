// The pieces the readers share: lines of a file's text, numbers in fields,
// the limits every year must keep, and the parsers of each format. Internal
// to the readers; pure functions, any thread.
#pragma once

#include "readers.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quendal::reader_detail {

// The years the data-bank formats can hold; nothing outside is a date.
inline constexpr long long kEarliestYear = -9999;
inline constexpr long long kLatestYear = 9999;
// Years left out between two values of one series before the file is taken
// for a mistake rather than a gap in the wood.
inline constexpr long long kLongestGap = 3000;
// Series one file may hold: far more than any archive, few enough that a
// header line of millions of names is refused before it is held.
inline constexpr size_t kMostSeries = 100000;

// The longest line taken: a delimited line of a hundred thousand series is
// far shorter.
inline constexpr size_t kLongestLine = 1024 * 1024;

struct Line {
    int number;
    std::string text;
};

// The text without a byte order mark; UTF-16 with a mark becomes UTF-8.
std::string withoutByteOrderMark(const std::string& text);
// Splits on LF, CR LF, CR CR LF and lone CR alike: real files mix them. A
// last line without a line end counts.
std::vector<Line> splitLines(const std::string& text);

std::string trim(const std::string& s);
std::string upperAscii(std::string s);
bool parseInt(const std::string& token, long long& out);
bool parseDouble(const std::string& token, double& out);
// Blank-separated words; with `commas`, commas and semicolons separate too.
// At most `most` words: a reader that needs a few looks no further into a
// line of millions.
std::vector<std::string> words(const std::string& s, bool commas = false,
                               size_t most = static_cast<size_t>(-1));
// The text for a message: at most `most` characters, "..." where cut.
std::string quoted(const std::string& s, size_t most = 80);

// Throws a ReadError naming the line unless the year is one the formats can hold.
void checkYear(const std::string& file, int line, long long year);
// Throws unless `next` follows `previous` in a series within kLongestGap years.
void checkNextYear(const std::string& file, int line, long long previous, long long next);

// "file, line N: what" for the list of repairs.
std::string warningAt(const std::string& file, int line, const std::string& what);
// The ids given so far in one file: the one rule for a repeated id in every reader.
// Each look-up costs a hash, so files of many series stay linear.
class TakenIds {
public:
    // The id itself when no series has it yet, else the first of id_2, id_3, ...
    // that none has; the id returned counts as taken from then on.
    std::string take(const std::string& id);

private:
    std::unordered_set<std::string> taken_;
    // Per repeated id, the suffix below which every id_k is known to be taken.
    std::unordered_map<std::string, long long> nextSuffix_;
};

// A line that opens a series in compact format ("N=N first=I id exp(format)~").
bool isCompactHeader(const std::string& line);

SeriesSet parseDecadal(const std::vector<Line>& lines, const std::string& file, FileFormat format);
SeriesSet parseCompact(const std::vector<Line>& lines, const std::string& file);
SeriesSet parseChronology(const std::vector<Line>& lines, const std::string& file);
SeriesSet parseColumns(const std::vector<Line>& lines, const std::string& file, FileFormat format);
SeriesSet parseDelimited(const std::vector<Line>& lines, const std::string& file);
SeriesSet parseMeteorological(const std::vector<Line>& lines, const std::string& file);
SeriesSet parseHeidelberg(const std::vector<Line>& lines, const std::string& file);

// Millimetres per unit of a Heidelberg "Unit=" value ("mm", "1/100 mm",
// "0.01mm"); nothing for a unit not known (read as 1/100 mm, with a warning).
std::optional<double> heidelbergUnit(const std::string& value);

// Where each series of a decadal file stands in it, in the order
// parseDecadal gives them: what a writer needs to write one back in the
// layout the reader found.
struct DecadalSource {
    std::string id;         // as read
    std::vector<int> lines; // the numbers of its lines
    // The column (in characters, 0-based) its values begin at on its first
    // line, the year in the four before; 0 when read as blank-separated words.
    int valuesAt = 0;
    std::string idField;  // its first line's text before the year, as written
    long long marker = 0; // its end marker: -9999, 999, or 0 for none
};
struct DecadalLayout {
    int valuesAt = 0; // the column most lines' values begin at
    std::vector<DecadalSource> series;
};
// Throws as parseDecadal does.
DecadalLayout decadalLayout(const std::vector<Line>& lines, FileFormat format);

// The precision the stop markers of a decadal file name (Tucson01 or Tucson001).
FileFormat decadalPrecision(const std::vector<Line>& lines, const std::string& file);

} // namespace quendal::reader_detail
