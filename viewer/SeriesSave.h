// The edited dated set saved as a new file in the layout it was read in
// (decadal, compact or Heidelberg): series not edited copied line for line
// from the file read, edited ones written anew at the precision they were read
// at; an edit log beside it.
#pragma once

#include "SeriesEdits.h"
#include "options.h"

#include <QByteArray>
#include <QString>

#include <optional>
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

// The heading line that opens every edit log this view writes: a `.log` that
// does not start with it is someone else's and is never written to.
inline constexpr const char* kEditLogHeading = "series\tedit\tyear\tr_before\tr_after\ttime\n";

// The lines a save adds to the edit log (under its "# Saved" line): one per
// edit made (series, edit, year, r before and after, time in UTC) that is not
// in `logged` already (the log as it was), tab-separated, then one per setting
// of the view in force when saving (at `savedAt`).
std::string editLog(const EditHistory& history, const std::vector<ViewSetting>& settings = {},
                    std::int64_t savedAt = 0, const std::string& logged = {});

// What a file was on disk when it was read: its size, its modification time
// and a hash of its bytes.
struct FileStamp {
    qint64 size = -1; // -1: not there
    qint64 modified = 0;
    QByteArray hash;
    bool operator==(const FileStamp&) const = default;
};
// `bytes` are the file's bytes as read; the size and time are the file's now.
FileStamp stampOf(const QString& path, const std::string& bytes);

// The series file the edits were made to: its bytes as read (the saved file
// is made from them, never from the file as it is at the time of saving) and
// what the file was on disk then, or after the view last saved over it.
struct EditSource {
    QString path;
    std::string text;
    FileStamp stamp;
};
// Reads `path` for editing; nothing, with `error` set, when it cannot be read.
std::optional<EditSource> readEditSource(const QString& path, QString* error);

struct SaveOutcome {
    QString error;  // empty on success
    QString backup; // the copy of the file replaced, when one was
    QString log;    // the edit log written to
    // The file read was changed on disk since: saving over it was refused,
    // saving under another name is not.
    bool changedOnDisk = false;
    // Writing failed (a full disk): every file is as it was.
    bool writeFailed = false;
    // A `.log` beside the target that is not an edit log of this view: kept
    // as it was, `log` another name.
    QString foreignLog;
};

// Saves the corrected set to `target`, all or nothing: nothing is replaced
// unless the file, its backup and its log were all written in full. A file
// already at `target` is first copied to `target`.bak (or .bak.1, .bak.2,
// ...: an earlier backup is never replaced). The edit log `target`.log is
// appended to, one dated block a save naming the backup made; when that name
// holds a file that is not an edit log of this view, the log is
// `target`.edits.log (or .edits-2.log, ...). Saving over the file read is
// refused when it changed on disk since `from` was read; after saving over
// it, `from.stamp` is the file saved.
SaveOutcome saveEditedSet(const QString& target, EditSource& from, const EditHistory& history,
                          const std::vector<ViewSetting>& settings = {});

} // namespace viewer
