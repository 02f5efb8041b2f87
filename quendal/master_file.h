// Writers for a master dating series: compact format (values times 1000,
// ten to a line) or two columns (year, value). Pure functions: any thread.
#pragma once

#include "series.h"

#include <string>

namespace quendal {

std::string compactText(const Series& series);
std::string twoColumnText(const Series& series);

} // namespace quendal
