/*
 * Asks the questions that set up one run on a Terminal and returns the answers as a RunSetup.
 * askRunSetup takes them in a fixed order: job and title, the crossdated series file, an optional
 * undated one, the report file, then the options menu. The report question comes after the series
 * files because it refuses to name either of them. Each series file is confirmed in its detected
 * format or read in a format code the user names, and askUntil repeats a question until the answer
 * passes its check. Repeated failures end in TooManyTries, and Q at the menu throws QuitRequested.
 */
#include "dialogue.h"

#include "outputs.h"
#include "readers.h"
#include "stats.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace quendal {

namespace {

// Each give-up in askFormatCode spends one file try, so the crossdated question can take up to
// four names with three codes each before TooManyTries.
constexpr int kMaxFileTries = 4; // names of one series file before we give up
constexpr int kMaxCodeTries = 3; // format codes for one file before asking its name again

// Validator for the file confirmation, where an empty answer is accepted and means yes.
std::optional<std::string> checkYesNo(const std::string& a) {
    return yesNo(a, true) ? std::nullopt : std::optional<std::string>("Answer Y or N.");
}

// The validator rejects whatever yesNo cannot read with this same emptyMeans, so the accepted
// answer reads back as a value. Callers pass true for <Y>/N questions and false for Y/<N>.
bool askYesNo(Terminal& term, const std::string& question, bool emptyMeans) {
    const std::string a = term.askUntil(question, [&](const std::string& s) {
        return yesNo(s, emptyMeans) ? std::nullopt : std::optional<std::string>("Answer Y or N.");
    });
    return *yesNo(a, emptyMeans);
}

// Only a whole base-10 number after trimming passes: "12x" and "" fail, and so does a number past
// long's range, through errno. out may be written even when false is returned.
bool parseWhole(const std::string& text, long& out) {
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(t.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// One summary line, e.g. "  3 series, years 1800 to 1950, 400 rings, 2 absent, 1 missing", then a
// note for a chronology and one line per recorded repair.
std::string seriesSummary(const SeriesSet& set) {
    int absent = 0, missing = 0;
    for (const Series& s : set.series) {
        absent += s.absentRings();
        missing += s.missingRings();
    }
    std::string text = "  " + std::to_string(set.series.size()) + " series, years " +
                       std::to_string(set.firstYear()) + " to " + std::to_string(set.lastYear()) +
                       ", " + std::to_string(set.totalRings()) + " rings, " +
                       std::to_string(absent) + " absent, " + std::to_string(missing) +
                       " missing\n";
    if (set.isChronology())
        text += "  A chronology" +
                std::string(set.series.front().depth.empty() ? "" : " with its sample depth") +
                ": it is the master dating series on its own.\n";
    for (const std::string& w : set.warnings)
        text += "  Repaired: " + w + "\n";
    return text;
}

// The detected format in the confirmation question, which keeps the words
// "Format is measurements" (a driver looks for them beside the file name).
std::string confirmation(const FileInspection& look) {
    // An unreadable file still gets this question, and either answer then leads on to the format
    // codes in askSeriesFile.
    if (!look.readable)
        return "  Format is measurements: not recognised; N to name it  OK?  <Y>/N =>";
    switch (look.format) {
    case FileFormat::Tucson01:
        return "  Format is measurements  .01 precision  OK?  <Y>/N =>";
    case FileFormat::Tucson001:
        return "  Format is measurements  .001 precision  OK?  <Y>/N =>";
    case FileFormat::Heidelberg:
        return "  Format is measurements: Heidelberg (read as such whatever code is named)"
               "  OK?  <Y>/N =>";
    case FileFormat::Chronology:
        return "  Format is measurements: indices or chronology, with sample depth  OK?  <Y>/N =>";
    default:
        return std::string("  Format is measurements: ") + formatName(look.format) +
               "  OK?  <Y>/N =>";
    }
}

// Asks for the format code until the file reads in it.
enum class CodeOutcome { Read, NoData, GaveUp, Unsupported };
// Read fills out. NoData is returned when a not-data code is named for the undated file.
// Unsupported comes when an unsupported format is named and fails twice running, and puts its
// message in unsupported. GaveUp comes after kMaxCodeTries answers.
CodeOutcome askFormatCode(Terminal& term, const std::string& name, const std::string& text,
                          bool dated, const FileInspection& look, SeriesSet& out,
                          std::string& unsupported) {
    const std::string question =
        "  Codes: C compact   M measurements .01   L measurements .001   I indices\n"
        "         A Accurite   T meteorological   S spreadsheet   1 one column\n"
        "         2 year, value   V value, year   - not data\n"
        "Enter code for FORMAT of file =>";
    bool unsupportedBefore = false;
    for (int attempt = 1; attempt <= kMaxCodeTries; ++attempt) {
        const std::string code = upper(trimmed(term.ask(question)));
        FileFormat format;
        if (code.size() != 1 || !formatFromCode(code[0], format)) {
            term.say("  Unknown format code \"" + code + "\".\n");
            unsupportedBefore = false;
            continue;
        }
        // For the crossdated file, a not-data code only spends an attempt.
        if (format == FileFormat::NotData) {
            if (!dated) {
                term.say("  No undated series.\n");
                return CodeOutcome::NoData;
            }
            term.say("  The crossdated series file must hold data.\n");
            continue;
        }
        if (look.readable && look.format == FileFormat::Heidelberg) {
            term.say("  The file is in Heidelberg format: read as such, whatever the code.\n");
            format = FileFormat::Heidelberg;
        }
        try {
            out = parseSeries(text, name, format);
            return CodeOutcome::Read;
        } catch (const ReadError& e) {
            term.say(std::string("  Not readable as ") + formatName(format) + ": " + e.what() +
                     "\n");
            // Names the detected format's code when it has one, so the next answer can use it.
            if (look.readable && codeOf(look.format))
                term.say(std::string("  It reads as ") + formatName(look.format) + ": code " +
                         codeOf(look.format) + ".\n");
            if (!isSupported(format)) {
                // Named twice running: asking on would only get the same answer.
                if (unsupportedBefore) {
                    unsupported = e.what();
                    return CodeOutcome::Unsupported;
                }
                unsupportedBefore = true;
                continue;
            }
        }
        // Reached after a supported format fails to read, which breaks a run of unsupported
        // failures.
        unsupportedBefore = false;
    }
    term.say("  No format code fitted after " + std::to_string(kMaxCodeTries) +
             " tries; name the file again.\n");
    return CodeOutcome::GaveUp;
}

// Each continue spends one of kMaxFileTries: an empty crossdated name, a file that cannot be
// loaded, or format codes given up. Only the undated call returns nullopt, on an empty name or a
// not-data code, since both paths need dated false.
std::optional<SeriesSet> askSeriesFile(Terminal& term, bool dated,
                                       std::vector<std::string>& unreadable) {
    const std::string question = dated
                                     ? "\nName of Crossdated Tree-Ring series file =>"
                                     : "\nName of Undated Tree-Ring series file  (<CR> = none) =>";
    for (int attempt = 1; attempt <= kMaxFileTries; ++attempt) {
        const std::string name = trimmed(term.ask(question));
        if (name.empty()) {
            if (!dated)
                return std::nullopt;
            term.say("  A file of crossdated series is needed.\n");
            continue;
        }
        std::string text;
        try {
            text = loadFile(name);
        } catch (const ReadError& e) {
            term.say(std::string("  ") + e.what() + "\n");
            continue;
        }
        const FileInspection look = inspectText(text, name);
        // Always confirm naming the file: a driver tells the two files apart by
        // it. Why a file reads in no format goes ahead of the question, which
        // stays short enough to reach a reader in one piece.
        if (!look.readable)
            term.say("\n  Not readable in any format this program knows: " + look.problem + "\n");
        const std::string a =
            term.askUntil("\n  File " + name + "\n" + confirmation(look), checkYesNo);
        SeriesSet set;
        bool read = false;
        // Y on a readable file reads it in the detected format; Y on an unreadable one, or N on
        // any file, goes to the format codes.
        if (*yesNo(a, true) && look.readable) {
            try {
                set = parseSeries(text, name, look.format);
                read = true;
            } catch (const ReadError& e) { // cannot happen: the inspection read it
                term.say(std::string("  ") + e.what() + "\n");
            }
        } else if (*yesNo(a, true)) {
            term.say("  The file cannot be read as it stands: name its format.\n");
        }
        if (!read) {
            std::string why;
            const CodeOutcome outcome = askFormatCode(term, name, text, dated, look, set, why);
            if (outcome == CodeOutcome::NoData)
                return std::nullopt;
            if (outcome == CodeOutcome::GaveUp)
                continue;
            // The reason goes to unreadable, and a set holding only the file name and a format
            // comes back, so the questions go on.
            if (outcome == CodeOutcome::Unsupported) {
                term.say("  No analysis can be made with this file; the questions go on and the "
                         "report says why.\n");
                unreadable.push_back(why);
                SeriesSet none;
                none.fileName = name;
                none.format = FileFormat::Accurite;
                return none;
            }
        }
        term.say(seriesSummary(set));
        return set;
    }
    throw TooManyTries(std::string("no readable ") + (dated ? "crossdated" : "undated") +
                       " series file after " + std::to_string(kMaxFileTries) + " tries");
}

// A file can be made in the report's folder (checked before the analysis, so
// that a long run does not end in a report nobody can write).
std::optional<std::string> cannotCreateBeside(const std::string& reportPath) {
    // A bare file name has an empty parent, which is read as the current folder. errno is cleared
    // so that a failed open reports only its own cause. The stream closes at the end of its block
    // before the probe is removed, and a failed remove is ignored.
    std::filesystem::path folder = std::filesystem::path(reportPath).parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device random;
    const std::filesystem::path probe =
        folder / (".quendal-probe-" + std::to_string(random()) + std::to_string(random()));
    errno = 0;
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out)
            return "cannot create a file in " + folder.string() +
                   (errno ? std::string(": ") + std::strerror(errno) : std::string());
    }
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return std::nullopt;
}

// The series file the name is, through links too; empty when none.
std::string inputNamed(const std::string& name, const RunSetup& run) {
    // Compares the name with both series files already chosen, so askReportFile must run after
    // they are read.
    if (sameFile(name, run.dated.fileName))
        return "the crossdated series file";
    if (run.undated && sameFile(name, run.undated->fileName))
        return "the undated series file";
    return {};
}

// Checks run in order: not one of the run's series files, not a folder, overwrite confirmed with N
// as the default, then a file can be created beside it; each refusal spends one of five tries. An
// empty answer takes the job plus "qnd.out", e.g. "ab" gives "abqnd.out". The error_code keeps
// exists and is_directory from throwing; on error, exists gives false.
std::string askReportFile(Terminal& term, const RunSetup& run) {
    const std::string& job = run.job;
    const std::string fallback = job + "qnd.out";
    const std::string question =
        "\nReport file  (<CR> = " + fallback + ")  ... Name of NEW file to create =>";
    for (int attempt = 1; attempt <= 5; ++attempt) {
        std::string name = trimmed(term.ask(question));
        if (name.empty())
            name = fallback;
        std::error_code ec;
        if (const std::string input = inputNamed(name, run); !input.empty()) {
            // Never written over: the run would destroy what it reads.
            term.say("  " + name + " is " + input +
                     " of this run: the report would replace it.  Name another file.\n");
            continue;
        }
        if (std::filesystem::exists(name, ec)) {
            if (std::filesystem::is_directory(name, ec)) {
                term.say("  " + name + " is a folder.\n");
                continue;
            }
            if (!askYesNo(term, "  " + name + " exists.  Overwrite existing file?  Y/<N> =>",
                          false))
                continue;
        }
        if (const auto why = cannotCreateBeside(name)) {
            term.say("  " + *why + "\n");
            continue;
        }
        return name;
    }
    throw TooManyTries("no usable report file name after 5 tries");
}

// Bounds are inclusive. With emptyMeans set, an empty answer passes and returns it. Without it,
// only a number in range passes, so parsing the accepted answer succeeds and *emptyMeans is not
// reached.
long askWhole(Terminal& term, const std::string& question, long low, long high,
              std::optional<long> emptyMeans = std::nullopt) {
    const std::string a = term.askUntil(question, [&](const std::string& s) {
        long v;
        if (emptyMeans && trimmed(s).empty())
            return std::optional<std::string>();
        if (!parseWhole(s, v))
            return std::optional<std::string>("Enter a whole number.");
        if (v < low || v > high)
            return std::optional<std::string>("Enter a number from " + std::to_string(low) +
                                              " to " + std::to_string(high) + ".");
        return std::optional<std::string>();
    });
    long v;
    return parseWhole(a, v) ? v : *emptyMeans;
}

// The lag's upper bound follows the length: 50 gives 1 to 25, and the smallest length, 10, gives 1
// to 5. The change question defaults to Y, so an empty answer asks both again; only N leaves.
void askSegments(Terminal& term, Options& o) {
    for (;;) {
        o.segmentLength = static_cast<int>(
            askWhole(term, "\nLength in years of SEGMENTS to examine =>", 10, 1000));
        o.lag = static_cast<int>(
            askWhole(term, "Lag between segments in years  (maximum is half of segment length) =>",
                     1, o.segmentLength / 2));
        if (!askYesNo(term,
                      "  Segments of " + std::to_string(o.segmentLength) + " years lagged " +
                          std::to_string(o.lag) + ".  Change segment length?  <Y>/N =>",
                      true))
            return;
    }
}

// Keeping the model in the master is asked first, with N as the default. Only A turns prewhitening
// on, so an empty answer or N leaves it off.
void askAutoregressive(Terminal& term, Options& o) {
    o.keepArInMaster = askYesNo(term,
                                "\n  The master series listed and saved can keep the persistence"
                                " that\n  prewhitening takes out of the correlations.\n"
                                "Keep autoregressive modeling?  Y/<N> =>",
                                false);
    const std::string a =
        term.askUntil("  Prewhitening of each series before correlation:\n"
                      "    A   autoregressive model, order chosen by AIC\n"
                      "  <N>  No AR modeling =>",
                      [](const std::string& s) {
                          const std::string u = upper(trimmed(s));
                          return u.empty() || u == "A" || u == "N"
                                     ? std::nullopt
                                     : std::optional<std::string>("Answer A or N.");
                      });
    o.arModel = upper(trimmed(a)) == "A";
}

// 1 to 4 and -1 to -4 are refused, and an empty answer sets 32, the default shown in the prompt.
void askSpline(Terminal& term, Options& o) {
    const std::string a = term.askUntil(
        "\n  Wavelength in years of the 50% response of the smoothing spline;\n"
        "  negative: percent of each series' length; 0: no spline.  Now " +
            describeSpline(o.splineRigidity) + ".\nRigidity of SPLINE  <32>  =>",
        [](const std::string& s) {
            long v;
            if (trimmed(s).empty())
                return std::optional<std::string>();
            if (!parseWhole(s, v))
                return std::optional<std::string>("Enter a whole number.");
            if (v == 0 || (v >= 5 && v <= 9999) || (v <= -5 && v >= -1000))
                return std::optional<std::string>();
            return std::optional<std::string>("Enter 0, 5 to 9999 years, or -5 to -1000 percent.");
        });
    long v;
    o.splineRigidity = parseWhole(a, v) ? static_cast<int>(v) : 32;
}

void askTransforms(Terminal& term, Options& o) {
    o.logTransform = askYesNo(term, "\nDo LOG-TRANSFORM on series  Y/<N> =>", false);
    o.firstDifference = askYesNo(term, "First difference transform of data  Y/<N> =>", false);
}

// Including absent rings takes two answers: N, then Y or empty to the check. N to the check puts
// omission back.
void askAbsent(Terminal& term, Options& o) {
    o.omitAbsent = askYesNo(term, "\nOmit absent rings in correlations?  <Y>/N =>", true);
    if (!o.omitAbsent &&
        !askYesNo(term, "  absent rings included in correlations, OK?  <Y>/N =>", true)) {
        o.omitAbsent = true;
        term.say("  Absent rings stay omitted.\n");
    }
}

// An empty answer or P gives Pearson. The critical answer must parse fully as a number from 0 up
// to but not including 1. An empty answer stores 0, which describeCritical shows as the 99% level
// of the current segment length, so it follows later changes of that length while a typed level
// stays as typed.
void askCorrelation(Terminal& term, Options& o) {
    const std::string a =
        term.askUntil("\nType of correlation:  <P>/S =>", [](const std::string& s) {
            const std::string u = upper(trimmed(s));
            return u.empty() || u == "P" || u == "S"
                       ? std::nullopt
                       : std::optional<std::string>("Answer P (Pearson) or S (Spearman).");
        });
    o.spearman = upper(trimmed(a)) == "S";
    const double at99 = criticalCorrelation(o.segmentLength, 0.99);
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "  Correlation below which a segment is flagged, 0 to 1;\n"
                  "  the 99%% level for %d years is %.4f.\n"
                  "Desired critical level  (<CR> = 99%%) =>",
                  o.segmentLength, at99);
    const std::string c = term.askUntil(buf, [](const std::string& s) {
        const std::string t = trimmed(s);
        if (t.empty())
            return std::optional<std::string>();
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        if (!end || *end != '\0' || !(v >= 0 && v < 1))
            return std::optional<std::string>("Enter a number from 0 to below 1.");
        return std::optional<std::string>();
    });
    // 0 (an unset field in a driver) means the same as the empty answer.
    o.criticalLevel = trimmed(c).empty() ? 0 : std::strtod(trimmed(c).c_str(), nullptr);
}

