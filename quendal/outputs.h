// The files a run writes: the report, and beside it the results file and the
// saved master. One rule for their names, shared with the viewer; how each is
// written whole or not at all; and which existing files a run must never
// replace. Plain functions: any thread (the write fault hook is for tests on
// one thread).
#pragma once

#include "options.h"

#include <functional>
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

enum class SideFile { Results, Master };

// Why an existing file at `path` must be kept rather than replaced by this
// run's file of the given kind: it is one of the run's inputs, or it is not an
// earlier output of the same kind (recognised by its content). Nothing when
// the path is free or holds an earlier output.
std::optional<std::string> mustKeep(const std::string& path, SideFile kind,
                                    const std::vector<std::string>& inputs);

// Writes `content` to `path` through a temporary file beside it, renamed over
// `path` once whole, so that a failed write (a full disk) never leaves a part
// of a file in place of the old one: the temporary file is removed and
// std::runtime_error says why.
void writeFileAtomically(const std::string& path, const std::string& content);

// Tests only: when set and true for a path, writing it fails half way as on a
// full disk.
void setWriteFaultForTests(std::function<bool(const std::string& path)> fault);

} // namespace quendal
