// Writes the bundled sample series: samples/test2.rwl (dated series of one
// site) and samples/test.rwl (undated pieces of other trees of the same site),
// both in the decadal .01 mm format, plus the true dates of the undated pieces
// for the tests. Deterministic: its own random generator, fixed seed.
//
// Each ring width is the tree's growth curve (a negative exponential) times
// exp(common climate signal + the tree's own noise). The climate signal is
// shared by all trees, which is what makes crossdating possible.
//
// Usage: gen-samples <samples folder> <true dates file>

#include "SplitMix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFirstYear = 1550;
constexpr int kLastYear = 1999;

struct Tree {
    std::string id;
    int first;
    std::vector<int> hundredths;
};

std::vector<double> climate(Random& rnd) {
    std::vector<double> c(kLastYear - kFirstYear + 1);
    double prev = 0;
    for (double& v : c) {
        prev = 0.3 * prev + rnd.normal();
        v = prev;
    }
    return c;
}

Tree grow(Random& rnd, const std::vector<double>& clim, const std::string& id, int first,
          int length) {
    Tree t{id, first, {}};
    const double a = 1.5 + 2.0 * rnd.uniform(); // juvenile growth, mm
    const double b = 0.01 + 0.02 * rnd.uniform();
    const double k = 0.4 + 0.4 * rnd.uniform(); // mature growth, mm
    double own = 0;
    for (int i = 0; i < length; ++i) {
        own = 0.5 * own + 0.22 * rnd.normal();
        const double c = clim[static_cast<size_t>(first + i - kFirstYear)];
        const double w = (a * std::exp(-b * i) + k) * std::exp(0.3 * c + own);
        // A tree under stress in a very bad year makes no ring at all.
        t.hundredths.push_back(w < 0.2 ? 0 : static_cast<int>(std::lround(w * 100)));
    }
    return t;
}

void writeDecadal(std::ofstream& out, const Tree& t, int statedFirst) {
    std::vector<int> v = t.hundredths;
    v.push_back(999); // end marker
    int year = statedFirst;
    size_t i = 0;
    while (i < v.size()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%-8s%4d", t.id.c_str(), year);
        std::string line = buf;
        do {
            std::snprintf(buf, sizeof buf, "%6d", v[i++]);
            line += buf;
            ++year;
        } while (i < v.size() && year % 10 != 0);
        out << line << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen-samples <samples folder> <true dates file>\n");
        return 2;
    }
    const std::string folder = argv[1];
    Random rnd{20261214};
    const std::vector<double> clim = climate(rnd);

    std::ofstream dated(folder + "/test2.rwl", std::ios::binary);
    for (int tree = 1; tree <= 8; ++tree) {
        for (char core : {'A', 'B'}) {
            if (tree == 8 && core == 'B')
                break; // fifteen series
            char id[16];
            std::snprintf(id, sizeof id, "HLM%02d%c", tree, core);
            const int length = rnd.between(160, 400);
            const int first = rnd.between(kFirstYear, kLastYear - length + 1);
            writeDecadal(dated, grow(rnd, clim, id, first, length), first);
        }
    }

    // Undated pieces: years given as a field guess, off from the truth.
    std::ofstream undated(folder + "/test.rwl", std::ios::binary);
    std::ofstream truth(argv[2], std::ios::binary);
    truth << "# series stated_first true_first length\n";
    const int offsets[] = {12, -7, 23, -31};
    for (int k = 0; k < 4; ++k) {
        char id[16];
        std::snprintf(id, sizeof id, "UND%02d", k + 1);
        const int length = rnd.between(90, 150);
        const int first = rnd.between(1650, kLastYear - length - 10);
        const Tree t = grow(rnd, clim, id, first, length);
        writeDecadal(undated, t, first + offsets[k]);
        truth << id << ' ' << first + offsets[k] << ' ' << first << ' ' << length << "\n";
    }
    if (!dated || !undated || !truth) {
        std::fprintf(stderr, "gen-samples: cannot write the files\n");
        return 1;
    }
    return 0;
}