// An empty answer or C gives the compact format.
void askMasterFormat(Terminal& term, Options& o) {
    const std::string a =
        term.askUntil("\n  Master dating series file: C compact format, V two columns"
                      " (year, value), N none\nFormat for Master Dating Series  <C>/V/N =>",
                      [](const std::string& s) {
                          const std::string u = upper(trimmed(s));
                          return u.empty() || u == "C" || u == "V" || u == "N"
                                     ? std::nullopt
                                     : std::optional<std::string>("Answer C, V or N.");
                      });
    const std::string u = upper(trimmed(a));
    o.masterFormat = u == "V"   ? MasterFileFormat::TwoColumns
                     : u == "N" ? MasterFileFormat::None
                                : MasterFileFormat::Compact;
}

// Digits 1 to 8 set bits 0 to 7, spaces and commas are skipped, and any other character refuses
// the answer. E.g. "1,3" gives 0x05, a repeated digit changes nothing, and nothing but separators
// gives 0xff, every part.
std::optional<unsigned> parseParts(const std::string& s) {
    unsigned parts = 0;
    for (char c : s) {
        if (c >= '1' && c <= '8')
            parts |= 1u << (c - '1');
        else if (c != ' ' && c != ',')
            return std::nullopt;
    }
    return parts == 0 ? 0xffu : parts;
}

