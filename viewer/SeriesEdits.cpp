/*
 * Makes edits of dated series and keeps their history. applyEdit checks each edit against the
 * series and returns a changed copy, leaving inserts and deletes to quendal's insertRing and
 * deleteRing so they match what the analysis proposes. EditHistory::apply and join store each edit
 * as a DoneEdit holding the series before and after, so undo and redo only copy one of them back
 * into current_, or, for a join, remove or re-append the whole series. Any new edit clears the
 * redo list, and savedAt_ with lostSaved_ track whether the last saved state can still be reached.
 */
#include "SeriesEdits.h"

#include "proposals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace viewer {

using quendal::Series;

namespace {

std::string yearText(int year) {
    return std::to_string(year);
}

// Throws std::invalid_argument naming the series' span; apply() catches it and returns the text as
// its error message.
void needYear(const Series& s, int year) {
    if (year < s.firstYear || year > s.lastYear())
        throw std::invalid_argument("series " + s.id + " has no ring at " + yearText(year) +
                                    " (it runs " + yearText(s.firstYear) + "-" +
                                    yearText(s.lastYear()) + ")");
}

} // namespace

std::string SeriesEdit::describe() const {
    switch (kind) {
    case Kind::Insert: {
        std::string what = "insert a ring at " + yearText(year);
        if (fill == Fill::Absent)
            return what + " (absent)";
        if (fill == Fill::Typed) {
            // As the file will hold it: 0.12 mm, not 0.120 mm, in a 0.01 mm file.
            char buf[32];
            // "%.3f" always gives a point and three decimals, so the loop can look two characters
            // back: "0.120" becomes "0.12", and "1.000" stops at "1.0" so one decimal is always
            // kept.
            std::snprintf(buf, sizeof buf, "%.3f", value);
            std::string width = buf;
            while (width.back() == '0' && width[width.size() - 2] != '.')
                width.pop_back();
            return what + " (" + width + " mm)";
        }
        return what + " (mean of its neighbours)";
    }
    case Kind::Delete:
        return "delete the ring of " + yearText(year);
    case Kind::Absent:
        return "mark the ring of " + yearText(year) + " absent";
    case Kind::Join:
        return "accepted as dated from " + yearText(year);
    case Kind::Shift:
        return "shift by " + std::string(shift > 0 ? "+" : "") + std::to_string(shift) +
               (std::abs(shift) == 1 ? " year" : " years");
    }
    return {};
}

// Every proposal kind other than Insert becomes a Delete; fill stays Mean, so the inserted ring
// keeps the value insertRing gives it.
SeriesEdit editOf(const std::string& series, const quendal::Proposal& p) {
    SeriesEdit e;
    e.kind = p.kind == quendal::Proposal::Kind::Insert ? SeriesEdit::Kind::Insert
                                                       : SeriesEdit::Kind::Delete;
    e.series = series;
    e.year = p.year;
    e.proposed = true;
    return e;
}

Series applyEdit(const Series& s, const SeriesEdit& e) {
    switch (e.kind) {
    case SeriesEdit::Kind::Insert: {
        needYear(s, e.year);
        // Written as a negation so that NaN fails the test as well as negatives and infinities.
        if (e.fill == SeriesEdit::Fill::Typed && !(e.value >= 0 && std::isfinite(e.value)))
            throw std::invalid_argument("a ring width is a number of mm, 0 or more");
        // The same edit as the analysis proposes, so that an applied proposal
        // gives the r it promised.
        Series out = quendal::insertRing(s, e.year);
        // The index is taken from out's first year, not s's, because the insert moves the earlier
        // rings one year back: for 1880-1890 with an insert at 1884, out starts in 1879 and the
        // new ring is at index 5.
        const size_t i = static_cast<size_t>(e.year - out.firstYear);
        if (e.fill == SeriesEdit::Fill::Typed)
            out.values[i] = e.value;
        else if (e.fill == SeriesEdit::Fill::Absent)
            out.values[i] = 0.0;
        return out;
    }
    case SeriesEdit::Kind::Delete:
        needYear(s, e.year);
        // Deleting the only ring would leave a series with no rings at all.
        if (s.length() < 2)
            throw std::invalid_argument("series " + s.id + " has one ring only");
        return quendal::deleteRing(s, e.year);
    case SeriesEdit::Kind::Absent: {
        needYear(s, e.year);
        Series out = s;
        // Marking a ring absent keeps the length and the dates; only the value changes.
        out.values[static_cast<size_t>(e.year - s.firstYear)] = 0.0;
        return out;
    }
    case SeriesEdit::Kind::Join:
        throw std::invalid_argument("an undated series joins the dated set through the history");
    case SeriesEdit::Kind::Shift: {
        if (e.shift == 0)
            throw std::invalid_argument("a shift of 0 years changes nothing");
        // The sum is done in long so that a large shift cannot overflow int. For example, 1900
        // shifted by +8200 over 10 rings gives a span of 10100-10109, which is refused.
        const long first = static_cast<long>(s.firstYear) + e.shift;
        if (first < -9999 || first + s.length() - 1 > 9999)
            throw std::invalid_argument("the series would leave the years -9999 to 9999");
        Series out = s;
        out.firstYear = static_cast<int>(first);
        return out;
    }
    }
    return s;
}

// original_ is declared before current_, so current_ is copied from the set already moved in.
EditHistory::EditHistory(quendal::SeriesSet original, double resolution)
    : original_(std::move(original)), current_(original_), resolution_(resolution) {}

