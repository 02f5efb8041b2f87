#include "Workbench.h"

#include "SeriesSave.h"
#include "parallel.h"
#include "readers.h"
#include "results_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>

namespace viewer {

namespace {

// A series file named as the run was given it: beside the results file when
// the name is relative (the run's folder), else as named.
QString locate(const QString& named, const QString& resultsPath) {
    if (QFileInfo(named).isAbsolute())
        return named;
    const QString beside = QFileInfo(resultsPath).dir().filePath(named);
    return QFileInfo(beside).isFile() ? beside : QFileInfo(named).absoluteFilePath();
}

std::optional<quendal::SeriesSet> readSet(const QString& path, QString* error,
                                          double* resolution = nullptr) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        *error = QStringLiteral("The series file %1 is not there any more.")
                     .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    try {
        const std::string name = QFile::encodeName(path).toStdString();
        const std::string text = quendal::loadFile(name);
        const quendal::FileInspection seen = quendal::inspectText(text, name);
        if (!seen.readable) {
            *error = QStringLiteral("The series file %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(path), QString::fromStdString(seen.problem));
            return std::nullopt;
        }
        quendal::SeriesSet set = quendal::parseSeries(text, name, seen.format);
        if (resolution)
            *resolution = fileResolution(text, set);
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
    for (const SeriesEntry& e : results.series) {
        if (e.dated != dated)
            continue;
        const std::string id = e.id.toStdString();
        bool found = false;
        for (const quendal::Series& s : set.series)
            if (s.id == id) {
                found = s.firstYear == e.first && s.lastYear() == e.last;
                break;
            }
        if (!found)
            return e.id;
    }
    return {};
}

} // namespace

quendal::Options optionsOfResults(const QByteArray& json) {
    quendal::Options o;
    const QJsonObject opts =
        QJsonDocument::fromJson(json).object().value(QLatin1String("options")).toObject();
    o.segmentLength = opts.value(QLatin1String("segment_length")).toInt(o.segmentLength);
    o.lag = opts.value(QLatin1String("lag")).toInt(o.lag);
    o.splineRigidity = opts.value(QLatin1String("spline_rigidity")).toInt(o.splineRigidity);
    o.logTransform = opts.value(QLatin1String("log_transform")).toBool(o.logTransform);
    o.firstDifference = opts.value(QLatin1String("first_difference")).toBool(o.firstDifference);
    o.arModel = opts.value(QLatin1String("ar_model")).toBool(o.arModel);
    o.keepArInMaster = opts.value(QLatin1String("keep_ar_in_master")).toBool(o.keepArInMaster);
    o.omitAbsent = opts.value(QLatin1String("omit_absent")).toBool(o.omitAbsent);
    o.spearman = opts.value(QLatin1String("spearman")).toBool(o.spearman);
    o.criticalLevel = opts.value(QLatin1String("critical_level")).toDouble(0);
    return o;
}

RunSource runOfResults(const QString& resultsPath, const Results& results) {
    RunSource out;
    QFile file(resultsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("The results file %1 cannot be read: %2")
                        .arg(QDir::toNativeSeparators(resultsPath), file.errorString());
        return out;
    }
    const QByteArray json = file.readAll();
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    const QString dated = top.value(QLatin1String("dated_file")).toString();
    if (dated.isEmpty()) {
        out.error = QStringLiteral("The results file does not name the series file of the run.");
        return out;
    }
    quendal::RunSetup run;
    run.job = top.value(QLatin1String("job")).toString().toStdString();
    run.title = top.value(QLatin1String("title")).toString().toStdString();
    run.options = optionsOfResults(json);
    out.datedPath = locate(dated, resultsPath);
    std::optional<quendal::SeriesSet> set = readSet(out.datedPath, &out.error, &out.resolution);
    if (!set)
        return out;
    if (const QString id = differs(*set, results, true); !id.isEmpty()) {
        out.error = QStringLiteral("The series file %1 has changed since the run (series %2): "
                                   "run it again to edit it here.")
                        .arg(QDir::toNativeSeparators(out.datedPath), id);
        return out;
    }
    run.dated = std::move(*set);
    const QJsonValue undated = top.value(QLatin1String("undated_file"));
    if (undated.isString() && !undated.toString().isEmpty()) {
        out.undatedPath = locate(undated.toString(), resultsPath);
        std::optional<quendal::SeriesSet> u = readSet(out.undatedPath, &out.error);
        if (!u)
            return out;
        run.undated = std::move(*u);
    }
    out.run = std::move(run);
    return out;
}

namespace {

// The results text the program has just written, read into the object Qt's
// parser makes of it. Qt converts each number through a slow general routine,
// which made reading the text half the time of a re-check of hundreds of
// series; std::from_chars gives the same doubles. Any text it cannot read
// goes to Qt's parser instead, so it only needs what the writer writes.
class ResultsText {
public:
    ResultsText(const char* begin, const char* end) : p_(begin), end_(end) {}