// The list is numbered from 1, as parseParts reads the digits. The answer has already passed
// parseParts, so its value is there to dereference.
void askParts(Terminal& term, Options& o) {
    std::string q = "\n";
    for (int i = 0; i < kReportParts; ++i)
        q += "  " + std::to_string(i + 1) + "  " + kPartNames[i] + "\n";
    q += "Parts of output to print  <All>  (digits 1 to 8) =>";
    const std::string a = term.askUntil(q, [](const std::string& s) {
        return parseParts(s) ? std::nullopt
                             : std::optional<std::string>("Enter digits from 1 to 8, or nothing.");
    });
    o.parts = *parseParts(a);
    o.listMeasurements = askYesNo(term, "List measurements?  Y/<N> =>", false);
}

void askUndatedListing(Terminal& term, Options& o) {
    const std::string a = term.askUntil(
        "\nList undated series positions by (R) highest correlation or (D) adjustment  <R>/D =>",
        [](const std::string& s) {
            const std::string u = upper(trimmed(s));
            return u.empty() || u == "R" || u == "D" ? std::nullopt
                                                     : std::optional<std::string>("Answer R or D.");
        });
    // Anything but D, an empty answer included, lists by correlation.
    o.listUndatedByCorrelation = upper(trimmed(a)) != "D";
}

