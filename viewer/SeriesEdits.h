// Edits of the dated series in the viewer: rings inserted, deleted or marked
// absent, a series shifted, a proposed edit applied; listed, undone and redone.
// Plain values and functions without Qt: the tests call them directly, any
// thread may use them.
#pragma once

#include "series.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quendal {
struct Proposal;
}

namespace viewer {

struct SeriesEdit {
    // Join: an undated series accepted at a position; it joins the dated set
    // with its first ring at `year` (made by EditHistory::join).
    enum class Kind { Insert, Delete, Absent, Shift, Join };
    // What an inserted ring holds.
    enum class Fill { Mean, Typed, Absent };
    Kind kind = Kind::Insert;
    std::string series; // id of the dated series
    // Insert: the new ring's year; the ring stated there and all before it
    // move one year earlier (the outer ring keeps its year). Delete: the ring
    // stated at `year` goes; the rings before it move one year later. Absent:
    // the ring of `year` is set to 0 (the tree made none).
    int year = 0;
    int shift = 0; // Shift: years added to every date of the series
    Fill fill = Fill::Mean;
    double value = 0;      // Fill::Typed, in mm
    bool proposed = false; // from the analysis' proposals

    // "insert a ring at 1884 (mean of its neighbours)", "shift by +2 years", ...
    std::string describe() const;
};

// The edit a proposal of the analysis names.
SeriesEdit editOf(const std::string& series, const quendal::Proposal& proposal);

// The series with the edit made. Throws std::invalid_argument, saying why,
// when the year is not one of the series' (or a typed width is negative).
quendal::Series applyEdit(const quendal::Series& series, const SeriesEdit& edit);

// One edit made, with the series before and after it and r of the series with
// its master before and after (NaN until the re-check gives it).
struct DoneEdit {
    SeriesEdit edit;
    quendal::Series before, after;
    double rBefore = quendal::kMissing, rAfter = quendal::kMissing;
    std::int64_t time = 0; // seconds since 1970, UTC
};

// The dated set as read and as edited, with the edits made in order and those
// undone, ready to be redone until a new edit is made.
class EditHistory {
public:
    EditHistory() = default;
    // `resolution`: the step the file stores widths in (0.01 mm, 0.001 mm;
    // 0: none), to which an inserted width is rounded, so that the file saved
    // holds what the re-check used.
    explicit EditHistory(quendal::SeriesSet original, double resolution = 0);
    // The step of a set's widths in its file: 0.01 or 0.001 mm for decadal
    // measurements, 0 for others.
    static double resolutionOf(const quendal::SeriesSet& set);

    const quendal::SeriesSet& original() const { return original_; }
    const quendal::SeriesSet& current() const { return current_; }
    const std::vector<DoneEdit>& done() const { return done_; }
    const std::vector<DoneEdit>& undone() const { return undone_; }

    double resolution() const { return resolution_; }
    // Makes the edit; empty on success, or why it cannot be made (nothing
    // changes). A typed width is rounded to the resolution, in the edit listed too.
    std::string apply(const SeriesEdit& edit, double rBefore = quendal::kMissing,
                      std::int64_t time = 0);
    // An undated series accepted with its first ring at `first`: it joins the
    // dated set (at its end). Refused when a dated series has its id.
    std::string join(const quendal::Series& undated, int first, std::int64_t time = 0);
    // Whether the series joined the dated set here.
    bool joined(const std::string& id) const;
    bool undo();
    bool redo();
    bool canUndo() const { return !done_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    // r after the last edit, once the re-check has it.
    void setLastR(double r);

    // Whether the series differs from the one read (values or dates).
    bool changed(const std::string& id) const;
    // Edits made since the set was read or last saved.
    bool unsaved() const { return savedAt_ != static_cast<long>(done_.size()) || lostSaved_; }
    void markSaved();
    // What is not saved, for the question before closing: "2 edit(s) of the
    // series of FILE are not saved.", or the saved edits undone; empty when
    // nothing is unsaved.
    std::string unsavedText(const std::string& file) const;

private:
    quendal::Series* find(const std::string& id);

    quendal::SeriesSet original_, current_;
    std::vector<DoneEdit> done_, undone_;
    double resolution_ = 0;
    long savedAt_ = 0;       // done_.size() when last saved
    bool lostSaved_ = false; // the saved state was undone and another edit made
};

} // namespace viewer
