/*
 * Estimates the year a timber was felled from its last measured ring and its sapwood, using a
 * model of how many sapwood rings trees carry. Counts of sapwood rings per tree are parsed from
 * CSV text, either the compiled-in sets or a file, into SapwoodCounts. fitSapwoodModel turns those
 * counts into a SapwoodModel of one of four distributions, whose density then gives per-year
 * felling probabilities. estimateFelling handles one timber, while combineFelling multiplies the
 * per-year probabilities of several timbers to find a shared felling date and scores how well each
 * timber agrees with it. The text helpers turn the results into report phrases, and
 * sapwoodModelFromEnvironment chooses the model from two environment variables.
 */
#include "felling.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace quendal {

// The shipped CSV, compiled in so the program needs no file to find.
extern const char* const kSapwoodCountsCsv;

namespace {

// Marks "no information" in the per-year columns of combineFelling, and agreement values that were
// never computed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPiValue = 3.14159265358979323846;
// Below this total probability of the sapwood counted and more, the count is
// taken for one the model does not allow.
constexpr double kLeastTail = 0.001;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips whitespace and double quotes from both ends, so a quoted CSV field such as "12" becomes
// 12; an all-blank string gives an empty one.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\"");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n\"");
    return s.substr(b, e - b + 1);
}