std::string yn(bool b) {
    return b ? "Y" : "N";
}

std::string masterFormatText(MasterFileFormat f) {
    return f == MasterFileFormat::Compact      ? "compact format"
           : f == MasterFileFormat::TwoColumns ? "two columns"
                                               : "not saved";
}

// The number and initial on each row match the cases in askOptions.
std::string shortTable(const Options& o) {
    std::string t = "\n  Options now:\n";
    t += "  1 S  Segments: " + std::to_string(o.segmentLength) + " years lagged " +
         std::to_string(o.lag) + "\n";
    t += std::string("  2 A  Autoregressive model: ") + (o.arModel ? "AIC order" : "none") +
         (o.keepArInMaster ? ", kept in master" : "") + "\n";
    t += "  3 R  Spline: " + describeSpline(o.splineRigidity) + "\n";
    t += "  4 T  Log transform: " + yn(o.logTransform) +
         "   First differences: " + yn(o.firstDifference) + "\n";
    t += std::string("  5 O  Absent rings: ") +
         (o.omitAbsent ? "omitted from correlations" : "included in correlations") + "\n";
    t += std::string("  6 C  Correlation: ") + (o.spearman ? "Spearman" : "Pearson") +
         ", critical " + describeCritical(o) + "\n";
    t += "  7 M  Master series file: " + masterFormatText(o.masterFormat) + "\n";
    t += "  8 P  Parts of output: " + describeParts(o.parts) +
         "   Measurements listed: " + yn(o.listMeasurements) + "\n";
    t += std::string("  9 U  Undated series listed by: ") +
         (o.listUndatedByCorrelation ? "highest correlation" : "adjustment") + "\n";
    t += "  F    Full table of options      Q  Quit without a run\n";
    return t;
}

