// What the readers make of each file named: its format, the number of series
// and their first and last year, or the line and reason of a refusal. One line
// a file, tab-separated; with -v, a line for each series and each repair too.
// Used by tools/compare-bank-reading; built by that script from any commit's
// readers, so it uses nothing but readers.h.
#include "readers.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        if (path == "-v") {
            verbose = true;
            continue;
        }
        try {
            const std::string text = quendal::loadFile(path);
            const quendal::FileInspection look = quendal::inspectText(text, path);
            if (!look.readable) {
                std::printf("%s\trefused\t0\t%s\n", path.c_str(), look.problem.c_str());
                continue;
            }
            const quendal::SeriesSet set = quendal::parseSeries(text, path, look.format);
            std::printf("%s\tread\t%s\t%zu\t%d\t%d\t%zu\n", path.c_str(),
                        quendal::formatName(look.format), set.series.size(), set.firstYear(),
                        set.lastYear(), set.warnings.size());
            if (verbose) {
                for (const quendal::Series& s : set.series)
                    std::printf("  series\t%s\t%d\t%d\n", s.id.c_str(), s.firstYear, s.lastYear());
                for (const std::string& w : set.warnings)
                    std::printf("  repair\t%s\n", w.c_str());
            }
        } catch (const quendal::ReadError& e) {
            std::printf("%s\trefused\t%d\t%s\n", path.c_str(), e.line(), e.reason().c_str());
        }
    }
    return 0;
}
