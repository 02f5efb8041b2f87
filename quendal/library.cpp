/*
 * Builds reference chronologies from a folder of ring-width files and keeps them in a binary cache
 * inside that folder. loadLibrary lists the folder's files with their size and time and reads the
 * cache through readCache. It reuses each cached entry whose size, time and content hash still
 * match, and reads, inspects and parses every other file, turning it into references through
 * referencesOf. It then gathers the skipped files, repairs and references, and rewrites the cache
 * with cacheText when anything changed. Writer and Reader hold the cache's byte layout, which
 * cacheText and readCache must walk in the same order.
 */
#include "library.h"

#include "analysis.h"
#include "readers.h"
#include "report.h"
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

namespace quendal {

namespace fs = std::filesystem;

namespace {

// Drops only the last extension: "oak.rwl" gives "oak" and "a.b.rwl" gives "a.b", while a name
// whose only dot is its first character, such as ".rwl", is kept whole.
std::string stemOf(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Widths are cut at the same positions as the index, so they must be at least as long as it.
// Example: first 1800, index [NaN, NaN, 0.9, 1.1, NaN] gives first 1802 and index [0.9, 1.1]. An
// all-NaN index ends empty with first moved past every year. Autocorrelations are taken after the
// trim.
void finish(LibraryReference& r) {
    // Leading and trailing years without a value carry nothing to match.
    size_t lo = 0, hi = r.index.size();
    while (lo < hi && std::isnan(r.index[lo]))
        ++lo;
    while (hi > lo && std::isnan(r.index[hi - 1]))
        --hi;
    r.first += static_cast<int>(lo);
    r.index = std::vector<double>(r.index.begin() + static_cast<long>(lo),
                                  r.index.begin() + static_cast<long>(hi));
    r.widths = std::vector<double>(r.widths.begin() + static_cast<long>(lo),
                                   r.widths.begin() + static_cast<long>(hi));
    r.autocorrelations = autocorrelations(r.index);
}

} // namespace

// Gaps add nothing to the lag products, but the denominator still holds every present value, so
// gaps pull the coefficients toward zero. Example: v = [1, 2, 3] gives m = 2 and den = 2; lag 1
// sums (0)(-1) + (1)(0) = 0, and lag 2 gives (1)(-1) / 2 = -0.5. With no values or zero spread,
// every lag is 0; a negative lag count gives an empty vector.
std::vector<double> autocorrelations(const std::vector<double>& v, int lags) {
    // As autocorrelation1(): the mean and the sum of squares of all values,
    // the products of the pairs present.
    double m = 0;
    int n = 0;
    for (double x : v)
        if (!std::isnan(x)) {
            m += x;
            ++n;
        }
    std::vector<double> out(static_cast<size_t>(std::max(lags, 0)), 0.0);
    if (n == 0)
        return out;
    m /= n;
    double den = 0;
    for (double x : v)
        if (!std::isnan(x))
            den += (x - m) * (x - m);
    if (!(den > 0))
        return out;
    for (size_t lag = 1; lag <= out.size(); ++lag) {
        double num = 0;
        for (size_t i = lag; i < v.size(); ++i)
            if (!std::isnan(v[i]) && !std::isnan(v[i - lag]))
                num += (v[i] - m) * (v[i - lag] - m);
        out[lag - 1] = num / den;
    }
    return out;
}

std::string DepthRule::describe() const {
    if (none())
        return "every year kept";
    // 160 bytes hold the longest of the three texts with any int and a two-decimal EPS.
    char text[160];
    if (leastEps > 0 && leastDepth > 1)
        std::snprintf(text, sizeof text,
                      "years with EPS below %.2f or fewer than %d series left out", leastEps,
                      leastDepth);
    else if (leastEps > 0)
        std::snprintf(text, sizeof text, "years with EPS below %.2f left out", leastEps);
    else
        std::snprintf(text, sizeof text, "years with fewer than %d series left out", leastDepth);
    return text;
}

namespace {

// Mean correlation of the series over every pair that overlaps by
// kLeastRbarOverlap years or more (NaN: no such pair).
constexpr int kLeastRbarOverlap = 30;

// Each pair of series is taken once. The overlap runs from the later start to the earlier end.
// Example: x from 1800 with 50 values and y from 1830 with 40 values overlap 1830 to 1849, 20
// years, so the pair is skipped. A pair with enough overlap is still dropped when its gaps leave
// fewer than 30 years in the correlation.
double meanInterseriesCorrelation(const std::vector<PreparedSeries>& prepared, bool spearman) {
    double sum = 0;
    long pairs = 0;
    for (size_t i = 0; i < prepared.size(); ++i)
        for (size_t j = i + 1; j < prepared.size(); ++j) {
            const PreparedSeries &x = prepared[i], &y = prepared[j];
            const int from = std::max(x.firstYear, y.firstYear);
            const int to = std::min(x.firstYear + static_cast<int>(x.values.size()),
                                    y.firstYear + static_cast<int>(y.values.size())) -
                           1;
            if (to - from + 1 < kLeastRbarOverlap)
                continue;
            const int n = to - from + 1;
            int used = 0;
            const double r =
                correlation(x.values.data() + (from - x.firstYear),
                            y.values.data() + (from - y.firstYear), n, spearman, &used);
            if (std::isnan(r) || used < kLeastRbarOverlap)
                continue;
            sum += r;
            ++pairs;
        }
    return pairs ? sum / static_cast<double>(pairs) : NAN;
}

// Leaves out (NaN) the years of `r` (index and widths from r.first) that
// fail the rule, given the series in each year.
void applyDepthRule(LibraryReference& r, const std::vector<int>& depth, const DepthRule& rule) {
    // Only years that still have a value are judged and counted in yearsLeftOut, and years past
    // the end of depth are kept. EPS example: n = 5 and rbar = 0.4 give 2 / 2.6 = 0.769. When rbar
    // is NaN or not positive, every judged year fails a rule with leastEps > 0.
    for (size_t k = 0; k < r.index.size() && k < depth.size(); ++k) {
        if (std::isnan(r.index[k]))
            continue;
        const int n = depth[k];
        bool keep = n >= rule.leastDepth;
        if (keep && rule.leastEps > 0) {
            const double eps = n * r.rbar / (1 + (n - 1) * r.rbar);
            keep = r.rbar > 0 && eps >= rule.leastEps;
        }
        if (!keep) {
            r.index[k] = NAN;
            r.widths[k] = NAN;
            ++r.yearsLeftOut;
        }
    }
}

} // namespace

// Unusable series are dropped first. When every remaining series is a chronology, each becomes its
// own reference under its own id. Otherwise all of them are combined into one master named after
// the file's stem, with depth as its series count. Throws ReadError when no reference is left.
std::vector<LibraryReference> referencesOf(const SeriesSet& set, const std::string& file,
                                           const Options& o, const DepthRule& rule) {
    std::vector<UnusableSeries> left;
    const SeriesSet usable = usableSeries(set, false, &left);
    std::vector<LibraryReference> out;
    const bool chronologies =
        !usable.series.empty() && std::all_of(usable.series.begin(), usable.series.end(),
                                              [](const Series& s) { return s.chronology; });
    if (chronologies) {
        for (const Series& s : usable.series) {
            LibraryReference r;
            r.file = file;
            r.id = s.id;
            r.first = s.firstYear;
            // A chronology's depth is the largest count it states, 0 when it states none.
            r.depth = s.depth.empty() ? 0 : *std::max_element(s.depth.begin(), s.depth.end());
            r.index = prepareSeries(s, o).values;
            r.widths = widthChronology({{s.firstYear, s.values}}, s.firstYear, s.lastYear(), -1,
                                       o.omitAbsent);
            // Only the depth it states can be judged: its series are not there.
            if (!s.depth.empty() && rule.leastDepth > 1)
                applyDepthRule(r, s.depth, {0, rule.leastDepth});
            finish(r);
            if (!r.index.empty())
                out.push_back(std::move(r));
        }
    } else if (!usable.series.empty()) {
        LibraryReference r;
        r.file = file;
        r.id = stemOf(file);
        r.first = usable.firstYear();
        r.depth = static_cast<int>(usable.series.size());
        std::vector<PreparedSeries> prepared;
        std::vector<YearSpan> raw;
        for (const Series& s : usable.series) {
            prepared.push_back(prepareSeries(s, o));
            raw.push_back({s.firstYear, s.values});
        }
        std::vector<int> depth;
        // buildMaster fills depth with the series present in each year from usable.firstYear(),
        // the same start as r.index, as applyDepthRule expects.
        r.index = buildMaster(prepared, usable.firstYear(), usable.lastYear(), -1, &depth).values;
        r.widths = widthChronology(raw, usable.firstYear(), usable.lastYear(), -1, o.omitAbsent);
        // rbar is computed only when a rule needs it; otherwise it keeps the value
        // LibraryReference gives it.
        if (!rule.none()) {
            r.rbar = meanInterseriesCorrelation(prepared, o.spearman);
            applyDepthRule(r, depth, rule);
        }
        finish(r);
        if (!r.index.empty())
            out.push_back(std::move(r));
    }
    // The depth-rule message is used only when there were usable series and a rule that could have
    // removed their years.
    if (out.empty())
        throw ReadError(file, 0,
                        usable.series.empty() || rule.none()
                            ? std::string("no series in it can be matched")
                            : "no year of it is kept by the depth rule (" + rule.describe() + ")");
    return out;
}

// ---- the cache ---------------------------------------------------------------------
//
// Binary, in the machine's own byte order (a marker checks it): a header with
// the preparation options, then per file its name, size and time, why it was
// skipped or its references, and at the end a checksum of all before it. Any
// fault, in any part, and the whole cache is ignored.

namespace {

// 64 MiB: larger files are neither read nor hashed, and are judged by size and time alone.
constexpr std::uint64_t kLargestReference = 64ull << 20;
constexpr char kMagic[8] = {'Q', 'L', 'I', 'B', 'R', 'A', 'R', 'Y'};
// Both are checked on reading. kByteOrder is stored in the writer's byte order, so a cache from a
// machine with the other order reads back as a different value and is rejected.
constexpr std::uint32_t kVersion = 2;
constexpr std::uint32_t kByteOrder = 0x01020304;

// One folder file's cached outcome, keyed by file name in the maps below.
struct FileEntry {
    std::uint64_t size = 0;
    std::int64_t time = 0;
    // Of the content: a file edited to the same size with its time put back
    // is read again.
    std::uint64_t hash = 0;
    std::string skipped;  // why it gave no reference; empty when it gave some
    std::string repaired; // what the reader repaired; empty when nothing
    std::vector<LibraryReference> references;
};

// The order is part of the format: written and compared one by one. leastEps is kept in
// ten-thousandths, so 0.85 becomes 8500, and the bools become 0 or 1.
std::vector<std::int32_t> optionsKey(const Options& o, const DepthRule& rule) {
    // Only what changes a reference: the test options do not.
    return {o.splineRigidity,
            o.logTransform,
            o.firstDifference,
            o.omitAbsent,
            o.arModel,
            o.spearman,
            static_cast<std::int32_t>(std::lround(rule.leastEps * 10000)),
            rule.leastDepth};
}

// 64-bit FNV-1a, with the same steps and constants as contentHash, so a hash stored from a file's
// bytes equals contentHash of those bytes on disk.
std::uint64_t checksum(const char* data, size_t n) {
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Writes raw bytes in the machine's order. Strings and double vectors are preceded by a uint32
// count of their chars or elements.
class Writer {
public:
    template <typename T> void put(T v) {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out.append(b, sizeof(T));
    }
    void put(const std::string& s) {
        put<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
        out += s;
    }
    void put(const std::vector<double>& v) {
        put<std::uint32_t>(static_cast<std::uint32_t>(v.size()));
        out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
    }
    std::string out;
};

// n is the end of the readable part, before the checksum. Each get checks the room left before
// copying, so a short or cut cache returns false instead of reading past n. The vector check
// divides rather than multiplying len by 8, so a huge stored count cannot overflow.
class Reader {
public:
    Reader(const std::string& data, size_t end) : d(data), n(end) {}
    template <typename T> bool get(T& v) {
        if (n - pos < sizeof(T))
            return false;
        std::memcpy(&v, d.data() + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
    bool get(std::string& s) {
        std::uint32_t len = 0;
        if (!get(len) || n - pos < len)
            return false;
        s.assign(d, pos, len);
        pos += len;
        return true;
    }
    bool get(std::vector<double>& v) {
        std::uint32_t len = 0;
        if (!get(len) || (n - pos) / sizeof(double) < len)
            return false;
        v.resize(len);
        std::memcpy(v.data(), d.data() + pos, len * sizeof(double));
        pos += len * sizeof(double);
        return true;
    }
    // A sound cache is consumed exactly; leftover bytes count as damage.
    bool done() const { return pos == n; }

private:
    const std::string& d;
    size_t n;
    size_t pos = 0;
};

// The field order here must match readCache exactly. The map iterates by name, so equal entries
// always give equal bytes. The checksum covers everything before it and comes last.
std::string cacheText(const std::map<std::string, FileEntry>& files, const Options& o,
                      const DepthRule& rule) {
    Writer w;
    w.out.append(kMagic, sizeof kMagic);
    w.put(kVersion);
    w.put(kByteOrder);
    for (std::int32_t k : optionsKey(o, rule))
        w.put(k);
    w.put<std::uint32_t>(static_cast<std::uint32_t>(files.size()));
    for (const auto& [name, e] : files) {
        w.put(name);
        w.put(e.size);
        w.put(e.time);
        w.put(e.hash);
        w.put(e.skipped);
        w.put(e.repaired);
        w.put<std::uint32_t>(static_cast<std::uint32_t>(e.references.size()));
        for (const LibraryReference& r : e.references) {
            w.put(r.id);
            w.put<std::int32_t>(r.first);
            w.put<std::int32_t>(r.depth);
            w.put<std::int32_t>(r.yearsLeftOut);
            w.put(r.rbar);
            w.put(r.index);
            w.put(r.widths);
        }
    }
    w.put(checksum(w.out.data(), w.out.size()));
    return w.out;
}

// The entries of a sound cache written with these options; false otherwise.
bool readCache(const std::string& data, const Options& o, const DepthRule& rule,
               std::map<std::string, FileEntry>& files, std::string& why) {
    constexpr size_t kSum = sizeof(std::uint64_t);
    // The smallest possible cache is the magic followed by a checksum.
    if (data.size() < sizeof kMagic + kSum || std::memcmp(data.data(), kMagic, sizeof kMagic)) {
        why = "not a library cache";
        return false;
    }
    std::uint64_t stored = 0;
    std::memcpy(&stored, data.data() + data.size() - kSum, kSum);
    if (stored != checksum(data.data(), data.size() - kSum)) {
        why = "damaged";
        return false;
    }
    Reader r(data, data.size() - kSum);
    char magic[sizeof kMagic];
    // Moves past the magic already compared above.
    for (char& c : magic)
        r.get(c);
    std::uint32_t version = 0, order = 0, count = 0;
    if (!r.get(version) || version != kVersion || !r.get(order) || order != kByteOrder) {
        why = "of another version";
        return false;
    }
    for (std::int32_t want : optionsKey(o, rule)) {
        std::int32_t k = 0;
        if (!r.get(k) || k != want) {
            why = "built with other options";
            return false;
        }
    }
    if (!r.get(count)) {
        why = "damaged";
        return false;
    }
    // Entries are collected apart, so `files` is left untouched unless the whole cache is sound.
    std::map<std::string, FileEntry> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string name;
        FileEntry e;
        std::uint32_t refs = 0;
        if (!r.get(name) || !r.get(e.size) || !r.get(e.time) || !r.get(e.hash) ||
            !r.get(e.skipped) || !r.get(e.repaired) || !r.get(refs)) {
            why = "damaged";
            return false;
        }
        for (std::uint32_t k = 0; k < refs; ++k) {
            LibraryReference ref;
            ref.file = name;
            std::int32_t first = 0, depth = 0, leftOut = 0;
            // An empty index or widths of another length mark damage: referencesOf never keeps
            // such a reference. Autocorrelations are not stored and are recomputed from the index.
            if (!r.get(ref.id) || !r.get(first) || !r.get(depth) || !r.get(leftOut) ||
                !r.get(ref.rbar) || !r.get(ref.index) || !r.get(ref.widths) ||
                ref.widths.size() != ref.index.size() || ref.index.empty()) {
                why = "damaged";
                return false;
            }
            ref.first = first;
            ref.depth = depth;
            ref.yearsLeftOut = leftOut;
            ref.autocorrelations = autocorrelations(ref.index);
            e.references.push_back(std::move(ref));
        }
        read[name] = std::move(e);
    }
    if (!r.done()) {
        why = "damaged";
        return false;
    }
    files = std::move(read);
    return true;
}

// Whether a folder's entry is one of the library's files.
bool isMember(const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    std::error_code e;
    // An error while checking the type counts as not a member; names starting with a dot are never
    // members.
    return !name.empty() && name[0] != '.' && entry.is_regular_file(e);
}

// The raw tick count of the file clock is only compared for equality with a stored one, so its
// unit does not matter. When ec is set the value is meaningless, and callers check ec.
std::int64_t timeOf(const fs::path& p, std::error_code& ec) {
    const auto t = fs::last_write_time(p, ec);
    return static_cast<std::int64_t>(t.time_since_epoch().count());
}

// The whole file, however large: the cache of a large library is larger than
// any file of series (5,822 references take about 40 MB).
std::string readWhole(const fs::path& path) {
    // Reads in 64 KiB chunks until the stream stops; end of file is normal, and only badbit is an
    // error.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    std::string all;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        all.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("cannot read " + path.string());
    return all;
}

// The hash of a file's content (0 when it cannot be read).
std::uint64_t contentHash(const fs::path& path) {
    // Streams the file in 64 KiB chunks, so a file is never held whole just to hash it.
    std::ifstream in(path, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            h ^= static_cast<unsigned char>(chunk[i]);
            h *= 1099511628211ull;
        }
    }
    return in.bad() ? 0 : h;
}

// Up to kListedRepairs repair lines of a file, then how many more.
constexpr size_t kListedRepairs = 3;

// Example: five warnings give "w1; w2; w3; and 2 more".
std::string repairsOf(const std::vector<std::string>& warnings) {
    std::string out;
    for (size_t i = 0; i < warnings.size() && i < kListedRepairs; ++i)
        out += (i ? "; " : "") + warnings[i];
    if (warnings.size() > kListedRepairs)
        out += "; and " + std::to_string(warnings.size() - kListedRepairs) + " more";
    return out;
}

} // namespace

std::vector<std::string> libraryFiles(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // Any directory error just ends the listing; paths come in the order the directory gives them.
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec))
        if (isMember(*it))
            out.push_back(it->path().string());
    return out;
}

Library loadLibrary(const std::string& folder, const Options& o, const LibraryProgress& progress) {
    // The rule is fixed and is part of the cache key through optionsKey.
    const DepthRule& rule = kReferenceDepthRule;
    Library lib;
    lib.folder = folder;
    lib.depthRule = rule;
    const fs::path dir(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw std::runtime_error("library " + folder + ": not a folder");

    // The files now in the folder, by name.
    std::map<std::string, std::pair<std::uint64_t, std::int64_t>> present;
    fs::directory_iterator it(dir, ec);
    // Failing to open or walk the folder throws. A file whose size or time cannot be read is left
    // out silently.
    if (ec)
        throw std::runtime_error("library " + folder + ": " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            throw std::runtime_error("library " + folder + ": " + ec.message());
        if (!isMember(*it))
            continue;
        const std::string name = it->path().filename().string();
        std::error_code e;
        const std::uint64_t size = it->file_size(e);
        const std::int64_t time = timeOf(it->path(), e);
        if (!e)
            present[name] = {size, time};
    }

    const fs::path cachePath = dir / kLibraryCacheName;
    std::map<std::string, FileEntry> cached;
    // With no cache there is no note. A bad cache leaves `cached` empty and sets the note, and the
    // note forces a rewrite below.
    if (fs::exists(cachePath, ec)) {
        std::string why;
        try {
            if (!readCache(readWhole(cachePath), o, rule, cached, why))
                lib.cacheNote = "cache " + why + ": rebuilt";
        } catch (const std::exception&) {
            lib.cacheNote = "cache unreadable: rebuilt";
        }
    }

    // A file is taken from the cache when its size, time and content are
    // those cached (a file too large to be read is judged by size and time).
    std::map<std::string, bool> fresh;
    int toRead = 0;
    for (const auto& [name, stamp] : present) {
        const auto hit = cached.find(name);
        // Thanks to the short circuit, a file is hashed only when its size and time already match,
        // and never when it is above kLargestReference.
        const bool same =
            hit != cached.end() && hit->second.size == stamp.first &&
            hit->second.time == stamp.second &&
            (stamp.first > kLargestReference || hit->second.hash == contentHash(dir / name));
        // In `fresh`, true means the file must be read again, not that its entry is fresh.
        fresh[name] = !same;
        toRead += !same;
    }

    std::map<std::string, FileEntry> now;
    // Differing counts catch files removed from the folder; an added file sets changed when it is
    // read.
    bool changed = cached.size() != present.size();
    for (const auto& [name, stamp] : present) {
        if (!fresh[name]) {
            now[name] = std::move(cached.find(name)->second);
            continue;
        }
        // Called before each read with the files read so far and the total to read. Returning
        // false throws LibraryStopped before any cache is written.
        if (progress && !progress(lib.filesRead, toRead))
            throw LibraryStopped();
        changed = true;
        FileEntry e;
        e.size = stamp.first;
        e.time = stamp.second;
        const std::string path = (dir / name).string();
        try {
            // Ring-width files are small; a large file in the folder is something else.
            if (stamp.first > kLargestReference)
                throw std::runtime_error("larger than any ring-width file (" +
                                         std::to_string(stamp.first >> 20) + " MB)");
            const std::string text = loadFile(path);
            e.hash = checksum(text.data(), text.size());
            const FileInspection look = inspectText(text, name);
            if (!look.readable)
                throw std::runtime_error(look.problem);
            const SeriesSet set = parseSeries(text, name, look.format);
            e.repaired = repairsOf(set.warnings);
            e.references = referencesOf(set, name, o, rule);
        } catch (const ReadError& err) {
            // A ReadError line of 0 means no line applies, and the reason is shown alone.
            e.skipped = err.line() > 0 ? "line " + std::to_string(err.line()) + ": " + err.reason()
                                       : err.reason();
        } catch (const std::exception& err) {
            e.skipped = err.what();
        }
        ++lib.filesRead;
        now[name] = std::move(e);
    }

    // `now` is ordered by name, so references come file by file in name order, each file's in its
    // own order. A skipped file is never listed as repaired.
    for (const auto& [name, e] : now) {
        if (!e.skipped.empty())
            lib.skipped.push_back({name, e.skipped});
        else if (!e.repaired.empty())
            lib.repaired.push_back({name, e.repaired});
        for (const LibraryReference& r : e.references)
            lib.references.push_back(r);
    }
    // Rewritten after any change or any cache trouble. A failed write is added to the note instead
    // of being thrown, and the loaded library is still returned.
    if (changed || !lib.cacheNote.empty()) {
        try {
            writeFileAtomically(cachePath.string(), cacheText(now, o, rule));
        } catch (const std::exception& err) {
            lib.cacheNote += (lib.cacheNote.empty() ? "" : "; ") + std::string(err.what());
        }
    }
    return lib;
}

} // namespace quendal