// row pads the name to 34 columns and the current value to column 56; a longer value pushes the
// default two spaces past its end. The defaults column is fixed text, not read from Options.
std::string fullTable(const Options& o) {
    auto row = [&](const std::string& name, const std::string& now, const std::string& def) {
        std::string r = "  " + name;
        r.resize(34, ' ');
        r += now;
        if (r.size() < 56)
            r.resize(56, ' ');
        return r + "  " + def + "\n";
    };
    std::string t = "\n" + row("Option", "Now", "Default");
    t += row("1 S  Segment length, lag",
             std::to_string(o.segmentLength) + ", " + std::to_string(o.lag), "50, 25");
    t += row("2 A  AR prewhitening; kept", yn(o.arModel) + "; " + yn(o.keepArInMaster), "N; N");
    t += row("3 R  Spline wavelength", describeSpline(o.splineRigidity), "32 years");
    t += row("4 T  Log; first differences", yn(o.logTransform) + "; " + yn(o.firstDifference),
             "N; N");
    t += row("5 O  Omit absent rings", yn(o.omitAbsent), "Y");
    t += row("6 C  Correlation; critical",
             std::string(o.spearman ? "S" : "P") + "; " + describeCritical(o), "P; 99%");
    t += row("7 M  Master series file", masterFormatText(o.masterFormat), "compact format");
    t += row("8 P  Parts; list measurements",
             describeParts(o.parts) + "; " + yn(o.listMeasurements), "All; N");
    t += row("9 U  Undated listed by", o.listUndatedByCorrelation ? "correlation" : "adjustment",
             "correlation");
    t += "  <CR> runs the analysis; Q quits without a run.\n";
    return t;
}

} // namespace

