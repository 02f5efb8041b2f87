// Reading a report and its results file off the window's thread: the text in
// pieces (so the first page shows at once), the results parsed and matched to
// the report, the outline found. Owns no widgets; the window that asked gets
// what is read through `LoadSink`, and a cancelled load stops at the next
// piece and delivers nothing more.
#pragma once

#include "GraphModels.h"
#include "Results.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace viewer {

// What one load of a report gives.
struct RunRead {
    QString text; // the report's whole text (empty when not readable)
    bool readable = false;
    std::optional<Results> results;
    QString problem; // why the text or the graphs are missing; empty when all is well
    std::vector<OutlineEntry> outline;
};

// Shared by the window and its worker: the window sets `cancelled` (holding
// `mutex`) when it closes or starts another load; the worker posts to the
// window only while holding `mutex` and seeing it unset, so nothing reaches a
// window that is gone.
struct LoadControl {
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    void cancel() {
        const QMutexLocker lock(&mutex);
        cancelled = true;
    }
};

// What the reader reports as it goes (any of them may be empty).
struct LoadSink {
    // The bytes read so far of the report's size.
    std::function<void(qint64 done, qint64 total)> progress;
    // The start of the text, once, as soon as a page of it is decoded.
    std::function<void(const QString& start)> firstPage;
};

// The bytes read per step between cancel checks.
inline constexpr qint64 kLoadPiece = 4ll * 1024 * 1024;
// About a screenful and more: what `firstPage` gets.
inline constexpr qsizetype kFirstPage = 64 * 1024;

// Reads the report at `reportPath` and its results file. Stops early (with
// `readable` false and no results) when `cancelled` becomes true. Never throws.
RunRead readRun(const QString& reportPath, const std::atomic<bool>& cancelled,
                const LoadSink& sink = {});

} // namespace viewer
