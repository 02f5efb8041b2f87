// Time of reading (or refusing) generated hostile files: very wide delimited
// files, one very long line in each format, many short lines. Every case should
// end within a second for files under the size bound; prints the time of each.
#include "readers.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>

using namespace quendal;

namespace {

std::string delimitedWide(int columns, int years) {
    std::string t = "year";
    for (int c = 0; c < columns; ++c)
        t += ",s" + std::to_string(c);
    t += "\n";
    for (int y = 0; y < years; ++y) {
        t += std::to_string(1000 + y);
        for (int c = 0; c < columns; ++c)
            t += ",1.23";
        t += "\n";
    }
    return t;
}

std::string longHeaderDelimited(size_t bytes) {
    std::string t = "year,";
    while (t.size() < bytes)
        t += "a,";
    t += "\n1000,1.0\n1001,2.0\n";
    return t;
}

std::string longLineDecadal(size_t bytes) {
    std::string t = "ABC01   1000   100   200   300   400   500   600   700   800   900  1000\n";
    t += "ABC01   1010";
    while (t.size() < bytes)
        t += "   100";
    t += "\nABC01   1020   100   999\n";
    return t;
}

std::string manyLines(size_t bytes) {
    std::string t;
    int y = 1000;
    while (t.size() < bytes) {
        t += "ABC01   " + std::to_string(y) +
             "   100   200   300   400   500   600   700   800   900  1000\n";
        y += 10;
        if (y > 9000)
            y = 1000; // years repeat: refused, but only after reading
    }
    return t;
}

std::string oneHugeLine(size_t bytes, char c) {
    return std::string(bytes, c);
}

void time(const char* name, const std::function<std::string()>& make) {
    const std::string text = make();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const FileInspection look = inspectText(text, "bench.txt");
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU time beside the wall time: on a shared machine the wall time counts others' work.
    std::printf("%-40s %6.1f MB %7.3f s (CPU %6.3f s)  %s\n", name, text.size() / 1e6, s, cpu,
                look.readable ? formatName(look.format) : look.problem.substr(0, 90).c_str());
    std::fflush(stdout);
}

} // namespace

int main() {
    time("delimited 10,000 columns x 100 years", [] { return delimitedWide(10000, 100); });
    time("delimited 2,000 columns x 1,500 years", [] { return delimitedWide(2000, 1500); });
    time("delimited 10 MB header line", [] { return longHeaderDelimited(10'000'000); });
    time("decadal 10 MB line", [] { return longLineDecadal(10'000'000); });
    time("decadal 15 MB of lines", [] { return manyLines(15'000'000); });
    time("15 MB of one digit, no line end", [] { return oneHugeLine(15'000'000, '1'); });
    time("15 MB of zero bytes", [] { return oneHugeLine(15'000'000, '\0'); });
    time("15 MB of commas", [] { return oneHugeLine(15'000'000, ','); });
    time("15 MB of line ends", [] { return oneHugeLine(15'000'000, '\n'); });
    return 0;
}