double EditHistory::resolutionOf(const quendal::SeriesSet& set) {
    switch (set.format) {
    case quendal::FileFormat::Tucson01:
        return 0.01;
    case quendal::FileFormat::Tucson001:
        return 0.001;
    default:
        return 0;
    }
}

Series* EditHistory::find(const std::string& id) {
    for (Series& s : current_.series)
        if (s.id == id)
            return &s;
    return nullptr;
}

// The series is changed only after applyEdit succeeds, so a refused edit leaves the history
// untouched.
std::string EditHistory::apply(const SeriesEdit& edit, double rBefore, std::int64_t time) {
    Series* s = find(edit.series);
    if (s == nullptr)
        return "there is no dated series " + edit.series;
    DoneEdit d;
    try {
        d.after = applyEdit(*s, edit);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    d.edit = edit;
    // Mean and typed widths are rounded alike. With a step of 0.01, a typed 0.123 becomes
    // round(12.3)·0.01 = 0.12, while a NaN (missing) is left as it is.
    if (edit.kind == SeriesEdit::Kind::Insert && resolution_ > 0) {
        double& v = d.after.values[static_cast<size_t>(edit.year - d.after.firstYear)];
        if (!std::isnan(v))
            v = std::round(v / resolution_) * resolution_;
        // The edit as made: the list and the log give the width the file holds.
        if (edit.fill == SeriesEdit::Fill::Typed)
            d.edit.value = v;
    }
    // The before-state must be copied before *s is overwritten two lines below.
    d.before = *s;
    d.rBefore = rBefore;
    d.time = time;
    *s = d.after;
    // For example, with the set saved after 3 edits and 2 of them undone, a new edit here makes
    // the saved state unreachable.
    if (static_cast<long>(done_.size()) < savedAt_)
        lostSaved_ = true; // the saved state cannot be reached by redoing any more
    done_.push_back(std::move(d));
    // A new edit discards everything that could have been redone.
    undone_.clear();
    return {};
}

std::string EditHistory::join(const Series& undated, int first, std::int64_t time) {
    // Ids must be unique, because undo removes a joined series by its id.
    if (find(undated.id) != nullptr)
        return "a dated series is called " + undated.id + " already";
    if (first < -9999 || first + undated.length() - 1 > 9999)
        return "the series would leave the years -9999 to 9999";
    DoneEdit d;
    d.edit.kind = SeriesEdit::Kind::Join;
    d.edit.series = undated.id;
    d.edit.year = first;
    d.after = undated;
    d.after.firstYear = first;
    d.time = time;
    current_.series.push_back(d.after);
    if (static_cast<long>(done_.size()) < savedAt_)
        lostSaved_ = true;
    done_.push_back(std::move(d));
    undone_.clear();
    return {};
}

// A series present in the set as read never counts as joined, whatever current_ holds.
bool EditHistory::joined(const std::string& id) const {
    for (const Series& s : original_.series)
        if (s.id == id)
            return false;
    for (const Series& s : current_.series)
        if (s.id == id)
            return true;
    return false;
}

bool EditHistory::undo() {
    if (done_.empty())
        return false;
    // Edits are undone in the reverse of their order, so the series named in the last edit is
    // still in current_ when it is restored.
    if (done_.back().edit.kind == SeriesEdit::Kind::Join) {
        auto& v = current_.series;
        v.erase(std::remove_if(v.begin(), v.end(),
                               [&](const Series& s) { return s.id == done_.back().edit.series; }),
                v.end());
    } else {
        *find(done_.back().edit.series) = done_.back().before;
    }
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    return true;
}

bool EditHistory::redo() {
    if (undone_.empty())
        return false;
    if (undone_.back().edit.kind == SeriesEdit::Kind::Join)
        current_.series.push_back(undone_.back().after);
    else
        *find(undone_.back().edit.series) = undone_.back().after;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return true;
}

// Called once the re-check has given r for the edited series; it has no effect when nothing is
// done.
void EditHistory::setLastR(double r) {
    if (!done_.empty())
        done_.back().rAfter = r;
}

// The comparison is by position, which holds because joins only append: the series read stay the
// first entries of current_, in the same order.
bool EditHistory::changed(const std::string& id) const {
    for (size_t k = 0; k < original_.series.size(); ++k)
        if (original_.series[k].id == id) {
            const Series& a = original_.series[k];
            const Series& b = current_.series[k];
            if (a.firstYear != b.firstYear || a.values.size() != b.values.size())
                return true;
            for (size_t i = 0; i < a.values.size(); ++i)
                // NaN (missing) equals NaN here.
                if (!(a.values[i] == b.values[i] ||
                      (std::isnan(a.values[i]) && std::isnan(b.values[i]))))
                    return true;
            return false;
        }
    return joined(id);
}

std::string EditHistory::unsavedText(const std::string& file) const {
    const long at = static_cast<long>(done_.size());
    // When lostSaved_ is set the counts say nothing, so it is checked first. Otherwise, with
    // savedAt_ at 2 and 5 edits done, the text reports 3 unsaved edits.
    if (lostSaved_)
        return "The series of " + file +
               " differ from those last saved: saved edits were undone and others made.";
    if (at > savedAt_)
        return std::to_string(at - savedAt_) + " edit(s) of the series of " + file +
               " are not saved.";
    if (at < savedAt_)
        return std::to_string(savedAt_ - at) + " saved edit(s) of the series of " + file +
               " were undone; the file saved still has them.";
    return {};
}

void EditHistory::markSaved() {
    savedAt_ = static_cast<long>(done_.size());
    lostSaved_ = false;
}

} // namespace viewer