// Splits on sep with no quote handling and trims each piece. There is always at least one field,
// and a trailing separator yields a trailing empty field: "a,,b," gives a, "", b, "".
std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(trimmed(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(trimmed(cur));
    return out;
}

// Succeeds only if std::stoll consumed the whole string, so "12x" fails. An out-of-range value
// throws inside stoll and is caught, returning false.
bool wholeNumber(const std::string& s, long long& v) {
    if (s.empty())
        return false;
    size_t used = 0;
    try {
        v = std::stoll(s, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == s.size();
}

// Fixed-point text with the given number of decimals; for example fixed(3.14159, 2) gives "3.14".
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Digamma by recurrence up to 6 and the asymptotic series beyond.
double digamma(double x) {
    // The recurrence digamma(x) = digamma(x+1) - 1/x raises x to at least 6, where the series is
    // accurate. For example, 2.5 steps through 3.5, 4.5 and 5.5 to 6.5, subtracting 1/2.5 + 1/3.5
    // + 1/4.5 + 1/5.5 along the way.
    double r = 0;
    while (x < 6) {
        r -= 1 / x;
        x += 1;
    }
    const double f = 1 / (x * x);
    return r + std::log(x) - 0.5 / x -
           f * (1.0 / 12 - f * (1.0 / 120 - f * (1.0 / 252 - f * (1.0 / 240 - f / 132))));
}

// Root of a function increasing in t, by bisection on a log scale.
template <typename F> double increasingRoot(F f, double lo, double hi) {
    // The midpoint is geometric, so both bounds must be positive and each step halves log(hi/lo).
    // A negative f(mid) means the root lies above mid. The loop stops after 200 steps or when the
    // bounds differ by a factor below 1 + 1e-14. Without a sign change in the range it settles at
    // one end.
    for (int i = 0; i < 200; ++i) {
        const double mid = std::sqrt(lo * hi);
        (f(mid) < 0 ? lo : hi) = mid;
        if (hi / lo < 1 + 1e-14)
            break;
    }
    return std::sqrt(lo * hi);
}

// Felling-year probabilities of a timber with sapwood: the model's density at
// the counted number of rings and each further one, as the share of its tail.
// Empty when the tail holds less than kLeastTail.
std::vector<double> truncatedDensity(const SapwoodModel& m, int sapwood) {
    // Entry k is the density at the counted sapwood plus k lost rings, i.e. felling k years after
    // the last ring. The negated test also rejects a NaN sum. After division the entries sum to 1.
    std::vector<double> p(kMostMissingSapwood + 1);
    for (int k = 0; k <= kMostMissingSapwood; ++k)
        p[static_cast<size_t>(k)] = m.density(sapwood + k);
    const double sum = std::accumulate(p.begin(), p.end(), 0.0);
    if (!(sum >= kLeastTail))
        return {};
    for (double& v : p)
        v /= sum;
    return p;
}

} // namespace

// The return after the switch covers values outside the four enumerators.
const char* distributionName(SapwoodDistribution d) {
    switch (d) {
    case SapwoodDistribution::Lognormal:
        return "lognormal";
    case SapwoodDistribution::Normal:
        return "normal";
    case SapwoodDistribution::Weibull:
        return "weibull";
    case SapwoodDistribution::Gamma:
        return "gamma";
    }
    return "lognormal";
}

// Matching is case-insensitive, so "Weibull" finds SapwoodDistribution::Weibull.
std::optional<SapwoodDistribution> distributionNamed(std::string_view name) {
    const std::string n = lower(name);
    for (SapwoodDistribution d : {SapwoodDistribution::Lognormal, SapwoodDistribution::Normal,
                                  SapwoodDistribution::Weibull, SapwoodDistribution::Gamma})
        if (n == distributionName(d))
            return d;
    return std::nullopt;
}

int SapwoodCounts::trees() const {
    int n = 0;
    for (const auto& [rings, count] : counts)
        n += count;
    return n;
}

// The first non-blank line is the header, and its separator decides the whole file: ';' if the
// header contains one, else ','. Header names match case-insensitively, and data_set is optional.
// Without it every row goes into one set called name. Rows with the same set and ring count are
// added together. Sets keep the order in which they first appear, and within a set the map yields
// rising ring counts. Line numbers in errors count blank lines too, so they match the file.
std::vector<SapwoodCounts> parseSapwoodCounts(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int ringsColumn = -1, countColumn = -1, setColumn = -1;
    char sep = ',';
    std::map<std::string, std::map<int, int>> sets;
    std::vector<std::string> order;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(name + ", line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++number;
        if (trimmed(line).empty())
            continue;
        if (ringsColumn < 0) {
            sep = line.find(';') != std::string::npos ? ';' : ',';
            const std::vector<std::string> head = fields(line, sep);
            for (size_t i = 0; i < head.size(); ++i) {
                const std::string h = lower(head[i]);
                if (h == "n_sapwood")
                    ringsColumn = static_cast<int>(i);
                else if (h == "count")
                    countColumn = static_cast<int>(i);
                else if (h == "data_set")
                    setColumn = static_cast<int>(i);
            }
            if (ringsColumn < 0 || countColumn < 0)
                fail("the first line must name the columns n_sapwood and count");
            continue;
        }
        const std::vector<std::string> f = fields(line, sep);
        // setColumn may be -1, which never raises the maximum.
        const int need = std::max({ringsColumn, countColumn, setColumn}) + 1;
        if (static_cast<int>(f.size()) < need)
            fail("fewer columns than the first line names");
        long long rings = 0, count = 0;
        // A row passes only with 0 to 1000 rings and 0 to 10,000,000 trees, both as whole numbers.
        if (!wholeNumber(f[static_cast<size_t>(ringsColumn)], rings) || rings < 0 || rings > 1000)
            fail("n_sapwood is not a number of rings: \"" + f[static_cast<size_t>(ringsColumn)] +
                 "\"");
        if (!wholeNumber(f[static_cast<size_t>(countColumn)], count) || count < 0 ||
            count > 10'000'000)
            fail("count is not a number of trees: \"" + f[static_cast<size_t>(countColumn)] + "\"");
        const std::string set = setColumn >= 0 ? f[static_cast<size_t>(setColumn)] : name;
        if (set.empty())
            fail("no data set named");
        if (!sets.contains(set))
            order.push_back(set);
        sets[set][static_cast<int>(rings)] += static_cast<int>(count);
    }
    // Reached only if no line was non-blank, so no header was ever seen.
    if (ringsColumn < 0)
        throw std::runtime_error(name + ": no counts (the file is empty)");
    std::vector<SapwoodCounts> out;
    // Rows counting zero trees are dropped; a set left with nothing is an error rather than being
    // skipped.
    for (const std::string& set : order) {
        SapwoodCounts c{set, {}};
        for (const auto& [rings, count] : sets[set])
            if (count > 0)
                c.counts.emplace_back(rings, count);
        if (c.counts.empty())
            throw std::runtime_error(name + ": data set " + set + " counts no trees");
        out.push_back(std::move(c));
    }
    // A header with no data rows below it ends here.
    if (out.empty())
        throw std::runtime_error(name + ": no counts below the column names");
    return out;
}

// The file is read whole in binary mode, so any \r at a line end stays and is later removed by
// trimmed. base is the file name without its directory and last extension: "data/oak.csv" gives
// "oak". A leading dot, as in ".oak", is kept. Parsing uses the full path as the name so that
// errors quote it.
std::vector<SapwoodCounts> readSapwoodCounts(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error(path + ": cannot be opened");
    std::ostringstream text;
    text << f.rdbuf();
    std::string base = path.substr(path.find_last_of("/\\") + 1);
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0)
        base.erase(dot);
    std::vector<SapwoodCounts> sets = parseSapwoodCounts(text.str(), path);
    // A file of one set without a column for it is named after the file.
    for (SapwoodCounts& s : sets)
        if (s.name == path)
            s.name = base;
    return sets;
}

const std::vector<SapwoodCounts>& publishedSapwoodCounts() {
    // Built once, on the first call, and kept for the program's lifetime, so the pointers returned
    // by publishedSapwoodData stay valid. stable_partition moves the default set to the front and
    // keeps the others in file order.
    static const std::vector<SapwoodCounts> sets = [] {
        std::vector<SapwoodCounts> s = parseSapwoodCounts(kSapwoodCountsCsv, "sapwood_counts.csv");
        std::stable_partition(s.begin(), s.end(),
                              [](const SapwoodCounts& c) { return c.name == kDefaultSapwoodData; });
        return s;
    }();
    return sets;
}

// Case-insensitive; returns the first match, or nullptr if there is none.
const SapwoodCounts* publishedSapwoodData(std::string_view name) {
    const std::string n = lower(name);
    for (const SapwoodCounts& s : publishedSapwoodCounts())
        if (lower(s.name) == n)
            return &s;
    return nullptr;
}

// first and second mean, per distribution: mean and sd (normal), meanlog and sdlog (lognormal),
// shape and scale (Weibull), shape and rate (gamma). Only the normal density stays nonzero at 0
// rings and below.
double SapwoodModel::density(double x) const {
    switch (distribution) {
    case SapwoodDistribution::Normal: {
        const double z = (x - first) / second;
        return std::exp(-0.5 * z * z) / (second * std::sqrt(2 * kPiValue));
    }
    case SapwoodDistribution::Lognormal: {
        if (x <= 0)
            return 0;
        const double z = (std::log(x) - first) / second;
        return std::exp(-0.5 * z * z) / (x * second * std::sqrt(2 * kPiValue));
    }
    case SapwoodDistribution::Weibull: {
        // At 0 the density of a shape below 1 is infinite: no count of rings has it.
        if (x <= 0)
            return 0;
        const double t = x / second;
        return first / second * std::pow(t, first - 1) * std::exp(-std::pow(t, first));
    }
    case SapwoodDistribution::Gamma:
        if (x <= 0)
            return 0;
        // Computed in logs as a ln b + (a-1) ln x - b x - lnGamma(a), so large shapes do not
        // overflow b^a or Gamma(a).
        return std::exp(first * std::log(second) + (first - 1) * std::log(x) - second * x -
                        std::lgamma(first));
    }
    return 0;
}

std::string SapwoodModel::describe() const {
    // Rows are indexed by the enumerator's integer value. They assume the values 0 to 3 run in the
    // order lognormal, normal, Weibull, gamma.
    static const char* names[][2] = {
        {"meanlog", "sdlog"}, {"mean", "sd"}, {"shape", "scale"}, {"shape", "rate"}};
    const auto* n = names[static_cast<int>(distribution)];
    return std::string(distributionName(distribution)) + " " + n[0] + " " + fixed(first, 4) + " " +
           n[1] + " " + fixed(second, 4) + ", n = " + std::to_string(trees);
}

// Gives maximum-likelihood fits. fewest and most are taken from the first and last entries with
// trees, which are the smallest and largest ring counts when counts rise as parseSapwoodCounts
// makes them. Zero rings are rejected for the three models defined only above 0, since they take
// logarithms.
SapwoodModel fitSapwoodModel(const SapwoodCounts& data, SapwoodDistribution d) {
    SapwoodModel m;
    m.dataSet = data.name;
    m.distribution = d;
    double n = 0, sum = 0, sumLog = 0;
    for (const auto& [rings, count] : data.counts) {
        if (count <= 0)
            continue;
        if (rings <= 0 && d != SapwoodDistribution::Normal)
            throw std::invalid_argument(data.name + ": a " + distributionName(d) +
                                        " model needs every count above 0 rings");
        n += count;
        sum += double(count) * rings;
        if (rings > 0)
            sumLog += count * std::log(double(rings));
        if (m.trees == 0)
            m.fewest = rings;
        m.most = rings;
        m.trees += count;
    }
    // Counts distinct entries, not trees: {10 rings: 1, 20 rings: 1} passes.
    if (data.counts.size() < 2)
        throw std::invalid_argument(data.name + ": a model needs at least two different counts");
    const double mean = sum / n, meanLog = sumLog / n;
    // Weighted root-mean-square deviation divided by n, not n - 1. For {10: 1, 20: 1} with a mean
    // of 15 this gives sqrt((25 + 25) / 2) = 5.
    auto spread = [&](auto value, double centre) {
        double s = 0;
        for (const auto& [rings, count] : data.counts) {
            const double dv = value(rings) - centre;
            s += count * dv * dv;
        }
        return std::sqrt(s / n);
    };
    switch (d) {
    case SapwoodDistribution::Normal:
        m.first = mean;
        m.second = spread([](int r) { return double(r); }, mean);
        break;
    case SapwoodDistribution::Lognormal:
        m.first = meanLog;
        m.second = spread([](int r) { return std::log(double(r)); }, meanLog);
        break;
    case SapwoodDistribution::Weibull: {
        // The shape solves mean(x^k ln x) / mean(x^k) - 1/k = mean(ln x); the
        // powers are taken of x / max so that none overflows.
        const double top = m.most;
        auto powerMean = [&](double k, bool withLog) {
            double s = 0;
            for (const auto& [rings, count] : data.counts)
                s += count * std::pow(rings / top, k) * (withLog ? std::log(double(rings)) : 1.0);
            return s;
        };
        const double k = increasingRoot(
            [&](double k) { return powerMean(k, true) / powerMean(k, false) - 1 / k - meanLog; },
            1e-3, 1e3);
        m.first = k;
        // Multiplying by top undoes the scaling, giving scale = (mean of x^k)^(1/k).
        m.second = top * std::pow(powerMean(k, false) / n, 1 / k);
        break;
    }
    case SapwoodDistribution::Gamma: {
        // The shape solves ln a - digamma(a) = ln(mean) - mean(ln x), falling in a.
        const double s = std::log(mean) - meanLog;
        const double a =
            increasingRoot([&](double a) { return s - (std::log(a) - digamma(a)); }, 1e-6, 1e8);
        m.first = a;
        // The rate comes from mean = shape / rate.
        m.second = a / mean;
        break;
    }
    }
    return m;
}

// Finds the lowest height whose years, taken highest first, reach mass of the total. Every year at
// or above that height is then kept, ties included, so the held mass can exceed the mass asked
// for. For p = {0.1, 0.5, 0.3, 0.1} and mass 0.75, the running sum goes 0.5, then 0.8, so the
// height is 0.3. That keeps offsets 1 and 2, with a held mass of 0.8. If no entry is positive, a
// default-constructed interval is returned.
DensityInterval highestDensityInterval(int firstYear, const std::vector<double>& p, double mass) {
    DensityInterval out;
    std::vector<double> sorted;
    double total = 0;
    for (double v : p)
        if (v > 0) {
            sorted.push_back(v);
            total += v;
        }
    if (sorted.empty())
        return out;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    double cum = 0, height = sorted.back();
    for (double v : sorted) {
        cum += v;
        if (cum >= total * mass) {
            height = v;
            break;
        }
    }
    // runs counts separate stretches of kept years. When there are two or more, split is set and
    // from..to also spans years below the height.
    int from = -1, to = -1, runs = 0;
    double held = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        if (!(p[i] > 0 && p[i] >= height))
            continue;
        if (to < 0 || static_cast<int>(i) != to + 1)
            ++runs;
        if (from < 0)
            from = static_cast<int>(i);
        to = static_cast<int>(i);
        held += p[i];
    }
    out.from = firstYear + from;
    out.to = firstYear + to;
    out.mass = held / total;
    out.split = runs > 1;
    return out;
}

