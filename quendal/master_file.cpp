/*
 * Turns a master or a chronology into text for saving. The compact and two-column writers first
 * trim the years without data at both ends, then write the gaps inside as kMissingMarker; the
 * compact layout stores values as thousandths, ten to a line. chronologyText writes fixed-width
 * decade lines, each index followed by its depth. Every writer builds the whole text in a string
 * from small snprintf buffers and keeps no state.
 */
#include "master_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quendal {

namespace {

// The series without the years lacking data at either end (a residual master
// starts with years no residual reaches); gaps inside stay.
Series withDataAtBothEnds(const Series& s) {
    // b and e close in from both ends over NaN. When every value is NaN they meet at the end: the
    // result has no values, and its first year is the input's first year plus its length.
    size_t b = 0, e = s.values.size();
    while (b < e && std::isnan(s.values[b]))
        ++b;
    while (e > b && std::isnan(s.values[e - 1]))
        --e;
    Series out;
    out.id = s.id;
    out.firstYear = s.firstYear + static_cast<int>(b);
    out.values.assign(s.values.begin() + static_cast<long>(b),
                      s.values.begin() + static_cast<long>(e));
    return out;
}

} // namespace

std::string compactText(const Series& master, const std::string& holds) {
    const Series s = withDataAtBothEnds(master);
    char buf[128];
    std::string id = s.id.substr(0, 8);
    std::string out;
    if (holds.empty()) {
        // Without holds, the format field is right-aligned to 39 columns; with holds, it follows
        // that text after two spaces. The ID is cut to 8 characters so that the header's fields
        // keep their columns.
        std::snprintf(buf, sizeof buf, "%9d=N %8d=I %-8s%39s\n", s.length(), s.firstYear,
                      id.c_str(), "-3(10F7.0)~");
        out = buf;
    } else {
        std::snprintf(buf, sizeof buf, "%9d=N %8d=I %-8s ", s.length(), s.firstYear, id.c_str());
        out = buf + holds + "  -3(10F7.0)~\n";
    }
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        // Values go into 7-column fields as thousandths: 1.234 becomes 1234 and -0.0456 becomes
        // -46. A NaN gap is written as -9999.
        if (std::isnan(v))
            std::snprintf(buf, sizeof buf, "%7d", kMissingMarker);
        else
            std::snprintf(buf, sizeof buf, "%7.0f", std::round(v * 1000.0));
        out += buf;
        // A newline follows every tenth value and the last one, so a length of 23 gives lines of
        // 10, 10 and 3 values.
        if (i % 10 == 9 || i + 1 == s.length())
            out += '\n';
    }
    return out;
}

std::string twoColumnText(const Series& master, const std::string& holds) {
    const Series s = withDataAtBothEnds(master);
    std::string out;
    char buf[64];
    if (!holds.empty())
        out = s.id + "  " + std::to_string(s.firstYear) + " to " + std::to_string(s.lastYear()) +
              ": " + holds + "\n";
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        if (std::isnan(v))
            std::snprintf(buf, sizeof buf, "%6d %9d\n", s.firstYear + i, kMissingMarker);
        else
            std::snprintf(buf, sizeof buf, "%6d %9.4f\n", s.firstYear + i, v);
        out += buf;
    }
    return out;
}

std::string chronologyText(const Series& chronology) {
    const Series& s = chronology;
    const Series span = withDataAtBothEnds(s);
    const std::string site = s.id.substr(0, 6);
    // Floors to the decade for negative years too: 1234 gives 1230 and -3 gives -10, where year -
    // year % 10 would give 0.
    auto decadeOf = [](int year) { return year - ((year % 10) + 10) % 10; };
    std::string out;
    char buf[32];
    for (int decade = decadeOf(span.firstYear); decade <= span.lastYear(); decade += 10) {
        // The first line is labelled with its first year with data, later lines with their
        // decade's start: a span of 1234-1256 gives lines labelled 1234, 1240 and 1250.
        std::snprintf(buf, sizeof buf, "%-6s%4d", site.c_str(), std::max(decade, span.firstYear));
        out += buf;
        for (int year = decade; year < decade + 10; ++year) {
            const double v = year <= span.lastYear() ? s.at(year) : kMissing;
            if (std::isnan(v)) {
                out += "9990  0";
                continue;
            }
            // The depth is indexed from the untrimmed series' first year, as at() is. A missing
            // depth is written as 0, and larger depths are clamped to 999 to fit three columns.
            const size_t i = static_cast<size_t>(year - s.firstYear);
            const int depth = i < s.depth.size() ? s.depth[i] : 0;
            std::snprintf(buf, sizeof buf, "%4d%3d", static_cast<int>(std::lround(v * 1000.0)),
                          std::clamp(depth, 0, 999));
            out += buf;
        }
        out += '\n';
    }
    return out;
}

} // namespace quendal
