/*
 * Reads a report and its results file into one RunRead without throwing. readText reads the report
 * in pieces, decoding each as it comes. Between pieces it checks `cancelled`, and it feeds
 * progress and the first page to the sink. readRun then finds the outline and loads the results
 * file at the path resultsPathFor gives. It drops results that otherRun says belong to another
 * run. Any exception becomes the message in `problem`.
 */
#include "ReportLoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <new>

namespace viewer {

namespace {

QString cannotRead(const QString& path, const QString& why) {
    return QStringLiteral("The report %1 cannot be read: %2.")
        .arg(QDir::toNativeSeparators(path), why);
}

// The text in pieces, decoded as it comes (a character split between two
// pieces is decoded whole).
bool readText(const QString& path, const std::atomic<bool>& cancelled, const LoadSink& sink,
              RunRead& out) {
    // A reason from notAFile ends the read before the file is opened, with `readable` left false.
    if (const QString why = notAFile(path, QStringLiteral("report")); !why.isEmpty()) {
        out.problem = why;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = cannotRead(path, file.errorString());
        return false;
    }
    const qint64 total = file.size();
    QStringDecoder decode(QStringDecoder::System);
    QString text;
    // The reserve is sized from the byte count, capped at the bound, so a file that claims a huge
    // size reserves no more than kLargestFile.
    text.reserve(static_cast<qsizetype>(std::min(total, kLargestFile)) + 1);
    qint64 done = 0;
    bool firstShown = false;
    QByteArray piece;
    while (!cancelled) {
        // No more than the bound, even if the file grew since it was looked at.
        piece = file.read(std::min(kLoadPiece, kLargestFile + 1 - done));
        if (file.error() != QFileDevice::NoError) {
            out.problem = cannotRead(path, file.errorString());
            return false;
        }
        if (piece.isEmpty())
            break;
        done += piece.size();
        // Reads are capped at one byte past the bound. Once kLargestFile bytes are in, the next
        // read asks for a single byte, and any byte it gets means the file is over the bound.
        if (done > kLargestFile) {
            // notAFile is asked again first, so its own reason wins when it has one.
            out.problem = notAFile(path, QStringLiteral("report"));
            if (out.problem.isEmpty()) // it grew past the bound while read
                out.problem = QStringLiteral("The report %1 is larger than the viewer opens.")
                                  .arg(QDir::toNativeSeparators(path));
            return false;
        }
        text += decode(piece);
        // Fires once: when the decoded text reaches kFirstPage characters, or at the end for a
        // shorter report. An empty file breaks out before this, so firstPage is never called for
        // it.
        if (!firstShown && sink.firstPage && (text.size() >= kFirstPage || file.atEnd())) {
            firstShown = true;
            sink.firstPage(text.left(kFirstPage));
        }
        if (sink.progress)
            sink.progress(done, std::max(total, done));
    }
    // A cancelled read leaves `problem` empty and stores none of the text.
    if (cancelled)
        return false;
    out.text = std::move(text);
    return true;
}

} // namespace

RunRead readRun(const QString& reportPath, const std::atomic<bool>& cancelled,
                const LoadSink& sink) {
    RunRead out;
    // Whatever a hostile file does, it ends in a message: never an exception
    // that takes the main window down with the viewer.
    try {
        out.readable = readText(reportPath, cancelled, sink, out);
        if (!out.readable || cancelled)
            return out;
        out.outline = reportOutline(out.text);
        if (cancelled)
            return out;
        const QString resultsPath = resultsPathFor(reportPath);
        LoadedResults loaded = loadResults(resultsPath);
        out.results = std::move(loaded.results);
        out.problem = loaded.error;
        // Results that otherRun ties to another run are dropped, but the report's text and outline
        // are kept.
        if (out.results) {
            if (const QString other = otherRun(*out.results, out.text, resultsPath);
                !other.isEmpty()) {
                out.results.reset();
                out.problem = other;
            }
        }
        // Results with no series are kept but marked with a problem, so the text still shows.
        if (out.results && out.results->series.empty())
            out.problem = QStringLiteral("The results file has no series to draw.");
    } catch (const std::bad_alloc&) {
        // Everything is reset, text included, so the memory a partial read took is freed.
        out = RunRead{};
        out.problem = QStringLiteral("The report %1 or its results are too large to show: memory "
                                     "ran out.")
                          .arg(QDir::toNativeSeparators(reportPath));
    } catch (const std::exception& e) {
        // The text and outline read so far are kept; only the results are dropped.
        out.results.reset();
        out.problem =
            QStringLiteral("The report %1 or its results cannot be shown: %2.")
                .arg(QDir::toNativeSeparators(reportPath), QString::fromLocal8Bit(e.what()));
    }
    return out;
}

} // namespace viewer
