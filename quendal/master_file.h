// Writers for a master dating series: compact format (values times 1000,
// ten to a line) or two columns (year, value), from its first to its last year
// with data. Years without data between them are written as -9999, the data
// bank's missing-value marker, so that they cannot be taken for values. `holds` says what the
// values are; it goes into the header line (after the ID in the compact format, as a heading line
// in two columns). Pure functions: any thread.
#pragma once

#include "series.h"

#include <string>

namespace quendal {

inline constexpr int kMissingMarker = -9999;

std::string compactText(const Series& series, const std::string& holds = {});
std::string twoColumnText(const Series& series, const std::string& holds = {});
// A chronology of indices (about 1) in the data bank's chronology layout as
// the field writes and reads it: site id in columns 1-6, the year of the
// line's first value in 7-10, then ten pairs of the index times 1000 (four
// columns) and the sample depth (three). Every line holds its decade's ten
// places: the first line names the year of its first value and fills the
// places before it with 9990 and a depth of 0, the last fills those after.
std::string chronologyText(const Series& chronology);

} // namespace quendal