// Shows the short table, or the full one once after F, and returns on an empty answer. Answers
// longer than one character map to '?' and count as unknown; five unknown in a row throw
// TooManyTries, and any known one resets the count. After each handled choice, F included, the lag
// is cut to half the segment length, e.g. lag 25 with length 40 becomes 20.
void askOptions(Terminal& term, Options& o) {
    bool full = false;
    int refused = 0;
    for (;;) {
        const std::string a =
            upper(trimmed(term.ask((full ? fullTable(o) : shortTable(o)) +
                                   "Enter Initial or number of option to change, <CR> to run =>")));
        full = false;
        if (a.empty())
            return;
        const char c = a.size() == 1 ? a[0] : '?';
        switch (c) {
        case '1':
        case 'S':
            askSegments(term, o);
            break;
        case '2':
        case 'A':
            askAutoregressive(term, o);
            break;
        case '3':
        case 'R':
            askSpline(term, o);
            break;
        case '4':
        case 'T':
            askTransforms(term, o);
            break;
        case '5':
        case 'O':
            askAbsent(term, o);
            break;
        case '6':
        case 'C':
            askCorrelation(term, o);
            break;
        case '7':
        case 'M':
            askMasterFormat(term, o);
            break;
        case '8':
        case 'P':
            askParts(term, o);
            break;
        case '9':
        case 'U':
            askUndatedListing(term, o);
            break;
        case 'F':
            full = true;
            break;
        case 'Q':
            throw QuitRequested();
        default:
            term.say("  Unknown option \"" + a + "\".\n");
            if (++refused >= 5)
                throw TooManyTries("no known option after 5 tries");
            continue;
        }
        refused = 0;
        if (o.lag > o.segmentLength / 2) // keep the pair consistent
            o.lag = o.segmentLength / 2;
    }
}

