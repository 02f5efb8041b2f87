#include "master_file.h"

#include <cmath>
#include <cstdio>

namespace quendal {

std::string compactText(const Series& s) {
    char buf[128];
    std::string id = s.id.substr(0, 8);
    std::snprintf(buf, sizeof buf, "%9d=N %8d=I %-8s%39s\n", s.length(), s.firstYear, id.c_str(),
                  "-3(10F7.0)~");
    std::string out = buf;
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        // No missing-value code exists in this format: a year without data is 0.
        std::snprintf(buf, sizeof buf, "%7.0f", std::isnan(v) ? 0.0 : std::round(v * 1000.0));
        out += buf;
        if (i % 10 == 9 || i + 1 == s.length())
            out += '\n';
    }
    return out;
}

std::string twoColumnText(const Series& s) {
    std::string out;
    char buf[64];
    for (int i = 0; i < s.length(); ++i) {
        const double v = s.values[static_cast<size_t>(i)];
        if (std::isnan(v))
            continue;
        std::snprintf(buf, sizeof buf, "%6d %9.4f\n", s.firstYear + i, v);
        out += buf;
    }
    return out;
}

} // namespace quendal