    std::optional<QJsonObject> object() {
        skip();
        if (p_ == end_ || *p_ != '{')
            return std::nullopt;
        QJsonValue v;
        if (!value(v, 0))
            return std::nullopt;
        skip();
        if (p_ != end_)
            return std::nullopt;
        return v.toObject();
    }

private:
    void skip() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }
    bool string(QString& out) {
        ++p_; // the opening quote
        const char* run = p_;
        QByteArray bytes;
        while (p_ != end_ && *p_ != '"') {
            if (*p_ != '\\') {
                if (static_cast<unsigned char>(*p_) < 0x20)
                    return false;
                ++p_;
                continue;
            }
            bytes.append(run, p_ - run);
            if (end_ - p_ < 2)
                return false;
            const char c = p_[1];
            p_ += 2;
            switch (c) {
            case '"':
            case '\\':
            case '/':
                bytes += c;
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (end_ - p_ < 4 || std::from_chars(p_, p_ + 4, code, 16).ptr != p_ + 4 ||
                    code >= 0xd800) // surrogates: left to Qt's parser
                    return false;
                p_ += 4;
                bytes += QString(QChar(static_cast<char16_t>(code))).toUtf8();
                break;
            }
            default:
                return false;
            }
            run = p_;
        }
        if (p_ == end_)
            return false;
        bytes.append(run, p_ - run);
        ++p_; // the closing quote
        out = QString::fromUtf8(bytes);
        return true;
    }
    bool number(QJsonValue& out) {
        const char* start = p_;
        bool whole = true;
        while (p_ != end_ && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '-' ||
                              *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
            whole = whole && *p_ != '.' && *p_ != 'e' && *p_ != 'E';
            ++p_;
        }
        if (whole) { // as Qt keeps them: whole numbers that fit as integers
            qint64 i = 0;
            const auto r = std::from_chars(start, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) {
                out = QJsonValue(i);
                return true;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d))
            return false;
        out = QJsonValue(d);
        return true;
    }
    bool value(QJsonValue& out, int depth) {
        if (depth > 64)
            return false;
        skip();
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{': {
            ++p_;
            QJsonObject object;
            skip();
            if (p_ != end_ && *p_ == '}') {
                ++p_;
                out = object;
                return true;
            }
            for (;;) {
                skip();
                QString key;
                if (p_ == end_ || *p_ != '"' || !string(key))
                    return false;
                skip();
                if (p_ == end_ || *p_ != ':')
                    return false;
                ++p_;
                QJsonValue v;
                if (!value(v, depth + 1) || object.contains(key))
                    return false;
                object.insert(key, v);
                skip();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ == end_ || *p_ != '}')
                    return false;
                ++p_;
                out = object;
                return true;
            }
        }
        case '[': {
            if (depth == 1 && end_ - p_ > kLargeList)
                return largeList(out);
            ++p_;
            QJsonArray array;
            skip();
            if (p_ != end_ && *p_ == ']') {
                ++p_;
                out = array;
                return true;
            }
            for (;;) {
                QJsonValue v;
                if (!value(v, depth + 1))
                    return false;
                array.append(v);
                skip();
                if (p_ != end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ == end_ || *p_ != ']')
                    return false;
                ++p_;
                out = array;
                return true;
            }
        }
        case '"': {
            QString s;
            if (!string(s))
                return false;
            out = s;
            return true;
        }
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = QJsonValue(QJsonValue::Null);
            return literal("null");
        default:
            return number(out);
        }
    }

    // A list of the top object this long (the series, the undated series) is
    // cut into its elements, read on all cores.
    static constexpr std::ptrdiff_t kLargeList = 1 << 16;

    // The end of the value starting at p (strings and nesting followed), or null.
    const char* endOfValue(const char* p) const {
        int nesting = 0;
        for (; p != end_; ++p) {
            switch (*p) {
            case '"':
                for (++p; p != end_ && *p != '"'; ++p)
                    if (*p == '\\' && ++p == end_)
                        return nullptr;
                if (p == end_)
                    return nullptr;
                break;
            case '{':
            case '[':
                ++nesting;
                break;
            case '}':
            case ']':
                if (nesting == 0)
                    return p;
                if (--nesting == 0)
                    return p + 1;
                break;
            case ',':
                if (nesting == 0)
                    return p;
                break;
            default:
                break;
            }
        }
        return nesting == 0 ? p : nullptr;
    }

    bool largeList(QJsonValue& out) {
        ++p_;
        std::vector<std::pair<const char*, const char*>> spans;
        for (;;) {
            skip();
            if (p_ != end_ && *p_ == ']' && spans.empty())
                break;
            const char* e = endOfValue(p_);
            if (e == nullptr || e == p_)
                return false;
            spans.emplace_back(p_, e);
            p_ = e;
            skip();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                continue;
            }
            if (p_ == end_ || *p_ != ']')
                return false;
            break;
        }
        ++p_;
        std::vector<QJsonValue> values(spans.size());
        std::vector<char> read(spans.size(), 0);
        quendal::parallelFor(spans.size(), [&](size_t k) {
            ResultsText element(spans[k].first, spans[k].second);
            read[k] = element.value(values[k], 2) && (element.skip(), element.p_ == element.end_);
        });
        QJsonArray array;
        for (size_t k = 0; k < spans.size(); ++k) {
            if (!read[k])
                return false;
            array.append(values[k]);
        }
        out = array;
        return true;
    }

    const char* p_;
    const char* end_;
};

} // namespace

std::optional<QJsonObject> readResultsText(const std::string& text) {
    return ResultsText(text.data(), text.data() + text.size()).object();
}

Rechecked recheck(const quendal::RunSetup& run) {
    Rechecked out;
    try {
        out.analysis = quendal::analyse(run);
    } catch (const std::exception& e) {
        out.error = QStringLiteral("The re-check failed: %1").arg(QString::fromLocal8Bit(e.what()));
        return out;
    }
    const std::string json = quendal::resultsJson(run, out.analysis);
    const QString name = QStringLiteral("(re-checked)");
    const std::optional<QJsonObject> top = readResultsText(json);
    LoadedResults loaded =
        top ? parseResults(*top, name)
            : parseResults(
                  QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), name);
    out.results = std::move(loaded.results);
    out.error = loaded.error;
    return out;
}

double seriesR(const quendal::AnalysisResult& a, const std::string& id) {
    for (const quendal::SeriesResult& s : a.series)
        if (s.id == id)
            return s.r;
    return quendal::kMissing;
}

} // namespace viewer
