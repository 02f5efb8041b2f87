// The questions the program asks before a run. Called on the program's one
// thread with its Terminal.
#pragma once

#include "options.h"
#include "series.h"
#include "terminal.h"

#include <optional>
#include <string>
#include <vector>

namespace quendal {

struct RunSetup {
    std::string job; // at most five characters
    std::string title;
    SeriesSet dated;
    std::optional<SeriesSet> undated;
    std::string reportPath;
    Options options;
    // Files named in a format no file can be read in: no analysis, and the
    // report says why.
    std::vector<std::string> unreadable;
    // Files beside the report this run does not write, and why (an input, or
    // a file that is not an earlier output of the kind); the report says so.
    std::vector<std::string> keptBeside;
    // Ids of dated series kept out of the master (a choice made in the
    // viewer; the program keeps none out): still checked, against the master
    // of the rest, and adding nothing to it, its depth or its signal.
    std::vector<std::string> outOfMaster;
};

// The user chose to stop at the options menu.
class QuitRequested final : public std::runtime_error {
public:
    QuitRequested() : std::runtime_error("quit at the options menu") {}
};

inline constexpr const char* kProgramVersion = "1.01";

// Banner, job, title, the two series files, the report file, then the
// options menu until an empty answer. Throws EndOfInput, TooManyTries,
// QuitRequested.
RunSetup askRunSetup(Terminal& term);

// The options menu alone (exposed for tests of single options).
void askOptions(Terminal& term, Options& options);

} // namespace quendal
