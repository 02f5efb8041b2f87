// The files a run writes: the report, and beside it the results file and the
// saved master. One rule for their names, shared with the viewer; how each is
// written (file_write.h); and which existing files a run must never replace.
// Plain functions: any thread.
#pragma once

#include "file_write.h"
#include "options.h"

#include <optional>
#include <string>
#include <vector>

namespace quendal {

// The report's path without its extension. The name starts after the last
// '/' or '\' (both separate on every system, so a name means the same on
// each); a dot that starts the name or ends it is no extension.
std::string reportStem(const std::string& reportPath);

// Beside the report: its stem with ".json"; a report that itself ends in
// ".json" (in any case) gets ".json" added, so the one never replaces the other.
std::string resultsFileName(const std::string& reportPath);

// The master dating series file beside the report: "<stem>_master.cmp" or
// "<stem>_master.txt".
std::string masterFileName(const std::string& reportPath, MasterFileFormat format);

// The same file on disk (through links, and "a/../b" and "b" alike); false
// when either is not there.
bool sameFile(const std::string& a, const std::string& b);

// The kinds of output that may replace an earlier file of their own kind:
// quendal's results and master, quendal-match's results (--json).
enum class SideFile { Results, Master, MatchResults };

// Why an existing file at `path` must be kept rather than replaced by this
// run's file of the given kind: it is one of the run's inputs, or it is not an
// earlier output of the same kind (recognised by its content). Nothing when
// the path is free or holds an earlier output.
std::optional<std::string> mustKeep(const std::string& path, SideFile kind,
                                    const std::vector<std::string>& inputs);

} // namespace quendal
