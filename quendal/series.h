// Tree-ring series as the readers deliver them and the analysis takes them.
// Plain values: any thread may use them; nothing here is shared.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quendal {

inline constexpr double kPi = 3.14159265358979323846;

// A missing ring (no measurement) is NaN; an absent ring (the tree made none) is 0.
inline constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
inline bool isMissing(double v) {
    return std::isnan(v);
}

struct Series {
    std::string id;
    int firstYear = 0;
    std::vector<double> values; // ring widths in mm (or index values), one per year
    // Series in each year of a chronology (empty when the file gives none).
    std::vector<int> depth;
    // Read from a chronology file: already a mean of many series, fit to be a
    // master on its own.
    bool chronology = false;
    // What the timber keeps at its end, when the file tells or the user says:
    // rings of sapwood (0: the last ring is the heartwood/sapwood boundary;
    // none: no sapwood known), the bark edge (waney edge) with the season of
    // its last ring ("spring", "summer", "autumn", "winter" or empty), the pith.
    std::optional<int> sapwoodRings;
    bool waneyEdge = false;
    std::string waneyEdgeSeason;
    bool pith = false;

    int lastYear() const { return firstYear + static_cast<int>(values.size()) - 1; }
    int length() const { return static_cast<int>(values.size()); }
    double at(int year) const {
        const int i = year - firstYear;
        return (i < 0 || i >= length()) ? kMissing : values[static_cast<size_t>(i)];
    }
    int absentRings() const {
        int n = 0;
        for (double v : values)
            n += (v == 0.0);
        return n;
    }
    int missingRings() const {
        int n = 0;
        for (double v : values)
            n += isMissing(v);
        return n;
    }
};

// The eleven file formats a user can name, by their one-letter codes.
enum class FileFormat {
    Compact,        // C
    Tucson01,       // M  measurements .01 precision
    Tucson001,      // L  measurements .001 precision
    Chronology,     // I
    Accurite,       // A
    Meteorological, // T
    Spreadsheet,    // S
    OneColumn,      // 1
    YearValue,      // 2
    ValueYear,      // V
    NotData,        // -
    Heidelberg      // no code: recognised by its content
};

inline constexpr const char* kFormatCodes = "CMLIATS12V-";

struct SeriesSet {
    std::string fileName; // as the user gave it
    FileFormat format = FileFormat::Tucson01;
    std::vector<Series> series;
    // What the reader repaired, each naming the file and line ("file, line N: ...").
    std::vector<std::string> warnings;

    int firstYear() const;
    int lastYear() const;
    int totalRings() const;
    // One chronology read from a chronology file: the master on its own.
    bool isChronology() const { return series.size() == 1 && series.front().chronology; }
};

} // namespace quendal
