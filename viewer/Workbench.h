// The run behind a results file made again in the viewer: its series files
// read with the program's readers, its options, and the analysis re-done with
// the program's own functions after each edit. Plain values and functions:
// any thread (the window runs the re-check off its own thread).
#pragma once

#include "Results.h"
#include "SeriesSave.h"
#include "analysis.h"
#include "dialogue.h"

#include <QString>

#include <optional>

namespace viewer {

// The run a results file describes: its dated (and undated) series file read
// again, the options it was made with. `error` says why it cannot be made
// again (a series file gone, or changed since the run).
struct RunSource {
    std::optional<quendal::RunSetup> run;
    QString datedPath, undatedPath; // where the files were found
    EditSource datedFile;           // the dated file as read, which edits are saved from
    // The step the dated file stores widths in (see fileResolution).
    double resolution = 0;
    // The run's options, once the results file is read (shown even when the
    // run cannot be made again).
    quendal::Options options;
    QString error;
};
// `results` is what was read from the file, to check the series files against.
RunSource runOfResults(const QString& resultsPath, const Results& results);

// The options stated in a results file's "options" (defaults where absent).
quendal::Options optionsOfResults(const QJsonObject& options);

// The analysis of `run` and the viewer's results made from it through the
// results file's text, exactly as a run of the program writes and the viewer
// reads it.
struct Rechecked {
    quendal::AnalysisResult analysis;
    std::optional<Results> results;
    QString error;
};
Rechecked recheck(const quendal::RunSetup& run);

// The whole-series r of `id` in an analysis; NaN when it is not there.
double seriesR(const quendal::AnalysisResult& analysis, const std::string& id);

} // namespace viewer
