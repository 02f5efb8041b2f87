// From the last ring of a dated timber to the year its tree was felled.
// Oak keeps a band of sapwood under the bark whose width in rings is known
// from published counts; a distribution fitted to such counts tells how many
// sapwood rings are likely lost when a timber keeps only part of them. With
// the bark edge (waney edge) the last ring is the felling year itself.
// Plain functions of plain values: any thread may call them.
#pragma once

#include "series.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendal {

// The mass of the felling-date intervals: two standard deviations of a normal.
inline constexpr double kFellingMass = 0.954;
// Agreement index (percent) below which a timber cannot share the group's
// felling year, and below which the group's overall index fails.
inline constexpr double kAgreementThreshold = 60.0;
// Rings beyond the counted sapwood that a felling date may lie: far beyond any
// oak's sapwood band.
inline constexpr int kMostMissingSapwood = 100;

enum class SapwoodDistribution { Lognormal, Normal, Weibull, Gamma };
// "lognormal", "normal", "weibull", "gamma".
const char* distributionName(SapwoodDistribution d);
std::optional<SapwoodDistribution> distributionNamed(std::string_view name);

// Observed numbers of sapwood rings in a data set: how many trees had each.
struct SapwoodCounts {
    std::string name;
    std::vector<std::pair<int, int>> counts; // sapwood rings, trees; rings ascending
    int trees() const;
};

// The published data sets shipped with the program (data/sapwood_counts.csv),
// Hollstein_1980 first.
const std::vector<SapwoodCounts>& publishedSapwoodCounts();
inline constexpr const char* kDefaultSapwoodData = "Hollstein_1980";
// The shipped data set of that name (case ignored), or nullptr.
const SapwoodCounts* publishedSapwoodData(std::string_view name);

// Counts in CSV (comma or semicolon): a header naming the columns n_sapwood and
// count, and data_set when the file holds several sets (otherwise the set is
// named `name`). Throws std::runtime_error naming the line of a fault.
std::vector<SapwoodCounts> parseSapwoodCounts(const std::string& text, const std::string& name);
// The file's counts, named after the file without its folder and extension.
std::vector<SapwoodCounts> readSapwoodCounts(const std::string& path);

// A distribution fitted to a data set by maximum likelihood: lognormal
// (meanlog, sdlog), normal (mean, sd), Weibull (shape, scale), gamma (shape,
// rate).
struct SapwoodModel {
    std::string dataSet;
    SapwoodDistribution distribution = SapwoodDistribution::Lognormal;
    double first = 0, second = 0;
    int trees = 0;            // size of the data set
    int fewest = 0, most = 0; // range of the observed counts

    double density(double rings) const;
    // "lognormal meanlog 2.8 sdlog 0.4, n = 490".
    std::string describe() const;
};

// Throws std::invalid_argument when the counts cannot be fitted (fewer than
// two distinct counts, or a count of 0 for a distribution of positive values).
SapwoodModel fitSapwoodModel(const SapwoodCounts& data,
                             SapwoodDistribution d = SapwoodDistribution::Lognormal);

// The highest-density set of a probability by year: the most probable years
// until `mass` is held. `split` when the set is not one run of years.
struct DensityInterval {
    int from = 0, to = 0;
    double mass = 0; // probability within [from, to]
    bool split = false;
};
DensityInterval highestDensityInterval(int firstYear, const std::vector<double>& p,
                                       double mass = kFellingMass);

// The model's own interval of sapwood ring numbers (of all trees, 0..100).
DensityInterval sapwoodInterval(const SapwoodModel& m, double mass = kFellingMass);

// What the end of a timber keeps.
struct TimberEnd {
    TimberEnd() = default;
    TimberEnd(std::string id_, int last, std::optional<int> sapwood_, bool waney,
              std::string season_ = {})
        : id(std::move(id_)), lastRing(last), sapwood(sapwood_), waneyEdge(waney),
          season(std::move(season_)) {}

    std::string id;
    int lastRing = 0;
    std::optional<int> sapwood; // rings of sapwood at the end; none: no sapwood kept
    bool waneyEdge = false;
    std::string season; // of the waney edge's last ring, when known
};

struct FellingEstimate {
    enum class Kind {
        Exact,    // waney edge: felled in the year of the last ring
        Interval, // sapwood counted: `interval` holds the mass
        After,    // no sapwood: felled in or after `interval.from`, no upper bound
        Beyond    // more sapwood than the model allows (probability below 0.001)
    };
    Kind kind = Kind::Exact;
    DensityInterval interval;
    int firstYear = 0;
    std::vector<double> probability; // by calendar year from firstYear (sums to 1); empty for After
    double at(int year) const;
};
FellingEstimate estimateFelling(const TimberEnd& t, const SapwoodModel& m,
                                double mass = kFellingMass);

// Timbers thought felled together.
struct GroupFelling {
    enum class Outcome {
        Combined,     // one interval from the product of the densities
        Exact,        // a waney edge fixes the year
        OnlyAfter,    // no timber has sapwood or waney edge: felled in or after interval.from
        SeveralExact, // waney edges in different years
        CannotCombine // the densities share no year
    };
    Outcome outcome = Outcome::Combined;
    DensityInterval interval;
    int firstYear = 0;
    std::vector<double> probability;   // combined, by year from firstYear
    std::vector<double> agreement;     // per timber, percent; NaN for a timber without sapwood
    double overallAgreement = 0;       // percent; NaN unless Combined or Exact
    std::vector<std::string> outliers; // timbers whose interval misses the others'
    std::vector<int> exactYears;       // SeveralExact: the years

    bool agrees() const;
};
GroupFelling combineFelling(const std::vector<TimberEnd>& timbers, const SapwoodModel& m,
                            double mass = kFellingMass);

// "felled 1645-1668 (95.4%, Hollstein 1980)", "felled in 1642 (waney edge)",
// "felled in or after 1651 (Hollstein 1980)".
// `season`: of a waney edge's last ring, when known.
std::string fellingText(const FellingEstimate& e, const SapwoodModel& m,
                        const std::string& season = {});
// The data set's name as a reference: "Miles_1997_SC" -> "Miles 1997 SC".
std::string dataSetCitation(const std::string& name);

// The model of a published data set (name, case ignored) or of the first set
// of a counts file, with a distribution by name (empty: lognormal). Throws
// std::runtime_error or std::invalid_argument saying what is wrong.
SapwoodModel sapwoodModelFor(const std::string& data, const std::string& distribution = {});
// The model the environment chooses (QUENDAL_SAPWOOD_DATA: a data set or a
// counts file; QUENDAL_SAPWOOD_MODEL: the distribution), else Hollstein_1980
// lognormal; `problem` (when given) says why the environment's choice was not
// taken.
SapwoodModel sapwoodModelFromEnvironment(std::string* problem = nullptr);

// Whether the series says anything of its end (sapwood counted or waney edge).
inline bool carriesTimberEnd(const Series& s) {
    return s.sapwoodRings.has_value() || s.waneyEdge;
}
// The end of the series when its last ring lies in `lastRing`.
TimberEnd timberEndOf(const Series& s, int lastRing);
// "with 9 sapwood rings", "with waney edge", "without sapwood".
std::string timberEndText(const TimberEnd& t);
// "dated 1472-1642 with 9 sapwood rings: felled 1642-1667 (95.4%, Hollstein 1980)".
std::string datingText(int first, const TimberEnd& t, const SapwoodModel& m);

} // namespace quendal
