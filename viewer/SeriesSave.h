// The edited dated set saved as a new file in the decadal layout it was read
// in: series not edited copied line for line from the file read, edited ones
// written anew at the precision they were read at; an edit log beside it.
#pragma once

#include "SeriesEdits.h"

#include <QString>

#include <string>
#include <vector>

namespace viewer {

// The text of the file: a note line first (readers take it for a header line
// and skip it), the original's header lines, then each series of `history`'s
// current set; the lines of the series that were not changed exactly as in
// `originalText`. Empty with `error` set when a series cannot be written in
// the layout (an id longer than eight characters, a width too large for six
// columns or equal to the end marker).
std::string decadalText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error);

// The edit log: one line per edit made (series, edit, year, r before and
// after, time in UTC), tab-separated under a heading line.
std::string editLog(const EditHistory& history);

struct SaveOutcome {
    QString error;  // empty on success
    QString backup; // the copy of the file replaced, when one was
    QString log;    // the edit log written
};

// Writes the corrected set to `target` through a temporary file renamed into
// place; a file already at `target` is first copied to `target`.bak (or
// .bak.1, .bak.2, ...: an earlier backup is never replaced). The edit log
// goes to `target`.log. `originalPath` is the file the set was read from.
SaveOutcome saveEditedSet(const QString& target, const QString& originalPath,
                          const EditHistory& history);

} // namespace viewer