// The job is trimmed and cut to five characters, e.g. "forest" becomes "fores". The crossdated
// result is dereferenced directly because, with dated true, askSeriesFile returns a set or throws.
RunSetup askRunSetup(Terminal& term) {
    RunSetup run;
    term.say(std::string("\nQUENDAL  version ") + kProgramVersion +
             "\n  Crossdating of tree-ring series: checks the dates of measured series\n"
             "  against each other and finds the most likely dates of undated ones.\n\n");
    term.ask("<CR> to continue =>");
    run.job = term.ask("\nIdentify Job  (up to 5 characters) =>");
    run.job = trimmed(run.job);
    if (run.job.size() > 5)
        run.job.resize(5);
    run.title = trimmed(term.ask("Title of this run =>"));
    run.dated = *askSeriesFile(term, true, run.unreadable);
    run.undated = askSeriesFile(term, false, run.unreadable);
    run.reportPath = askReportFile(term, run);
    askOptions(term, run.options);
    return run;
}

// E.g. 32 gives "32 years" and -50 gives "50% of series length".
std::string describeSpline(int rigidity) {
    if (rigidity == 0)
        return "none";
    if (rigidity < 0)
        return std::to_string(-rigidity) + "% of series length";
    return std::to_string(rigidity) + " years";
}

// All eight low bits set reads "All"; otherwise the part digits come in order, e.g. 0x05 gives
// "13".
std::string describeParts(unsigned parts) {
    if ((parts & 0xffu) == 0xffu)
        return "All";
    std::string s;
    for (int i = 0; i < kReportParts; ++i)
        if (parts & (1u << i))
            s += static_cast<char>('1' + i);
    return s;
}

// A level above 0 prints to four places. A level of 0 prints the 99% critical correlation for the
// segment length, marked (99%).
std::string describeCritical(const Options& o) {
    char buf[64];
    if (o.criticalLevel > 0)
        std::snprintf(buf, sizeof buf, "%.4f", o.criticalLevel);
    else
        std::snprintf(buf, sizeof buf, "%.4f (99%%)", criticalCorrelation(o.segmentLength, 0.99));
    return buf;
}

} // namespace quendal