// Returns a range of sapwood ring counts (offset 0 means 0 rings) rather than years. Callers add
// it to a last ring.
DensityInterval sapwoodInterval(const SapwoodModel& m, double mass) {
    std::vector<double> p(kMostMissingSapwood + 1);
    for (int k = 0; k <= kMostMissingSapwood; ++k)
        p[static_cast<size_t>(k)] = m.density(k);
    return highestDensityInterval(0, p, mass);
}

double FellingEstimate::at(int year) const {
    // The offset is taken in long long so year - firstYear cannot overflow int. Years outside the
    // stored span give 0.
    const long long i = static_cast<long long>(year) - firstYear;
    return i < 0 || i >= static_cast<long long>(probability.size())
               ? 0.0
               : probability[static_cast<size_t>(i)];
}

// A waney edge fixes the year at the last ring. Without sapwood, only an earliest year is known:
// the last ring plus the lower end of the sapwood interval, with no probabilities. With sapwood,
// probability[0] belongs to the last ring itself. A tail the model hardly allows gives Beyond.
FellingEstimate estimateFelling(const TimberEnd& t, const SapwoodModel& m, double mass) {
    FellingEstimate e;
    e.firstYear = t.lastRing;
    if (t.waneyEdge) {
        e.kind = FellingEstimate::Kind::Exact;
        e.interval = {t.lastRing, t.lastRing, 1.0, false};
        e.probability = {1.0};
        return e;
    }
    if (!t.sapwood) {
        e.kind = FellingEstimate::Kind::After;
        e.interval.from = e.interval.to = t.lastRing + sapwoodInterval(m, mass).from;
        return e;
    }
    e.probability = truncatedDensity(m, *t.sapwood);
    if (e.probability.empty()) {
        e.kind = FellingEstimate::Kind::Beyond;
        e.interval.from = e.interval.to = t.lastRing;
        return e;
    }
    e.kind = FellingEstimate::Kind::Interval;
    e.interval = highestDensityInterval(t.lastRing, e.probability, mass);
    return e;
}

