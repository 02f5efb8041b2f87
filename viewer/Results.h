// The results file that quendal writes beside each report (<report>.json):
// read into plain values, with a message a user can act on when it cannot be.
// Plain values and pure functions: any thread.
#pragma once

#include "readers.h"

#include <QJsonObject>
#include <QString>

#include <limits>
#include <optional>
#include <vector>

class QByteArray;

namespace viewer {

// The layout of the results file this viewer reads. Keys are only ever added,
// never renamed, so a newer layout reads as long as its keys are there.
inline constexpr int kResultsLayout = 1;

struct Segment {
    int first = 0, last = 0;
    double r = 0;      // NaN: not checked (too few years in common)
    QString flag;      // "", "A", "B" or "AB"
    int bestShift = 0; // years to add to the dates for the best fit
    double bestR = 0;  // NaN when none was tried
    bool flagged() const { return !flag.isEmpty(); }
};

struct SeriesEntry {
    QString id;
    bool dated = true;
    int first = 0, last = 0;
    std::vector<double> raw;   // as read, one per year from `first`; NaN missing
    std::vector<double> index; // what the correlations use
    double r = 0, glk = 0, tbp = 0, tho = 0;
    QString glkMark;
    std::vector<Segment> segments;
    // For a dated series, the master of all the others in the series' own
    // years (the file's "others"), both from `masterFirst`: the index values
    // and the width chronology. Elsewhere it is the chronology's master, which
    // masterFor() puts together with these when asked. Empty for an undated
    // series, which is compared with the chronology's master.
    int masterFirst = 0;
    std::vector<double> masterIndex, masterWidths;
    // The end of the timber as read or entered (files of later layouts):
    // sapwood rings (none: none known), waney edge and its season, pith.
    std::optional<int> sapwood;
    bool waneyEdge = false;
    QString waneyEdgeSeason;
    bool pith = false;
    int flaggedCount() const;
};

struct Master {
    int first = 0;
    std::vector<double> values; // as listed in the report
    std::vector<double> index;  // what the series are compared with
    std::vector<double> widths; // the width chronology
    std::vector<int> depth;
    int last() const { return first + static_cast<int>(values.size()) - 1; }
};

struct Candidate {
    int rank = 0; // the report's; files without ranks number them in their order
    int first = 0, last = 0, shift = 0;
    double r = 0, t = 0;
    int overlap = 0;
    double glk = 0, tbp = 0, tho = 0;
    // The dating probability; NaN in files written before it.
    double p = std::numeric_limits<double>::quiet_NaN(), pCorrected = p;
    int beside = 0; // years to the stronger position p was judged beside; 0: none
};

struct Undated {
    QString id;
    std::vector<Candidate> candidates; // in the report's order
};

struct RunningSignal {
    int first = 0, last = 0;
    double rbar = 0, eps = 0;
};

struct Results {
    int layout = kResultsLayout;
    // The run that wrote the file: with the report's headings they tell
    // whether the two belong together.
    QString job, title, reportFile, written;
    // The series files of the run, as the file names them (empty: not stated).
    QString datedFile, undatedFile;
    // The run's "options" as they stand, for what the fields below leave out.
    QJsonObject options;
    double critical = 0;
    int segmentLength = 0; // from the options; 0 when not stated
    bool spearman = false;
    bool omitAbsent = true;
    // How the run prepared the series, where the options say (else quendal's
    // defaults): matching against a library prepares them the same way.
    int splineRigidity = 32;
    bool logTransform = false, firstDifference = false, arModel = false;
    std::vector<SeriesEntry> series;
    Master master;
    std::vector<Undated> undated;
    double rbar = 0, eps = 0;
    std::vector<RunningSignal> running;

    const SeriesEntry* find(const QString& id, bool dated) const;
};

// Either the results or why there are none ("... is cut short at byte 1234:
// the run may still be writing it, or it was not copied whole").
struct LoadedResults {
    std::optional<Results> results;
    QString error;
};

// Reads the text of a results file. `name` is used in the messages only.
LoadedResults parseResults(const QByteArray& bytes, const QString& name);
// Reads the file at `path`; a missing file is an error too.
LoadedResults loadResults(const QString& path);

// The largest report the viewer opens.
inline constexpr qint64 kLargestFile = 256ll * 1024 * 1024;
// The largest results file: what the largest run quendal accepts can write.
// A file of dated and one of undated series, each of up to kMostValues
// series-years; each year four values of up to 26 characters and, at the
// shortest lag, the line of a segment (up to 200). Read in pieces, so that
// memory follows the values held rather than the file's size.
inline constexpr qint64 kLargestResults =
    2 * static_cast<qint64>(quendal::kMostValues) * (4 * 26 + 200);

// Why the path is no file to open (a folder, a pipe, a device, over the
// bound); empty when it is one. `what` names it ("report", "results file").
QString notAFile(const QString& path, const QString& what, qint64 largest = kLargestFile);

// Why the results do not belong to the report with this text (another run's,
// or a file that names no run); empty when they do.
QString otherRun(const Results& results, const QString& reportText, const QString& resultsName);

// The text of a results file with its "report_file" naming `reportPath`
// instead (for a copy of the report), all else byte for byte; nothing when the
// file names no report or is not a results file.
std::optional<QByteArray> withReportFile(const QByteArray& results, const QString& reportPath);

// The results file that belongs to a report, by quendal's rule
// (quendal::resultsFileName): "run.out" -> "run.json", "run.json" -> "run.json.json".
QString resultsPathFor(const QString& reportPath);

} // namespace viewer
