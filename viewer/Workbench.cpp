/*
 * Rebuilds a crossdating run from a results file so it can be checked again. runOfResults turns
 * the file's recorded options and series file names into a quendal::RunSetup, reading each series
 * file with readSet. It refuses the dated file when differs finds a series whose id or years no
 * longer match the results. recheck runs the analysis on that setup and passes its JSON through
 * parseResults, so a re-check yields the same Results shape as a file read from disk. seriesR
 * picks one series' correlation out of an analysis.
 */
#include "Workbench.h"

#include "SeriesSave.h"
#include "readers.h"
#include "results_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cmath>
#include <unordered_map>

namespace viewer {

namespace {

// A series file named as the run was given it: beside the results file when
// the name is relative (the run's folder), else as named.
QString locate(const QString& named, const QString& resultsPath) {
    if (QFileInfo(named).isAbsolute())
        return named;
    // A relative name is tried in the results file's folder first: "oak.rwl" beside
    // "/runs/a/out.json" becomes "/runs/a/oak.rwl". When no file is there, it falls back to the
    // name resolved against the current working directory.
    const QString beside = QFileInfo(resultsPath).dir().filePath(named);
    return QFileInfo(beside).isFile() ? beside : QFileInfo(named).absoluteFilePath();
}

std::optional<quendal::SeriesSet> readSet(const QString& path, QString* error,
                                          double* resolution = nullptr,
                                          EditSource* source = nullptr) {
    const QFileInfo info(path);
    // A missing file gets its own message naming the path, rather than whatever the loader would
    // throw.
    if (!info.isFile()) {
        *error = QStringLiteral("The series file %1 is not there any more.")
                     .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    try {
        const std::string name = QFile::encodeName(path).toStdString();
        EditSource read{path, quendal::loadFile(name), {}};
        read.stamp = stampOf(path, read.text);
        // text refers into read, so read is moved into *source only at the very end, after
        // parseSeries and fileResolution are done with it.
        const std::string& text = read.text;
        const quendal::FileInspection seen = quendal::inspectText(text, name);
        if (!seen.readable) {
            *error = QStringLiteral("The series file %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(path), QString::fromStdString(seen.problem));
            return std::nullopt;
        }
        quendal::SeriesSet set = quendal::parseSeries(text, name, seen.format);
        if (resolution)
            *resolution = fileResolution(text, set);
        if (source)
            *source = std::move(read);
        return set;
    } catch (const quendal::ReadError& e) {
        *error = QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        *error = QStringLiteral("The series file %1 cannot be read: %2")
                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

// Whether the set read now is the one the run read: every dated series of the
// results there under its id with its years.
QString differs(const quendal::SeriesSet& set, const Results& results, bool dated) {
    // The first series of each name, as a search from the top finds it; by
    // name, so that a set of many series costs no pass over it per series.
    std::unordered_map<std::string, const quendal::Series*> byId;
    byId.reserve(set.series.size());
    for (const quendal::Series& s : set.series)
        byId.emplace(s.id, &s);
    // Only entries whose dated flag matches are compared. The first one missing from the set, or
    // with a different first or last year, is returned; empty means the set agrees with the run.
    for (const SeriesEntry& e : results.series) {
        if (e.dated != dated)
            continue;
        const auto at = byId.find(e.id.toStdString());
        if (at == byId.end() || at->second->firstYear != e.first ||
            at->second->lastYear() != e.last)
            return e.id;
    }
    return {};
}

} // namespace

quendal::Options optionsOfResults(const QJsonObject& opts) {
    quendal::Options o;
    // Each key that is absent or of the wrong type keeps the quendal::Options default.
    o.segmentLength = opts.value(QLatin1String("segment_length")).toInt(o.segmentLength);
    o.lag = opts.value(QLatin1String("lag")).toInt(o.lag);
    o.splineRigidity = opts.value(QLatin1String("spline_rigidity")).toInt(o.splineRigidity);
    o.logTransform = opts.value(QLatin1String("log_transform")).toBool(o.logTransform);
    o.firstDifference = opts.value(QLatin1String("first_difference")).toBool(o.firstDifference);
    o.arModel = opts.value(QLatin1String("ar_model")).toBool(o.arModel);
    o.keepArInMaster = opts.value(QLatin1String("keep_ar_in_master")).toBool(o.keepArInMaster);
    o.omitAbsent = opts.value(QLatin1String("omit_absent")).toBool(o.omitAbsent);
    o.spearman = opts.value(QLatin1String("spearman")).toBool(o.spearman);
    // Unlike the other keys, a missing or non-numeric critical level becomes 0 rather than the
    // Options default.
    o.criticalLevel = opts.value(QLatin1String("critical_level")).toDouble(0);
    return o;
}

RunSource runOfResults(const QString& resultsPath, const Results& results) {
    RunSource out;
    // What the file says of its run was read with the rest of it.
    const QString dated = results.datedFile;
    // Options are filled before any check, so they come back even when the run cannot be rebuilt.
    out.options = optionsOfResults(results.options);
    if (dated.isEmpty()) {
        out.error = QStringLiteral("The results file does not name the series file of the run.");
        return out;
    }
    quendal::RunSetup run;
    run.job = results.job.toStdString();
    run.title = results.title.toStdString();
    run.options = out.options;
    out.datedPath = locate(dated, resultsPath);
    // On success readSet also fills out.resolution and out.datedFile (text and stamp); on failure
    // its message is left in out.error.
    std::optional<quendal::SeriesSet> set =
        readSet(out.datedPath, &out.error, &out.resolution, &out.datedFile);
    if (!set)
        return out;
    if (const QString id = differs(*set, results, true); !id.isEmpty()) {
        out.error = QStringLiteral("The series file %1 has changed since the run (series %2): "
                                   "run it again to edit it here.")
                        .arg(QDir::toNativeSeparators(out.datedPath), id);
        return out;
    }
    run.dated = std::move(*set);
    // The undated file is optional and is not compared with the results; failing to read it
    // returns with out.run not set.
    if (!results.undatedFile.isEmpty()) {
        out.undatedPath = locate(results.undatedFile, resultsPath);
        std::optional<quendal::SeriesSet> u = readSet(out.undatedPath, &out.error);
        if (!u)
            return out;
        run.undated = std::move(*u);
    }
    // Reached only when every read and check passed, so out.run is set only here.
    out.run = std::move(run);
    return out;
}

Rechecked recheck(const quendal::RunSetup& run) {
    Rechecked out;
    try {
        // An exception from the analysis becomes a message, and the function returns with no
        // results filled.
        out.analysis = quendal::analyse(run);
    } catch (const std::exception& e) {
        out.error = QStringLiteral("The re-check failed: %1").arg(QString::fromLocal8Bit(e.what()));
        return out;
    }
    const std::string json = quendal::resultsJson(run, out.analysis);
    // fromRawData does not copy, so json must outlive parseResults, which it does as a local of
    // this function.
    LoadedResults loaded =
        parseResults(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())),
                     QStringLiteral("(re-checked)"));
    out.results = std::move(loaded.results);
    out.error = loaded.error;
    return out;
}

// Linear search: the first series with the id wins, and kMissing comes back when no series has it.
double seriesR(const quendal::AnalysisResult& a, const std::string& id) {
    for (const quendal::SeriesResult& s : a.series)
        if (s.id == id)
            return s.r;
    return quendal::kMissing;
}

} // namespace viewer