bool GroupFelling::agrees() const {
    // A NaN overall agreement fails the comparison.
    return (outcome == Outcome::Combined || outcome == Outcome::Exact) && outliers.empty() &&
           overallAgreement >= kAgreementThreshold;
}

// The year span starts 3 years before the earliest last ring and reaches kMostMissingSapwood past
// the latest. That range holds every timber's whole tail.
GroupFelling combineFelling(const std::vector<TimberEnd>& timbers, const SapwoodModel& m,
                            double mass) {
    GroupFelling g;
    g.agreement.assign(timbers.size(), kNaN);
    g.overallAgreement = kNaN;
    if (timbers.empty()) {
        g.outcome = GroupFelling::Outcome::CannotCombine;
        return g;
    }
    int earliest = timbers.front().lastRing, latest = earliest;
    for (const TimberEnd& t : timbers) {
        earliest = std::min(earliest, t.lastRing);
        latest = std::max(latest, t.lastRing);
    }
    g.firstYear = earliest - 3;
    const size_t years = static_cast<size_t>(latest + kMostMissingSapwood - g.firstYear + 1);

    // Per timber its probability by year; NaN where it says nothing (a timber
    // without sapwood is only known not to be felled before its last ring).
    std::vector<std::vector<double>> columns;
    std::vector<bool> informative, exact;
    for (const TimberEnd& t : timbers) {
        // Years before a timber's last ring stay 0, not NaN. A timber without sapwood still rules
        // out those years in the product.
        std::vector<double> c(years, 0.0);
        const size_t last = static_cast<size_t>(t.lastRing - g.firstYear);
        std::vector<double> tail =
            t.waneyEdge || !t.sapwood ? std::vector<double>{} : truncatedDensity(m, *t.sapwood);
        if (t.waneyEdge) {
            c[last] = 1.0;
        } else if (tail.empty()) {
            // No sapwood, or more than the model allows: felled after the last ring.
            std::fill(c.begin() + static_cast<long>(last), c.end(), kNaN);
        } else {
            for (size_t k = 0; k < tail.size() && last + k < years; ++k)
                c[last + k] = tail[k];
        }
        informative.push_back(t.waneyEdge || !tail.empty());
        exact.push_back(t.waneyEdge);
        columns.push_back(std::move(c));
    }
    // With no waney edge and no usable sapwood, only a lower bound is known, taken from the latest
    // last ring.
    if (std::none_of(informative.begin(), informative.end(), [](bool b) { return b; })) {
        g.outcome = GroupFelling::Outcome::OnlyAfter;
        g.interval.from = g.interval.to = latest + sapwoodInterval(m, mass).from;
        return g;
    }
    // Multiplies the columns year by year, skipping NaN entries and the timber at index without.
    // nullopt excludes none.
    auto product = [&](std::optional<size_t> without) {
        std::vector<double> p(years, 1.0);
        for (size_t y = 0; y < years; ++y)
            for (size_t i = 0; i < columns.size(); ++i)
                if (i != without && !std::isnan(columns[i][y]))
                    p[y] *= columns[i][y];
        return p;
    };
    // A waney-edge year is forced to 1.0 whatever the other timbers give there. The probabilities
    // are then left unnormalised.
    g.probability = product(std::nullopt);
    bool anyExact = false;
    for (size_t y = 0; y < years; ++y)
        for (size_t i = 0; i < columns.size(); ++i)
            if (exact[i] && columns[i][y] == 1.0) {
                g.probability[y] = 1.0;
                anyExact = true;
            }
    double total = std::accumulate(g.probability.begin(), g.probability.end(), 0.0);
    if (anyExact) {
        for (size_t y = 0; y < years; ++y)
            if (g.probability[y] == 1.0)
                g.exactYears.push_back(g.firstYear + static_cast<int>(y));
        // Two timbers with different waney-edge years cannot share a felling year, so no interval
        // is formed.
        if (g.exactYears.size() > 1) {
            g.outcome = GroupFelling::Outcome::SeveralExact;
            return g;
        }
    } else if (total > 0) {
        for (double& v : g.probability)
            v /= total;
    } else {
        // Name each timber without which the others would share a year.
        g.outcome = GroupFelling::Outcome::CannotCombine;
        // A timber is named when the others, with at least one informative timber among them,
        // still share a year of positive probability without it. Two sapwood timbers with disjoint
        // ranges are therefore both named.
        for (size_t i = 0; i < timbers.size(); ++i) {
            const std::vector<double> rest = product(i);
            size_t restInformative = 0;
            for (size_t j = 0; j < timbers.size(); ++j)
                restInformative += j != i && informative[j];
            if (restInformative > 0 && std::accumulate(rest.begin(), rest.end(), 0.0) > 0)
                g.outliers.push_back(timbers[i].id);
        }
        return g;
    }
    g.outcome = anyExact ? GroupFelling::Outcome::Exact : GroupFelling::Outcome::Combined;
    g.interval = highestDensityInterval(g.firstYear, g.probability, mass);
    // Agreement of each timber with the combination: the overlap of its
    // density with the combined one against its overlap with itself.
    double overall = 1;
    for (size_t i = 0; i < timbers.size(); ++i) {
        if (!informative[i])
            continue;
        double shared = 0, own = 0;
        for (size_t y = 0; y < years; ++y) {
            shared += columns[i][y] * g.probability[y];
            own += columns[i][y] * columns[i][y];
        }
        // The waney-edge column is 1 in one year, so its agreement is 100 times the combined value
        // there.
        g.agreement[i] = 100 * shared / own;
        overall *= g.agreement[i] / 100;
        if (g.agreement[i] < kAgreementThreshold)
            g.outliers.push_back(timbers[i].id);
    }
    // The geometric-style mean uses the square root of all timbers, informative or not. Agreements
    // of 90 and 80 give 100 * 0.72^(1/sqrt 2), about 79.3.
    g.overallAgreement = 100 * std::pow(overall, 1 / std::sqrt(double(timbers.size())));
    // A timber without sapwood has no index, but one whose last ring comes
    // after the combined interval cannot have been felled with the others.
    for (size_t i = 0; i < timbers.size(); ++i)
        if (!informative[i] && timbers[i].lastRing > g.interval.to)
            g.outliers.push_back(timbers[i].id);
    return g;
}

