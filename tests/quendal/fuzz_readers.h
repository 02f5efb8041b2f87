// What the readers' fuzzer does with one input, shared with the test that
// replays the inputs it once failed on (corpus/regression): the inspection
// that guesses a format, then every format's reader. A reader may refuse the
// text with a ReadError; anything else (another exception, a crash, undefined
// behaviour under the sanitizers, a series whose years do not add up) is a fault.
#pragma once

#include "readers.h"

#include <cstdlib>
#include <string>

namespace quendal_fuzz {

inline void readEveryFormat(const std::string& text) {
    using namespace quendal;
    (void)inspectText(text, "input.rwl");
    for (const char* code = kFormatCodes; *code; ++code) {
        FileFormat format;
        if (!formatFromCode(*code, format))
            std::abort();
        try {
            const SeriesSet set = parseSeries(text, "input.rwl", format);
            for (const Series& s : set.series)
                (void)s.lastYear();
            if (!set.series.empty())
                (void)(set.firstYear() + set.lastYear() + set.totalRings());
        } catch (const ReadError&) {
        }
    }
}

} // namespace quendal_fuzz
