// The edited dated set saved as a new file in the layout it was read in
// (decadal, compact or Heidelberg): series not edited copied line for line
// from the file read, edited ones written anew at the precision they were read
// at; an edit log beside it.
#pragma once

#include "SeriesEdits.h"
#include "options.h"

#include <QString>

#include <string>
#include <vector>

namespace viewer {

// The text of the file: a note line first (a comment the readers skip), then
// `originalText`'s lines as they are, but for those of each edited series,
// written anew where its first line stood in the columns the reader found it
// in (the text before its year as written, the year in the four columns
// before its values, six-column values at its precision, its line end).
// Series accepted here follow, in the columns most of the file's lines use.
// Empty with `error` set when a series cannot be written so (its values were
// not in six-column fields, an accepted series' id is wider than the file's
// ids, a year or width does not fit its columns, a width equal to the end
// marker) or the file no longer holds the series read.
std::string decadalText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error);

// The same for a compact file: each series written anew gets a header of its
// own (its count and first year, the original's id, title, scale and value
// format) with `note` added to its title; the file has no other place for it.
std::string compactText(const std::string& originalText, const EditHistory& history,
                        const std::string& note, std::string* error);

// The same for a Heidelberg file: each series written anew keeps its HEADER:
// keys, with DateBegin, DateEnd and Length made new and an EditNote=`note`
// key added, and its values in its unit, ten six-column numbers a line.
// Chronologies (values with sample depths) are refused.
std::string heidelbergText(const std::string& originalText, const EditHistory& history,
                           const std::string& note, std::string* error);

// The step the file of `set` stores widths in (the coarsest of its series for
// compact and Heidelberg files; 0: none known), to which inserted rings are
// rounded so that the file saved holds what the re-check used.
double fileResolution(const std::string& text, const quendal::SeriesSet& set);

// What the saved file's note says: when, of which file, where the log is.
struct SaveNote {
    std::int64_t time = 0; // seconds since 1970, UTC
    std::string original, log;
};

// The saved file's text in the layout `originalText` was read in, checked by
// reading it back with the program's reader: every series of the current set
// under its id, at its dates, with its values. Empty with `error` set when the
// layout cannot carry the set or the check fails.
std::string editedText(const std::string& originalText, const EditHistory& history,
                       const SaveNote& about, std::string* error);

// A setting of the view that differs from the run's when saving: an option,
// or a series left out of the master (`series` its id, else "-").
struct ViewSetting {
    std::string series, text;
};
std::vector<ViewSetting> settingsChanged(const quendal::Options& run, const quendal::Options& now,
                                         const std::vector<std::string>& outOfMaster);

// The edit log: one line per edit made (series, edit, year, r before and
// after, time in UTC), tab-separated under a heading line, then one line per
// setting of the view in force when saving (at `savedAt`).
std::string editLog(const EditHistory& history, const std::vector<ViewSetting>& settings = {},
                    std::int64_t savedAt = 0);

struct SaveOutcome {
    QString error;  // empty on success
    QString backup; // the copy of the file replaced, when one was
    QString log;    // the edit log written
};

// Writes the corrected set to `target` through a temporary file renamed into
// place; a file already at `target` is first copied to `target`.bak (or
// .bak.1, .bak.2, ...: an earlier backup is never replaced). The edit log
// goes to `target`.log, with `settings`. `originalPath` is the file the set
// was read from; it is only read.
SaveOutcome saveEditedSet(const QString& target, const QString& originalPath,
                          const EditHistory& history,
                          const std::vector<ViewSetting>& settings = {});

} // namespace viewer
