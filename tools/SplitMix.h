// The random numbers of the generated test data (the bundled samples, the benchmark's series):
// splitmix64, small, portable and the same on every platform, so a seed always gives the same
// data.
#pragma once

#include <cmath>
#include <cstdint>

struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    int between(int lo, int hi) { return lo + static_cast<int>(uniform() * (hi - lo + 1)); }
    double normal() { // Box-Muller
        constexpr double pi = 3.14159265358979323846;
        double u = uniform();
        while (u <= 0)
            u = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * uniform());
    }
};