std::string dataSetCitation(const std::string& name) {
    std::string out = name;
    // For example, "a_b" becomes "a b".
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Only the Interval case quotes a percentage, formatted from kFellingMass with one decimal. The
// season is shown only with a waney edge, and only when it is not empty.
std::string fellingText(const FellingEstimate& e, const SapwoodModel& m,
                        const std::string& season) {
    const std::string source = dataSetCitation(m.dataSet);
    switch (e.kind) {
    case FellingEstimate::Kind::Exact:
        return "felled in " + std::to_string(e.interval.from) + " (waney edge" +
               (season.empty() ? "" : ", " + season) + ")";
    case FellingEstimate::Kind::After:
        return "felled in or after " + std::to_string(e.interval.from) + " (" + source + ")";
    case FellingEstimate::Kind::Beyond:
        return "felled after " + std::to_string(e.interval.from) + " (more sapwood than " + source +
               " allows)";
    case FellingEstimate::Kind::Interval:
        break;
    }
    const std::string pct = fixed(100 * kFellingMass, 1) + "%";
    if (e.interval.from == e.interval.to)
        return "felled in " + std::to_string(e.interval.from) + " (" + pct + ", " + source + ")";
    return "felled " + std::to_string(e.interval.from) + "-" + std::to_string(e.interval.to) +
           " (" + pct + ", " + source + ")";
}

// An empty distribution name means lognormal. A name is first looked up among the published sets,
// case-insensitively. Otherwise it is read as a file only if it contains a slash, backslash or
// dot, and the file's first set is used.
SapwoodModel sapwoodModelFor(const std::string& data, const std::string& distribution) {
    SapwoodDistribution d = SapwoodDistribution::Lognormal;
    if (!distribution.empty()) {
        const auto named = distributionNamed(distribution);
        if (!named)
            throw std::invalid_argument(
                "\"" + distribution + "\" is no sapwood model (lognormal, normal, weibull, gamma)");
        d = *named;
    }
    if (const SapwoodCounts* published = publishedSapwoodData(data))
        return fitSapwoodModel(*published, d);
    if (data.find_first_of("/\\.") == std::string::npos)
        throw std::invalid_argument("\"" + data + "\" is neither a published data set nor a file");
    return fitSapwoodModel(readSapwoodCounts(data).front(), d);
}

// An unset or empty data variable means the default set, and an unset model variable means
// lognormal. On any failure the default set is fitted instead, and the reason is written to
// problem when it is non-null. The fallback assumes kDefaultSapwoodData names a set in the
// compiled-in CSV.
SapwoodModel sapwoodModelFromEnvironment(std::string* problem) {
    const char* data = std::getenv("QUENDAL_SAPWOOD_DATA");
    const char* model = std::getenv("QUENDAL_SAPWOOD_MODEL");
    try {
        return sapwoodModelFor(data && *data ? data : kDefaultSapwoodData, model ? model : "");
    } catch (const std::exception& e) {
        if (problem)
            *problem = std::string(e.what()) + "; " + kDefaultSapwoodData + " lognormal taken";
        return fitSapwoodModel(*publishedSapwoodData(kDefaultSapwoodData));
    }
}

TimberEnd timberEndOf(const Series& s, int lastRing) {
    // The order follows TimberEnd's members: id, last ring, sapwood rings, waney edge, season.
    return {s.id, lastRing, s.sapwoodRings, s.waneyEdge, s.waneyEdgeSeason};
}

std::string timberEndText(const TimberEnd& t) {
    if (t.waneyEdge)
        return "with waney edge";
    if (!t.sapwood)
        return "without sapwood";
    // Singular for one ring: "with 1 sapwood ring", "with 3 sapwood rings".
    return "with " + std::to_string(*t.sapwood) + " sapwood ring" + (*t.sapwood == 1 ? "" : "s");
}

std::string datingText(int first, const TimberEnd& t, const SapwoodModel& m) {
    // For example: "dated 1450-1502 with 12 sapwood rings: felled ...". The estimate uses
    // estimateFelling's default mass.
    return "dated " + std::to_string(first) + "-" + std::to_string(t.lastRing) + " " +
           timberEndText(t) + ": " + fellingText(estimateFelling(t, m), m, t.season);
}

} // namespace quendal
