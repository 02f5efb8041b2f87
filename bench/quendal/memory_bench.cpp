// Peak memory of whole quendal runs on the largest inputs it reads: generated
// delimited files of 100,000 columns x 60 years and of 38,000 columns x 200
// years (7.6 million series-years: the most one-digit columns fit in the
// 16 MB a series file may hold), answered as the window answers by default
// (logs, AR, report, results file). Each run is a child process: its peak
// resident size is what the system counted for it. Prints it beside the
// rings read and the sizes of the files written.
//     quendal_memory_bench [QUENDAL]   (default: the quendal built beside it)
#include "SplitMix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One site's trees as one-digit widths: a shared signal and each tree's noise.
void writeColumns(const fs::path& path, int columns, int years) {
    Random rnd{5};
    std::vector<double> climate(static_cast<size_t>(years));
    for (double& c : climate)
        c = std::exp(0.4 * rnd.normal());
    std::ofstream out(path, std::ios::binary);
    std::string line = "year";
    for (int c = 0; c < columns; ++c)
        line += ",s" + std::to_string(c);
    out << line << '\n';
    for (int y = 0; y < years; ++y) {
        line = std::to_string(1500 + y);
        for (int c = 0; c < columns; ++c) {
            const double w = 3 * climate[static_cast<size_t>(y)] * (0.6 + 0.8 * rnd.uniform());
            line += ',';
            line += static_cast<char>('0' + std::clamp(static_cast<int>(w), 1, 9));
        }
        out << line << '\n';
    }
}

struct Run {
    long peakKb = -1;
    int status = -1;
    double seconds = 0;
};

// quendal on `dated`, its answers (the window's defaults) on standard input.
Run runQuendal(const std::string& program, const fs::path& dated, const fs::path& folder) {
    const fs::path report = folder / "BENCHqnd.out";
    const fs::path answers = folder / "answers.txt";
    {
        std::ofstream a(answers, std::ios::binary);
        for (const std::string& line :
             {std::string(),           std::string("BENCH"), std::string("Memory"),
              dated.string(),          std::string("Y"),     std::string(),
              report.string(),         std::string("1"),     std::string("50"),
              std::string("25"),       std::string("N"),     std::string("3"),
              std::string("32"),       std::string("2"),     std::string("Y"),
              std::string("A"),        std::string("4"),     std::string("Y"),
              std::string("N"),        std::string("5"),     std::string("Y"),
              std::string("6"),        std::string("P"),     std::string("0.3281"),
              std::string("7"),        std::string("N"),     std::string("8"),
              std::string("12345678"), std::string("N"),     std::string("9"),
              std::string("R"),        std::string("F"),     std::string()})
            a << line << "\r\n";
    }
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(answers.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0)
            ::_exit(127);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    rusage usage{};
    if (::wait4(pid, &run.status, 0, &usage) == pid)
        run.peakKb = usage.ru_maxrss;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

double megabytes(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : static_cast<double>(size) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : QUENDAL_PROGRAM;
    const fs::path folder =
        fs::temp_directory_path() / ("quendal-memory-bench-" + std::to_string(::getpid()));
    struct Input {
        const char* name;
        int columns, years;
    };
    int failed = 0;
    for (const Input& input : {Input{"100,000 columns x 60 years", 100000, 60},
                               Input{"38,000 columns x 200 years", 38000, 200}}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path dated = folder / "site.csv";
        writeColumns(dated, input.columns, input.years);
        const Run run = runQuendal(program, dated, folder);
        const double rings = static_cast<double>(input.columns) * input.years;
        const bool ok = run.peakKb > 0 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
        failed += !ok;
        std::printf("%-28s %5.1f MB read, %4.1f million rings: peak %6.0f MB (%4.0f bytes a ring), "
                    "%5.1f s; report %5.1f MB, results file %6.1f MB%s\n",
                    input.name, megabytes(dated), rings / 1e6, run.peakKb / 1024.0,
                    run.peakKb * 1024.0 / rings, run.seconds, megabytes(folder / "BENCHqnd.out"),
                    megabytes(folder / "BENCHqnd.json"), ok ? "" : "  [the run failed]");
        std::fflush(stdout);
    }
    fs::remove_all(folder);
    return failed ? 1 : 0;
}
