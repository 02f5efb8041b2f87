// Where a flagged series' dating goes wrong, and the edit that fixes it: a
// ring missing (the part before it fits the master one year earlier) or a
// false ring (the part before it fits one year later). Pure computation.
#pragma once

#include <ostream>
#include <vector>

namespace quendal {

struct Series;
struct Options;
struct PreparedSeries;
struct SeriesResult;

struct Proposal {
    enum class Kind { Insert, Delete };
    Kind kind = Kind::Insert;
    // Insert: the ring of `year` is missing; once one is inserted, the ring
    // stated at `year` and all before it move one year earlier. Delete: the
    // ring stated at `year` is false. Years as the file states them.
    int year = 0;
    int from = 0, to = 0; // the years the change most likely lies between
    // r of the whole series with its master before and after this edit, the
    // proposals before it in the list already applied.
    double rBefore = 0, rAfter = 0;

    const char* kindName() const { return kind == Kind::Insert ? "insert" : "delete"; }
};

// The series with a ring inserted at `year` (the mean of the two measured
// rings beside it; missing when there are none) and the years up to `year`
// one earlier, or with the ring of `year` deleted and the years before it one
// later. The last year stays. `year` must lie in the series.
Series insertRing(const Series& series, int year);
Series deleteRing(const Series& series, int year);
Series applyProposal(const Series& series, const Proposal& proposal);

// The edits proposed for a dated series whose check (`checked`) flagged a
// segment, in the order of their years (each applied after those before it
// leaves the later years as stated); none when no segment is flagged or no
// edit is clearly supported. `master` is the master the series was checked
// against, covering its years and one more each side.
std::vector<Proposal> proposeEdits(const Series& raw, const SeriesResult& checked,
                                   const PreparedSeries& master, const Options& options);

// The proposals of one series as the problems part prints them; nothing when
// there are none.
void writeProposals(std::ostream& out, const SeriesResult& series);

} // namespace quendal
