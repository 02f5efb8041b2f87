// A library of dated references: a folder of ring-width files, each read in
// whatever format it has, as chronologies ready for matching. Reading a large
// folder takes long, so what was built is kept in a cache file of our own in
// the folder and reused for every file whose size, time and content are
// unchanged and for the same preparation options. Plain functions: any thread, as long as
// no two load the same folder at once.
#pragma once

#include "crossdate.h"
#include "options.h"
#include "series.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendal {

// Lags of the autocorrelations kept for the effective number of pairs: a
// spline of 32 years keeps cycles of up to about 32 years, whose persistence
// reaches past a decade (with 10 lags, chance matches on the data bank's
// tuning half came out half as often again as p said).
inline constexpr int kAutocorrelationLags = 20;
// Positions this close to a stronger one are judged beside it (match.h).
inline constexpr int kBesideYears = 10;
// Autocorrelations of v at lags 1..lags (NaN ignored; 0 where v does not vary).
std::vector<double> autocorrelations(const std::vector<double>& v, int lags = kAutocorrelationLags);

// Which years of a chronology built from a file's series are kept: a year
// held by too few series (or whose series agree too little to stand for
// their site) dates nothing reliably, and chance matches gather there. A year
// is kept when its expressed population signal, EPS = n rbar / (1 + (n - 1)
// rbar) of its n series and their mean correlation rbar, reaches leastEps,
// and it has leastDepth series or more. For a chronology file only the depth
// it states counts (years of no stated depth are kept).
struct DepthRule {
    double leastEps = 0;
    int leastDepth = 0;
    bool none() const { return leastEps <= 0 && leastDepth <= 1; }
    // "years with EPS below 0.85 left out", or "every year kept".
    std::string describe() const;
};
// The rule of every library, set on the data bank's tuning half (EPS of 0.85
// left more false dates and fewer true ones than five series):
// tests/data/rwl/match_calibration.md.
inline constexpr DepthRule kReferenceDepthRule{0, 5};

// One reference: the chronology of a file of measurements (the robust mean
// of its series prepared with the options, as the master of a run) or a
// chronology read from a file (prepared the same way as a series).
struct LibraryReference {
    std::string file; // name in the folder
    std::string id;   // the chronology's id, or the file's name without extension
    int first = 0;
    // Series the chronology is built from; for a chronology file the most
    // series of any year it states (0 when it states none).
    int depth = 0;
    // Years inside the file's span left out by the depth rule (or, for a
    // chronology file, by its stated depth), and the mean correlation of its
    // series (NaN: not known).
    int yearsLeftOut = 0;
    double rbar = NAN;
    std::vector<double> index;            // the values r is taken with (NaN: none)
    std::vector<double> widths;           // width chronology: GLK, TBP and THO
    std::vector<double> autocorrelations; // of `index`, lags 1..kAutocorrelationLags

    int last() const { return first + static_cast<int>(index.size()) - 1; }
    PairMaster view() const { return {first, index, widths}; }
};

// A file of the folder that gave no reference, and why; or one read with
// repairs, and what the reader repaired (its first few repair lines).
struct LibrarySkipped {
    std::string file;
    std::string reason;
};

struct Library {
    std::string folder;
    std::vector<LibraryReference> references; // by file name, then as in the file
    std::vector<LibrarySkipped> skipped;
    std::vector<LibrarySkipped> repaired; // files that gave references, read with repairs
    DepthRule depthRule;                  // the years its references keep
    int filesRead = 0;                    // files read afresh (the others came from the cache)
    std::string cacheNote; // why the cache was not used or not written; empty when all went well
};

// The cache in the folder; files whose names start with it (the cache and its
// temporary files) are never taken as references, nor are other hidden files.
inline constexpr const char* kLibraryCacheName = ".quendal-library.cache";

// The references of one file's series, their years cut by `rule`. Throws
// ReadError when it has none that can be used.
std::vector<LibraryReference> referencesOf(const SeriesSet& set, const std::string& file,
                                           const Options& options,
                                           const DepthRule& rule = kReferenceDepthRule);

// Told before each file that is read afresh: files read so far and files to
// read; false stops the load (LibraryStopped is thrown, the cache is left as
// it was).
using LibraryProgress = std::function<bool(int read, int toRead)>;
struct LibraryStopped : std::runtime_error {
    LibraryStopped() : std::runtime_error("stopped") {}
};

// Every readable file of the folder (not its subfolders). Throws
// std::runtime_error when the folder cannot be listed. A cache that cannot be
// read in full, or was written with other options, is rebuilt; one that
// cannot be written is noted in `cacheNote` and the library is still used.
Library loadLibrary(const std::string& folder, const Options& options,
                    const LibraryProgress& progress = {});

// The paths of the folder's files that loadLibrary() reads (none when it
// cannot be listed).
std::vector<std::string> libraryFiles(const std::string& folder);

} // namespace quendal
