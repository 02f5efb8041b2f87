#include "program.h"

#include "analysis.h"
#include "dialogue.h"
#include "master_file.h"
#include "report.h"
#include "results_json.h"

#include <chrono>
#include <filesystem>
#include <ctime>
#include <sstream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quendal {

namespace {

void writeMessage(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0)
            return; // nobody left to tell
        done += static_cast<size_t>(n);
    }
}

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    char buf[64];
    // To the second: the results file names its run by this time.
    std::strftime(buf, sizeof buf, "%a %d %b %Y %H:%M:%S", &tm);
    return buf;
}

// A failed write is said on the screen too (the window shows it), then ends
// the run as a failure: an old file of that name may still be there, and the
// run must not pass for one that wrote it.
class WriteFailed final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void writeOutput(Terminal& term, const std::string& path, const std::string& content) {
    try {
        writeFileAtomically(path, content);
    } catch (const std::runtime_error& e) {
        term.say(std::string("\n  ") + e.what() + ".\n");
        term.flush();
        throw WriteFailed(e.what());
    }
}

} // namespace

int runProgram(int inFd, int outFd, int errFd) {
    Terminal term(inFd, outFd);
    try {
        RunSetup run = askRunSetup(term);
        if (!run.unreadable.empty()) {
            // The window shows the report file when a run ends: it says why there is none.
            std::string why = "QUENDAL " + std::string(kProgramVersion) + "  " + nowText() +
                              "\n\n[" + run.job + "]  " + run.title +
                              "\n\nNo analysis was made: a series file cannot be read.\n";
            for (const std::string& w : run.unreadable)
                why += "  " + w + "\n";
            writeOutput(term, run.reportPath, why);
            term.say("\nNo analysis was made: a series file cannot be read.\n"
                     "  Written to " +
                     run.reportPath + "\n");
            term.flush();
            return kExitGaveUp;
        }
        term.say("\nAnalysing " + std::to_string(run.dated.series.size()) + " dated series" +
                 (run.undated
                      ? " and " + std::to_string(run.undated->series.size()) + " undated series"
                      : std::string()) +
                 " ...\n");
        term.flush();
        const auto start = std::chrono::steady_clock::now();
        const AnalysisResult analysis = analyse(run);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The files beside the report replace only earlier files of their kind,
        // never an input: what is kept is said here and in the report.
        std::vector<std::string> inputs = {run.dated.fileName};
        if (run.undated)
            inputs.push_back(run.undated->fileName);
        const std::string results = resultsFileName(run.reportPath);
        const auto keepResults = mustKeep(results, SideFile::Results, inputs);
        if (keepResults)
            run.keptBeside.push_back(*keepResults + ": kept, and the results file not written");
        const bool saveMaster = run.options.masterFormat != MasterFileFormat::None;
        const std::string master =
            saveMaster ? masterFileName(run.reportPath, run.options.masterFormat) : std::string();
        const auto keepMaster =
            saveMaster ? mustKeep(master, SideFile::Master, inputs) : std::nullopt;
        if (keepMaster)
            run.keptBeside.push_back(*keepMaster +
                                     ": kept, and the master dating series not saved");
        const std::string when = nowText();
        std::ostringstream report;
        writeReport(report, run, &analysis, when);
        writeOutput(term, run.reportPath, std::move(report).str()); // its text, not a copy
        term.say("  Report written to " + run.reportPath + "\n");
        if (!keepResults) {
            try {
                writeOutput(term, results, resultsJson(run, analysis, when));
            } catch (const WriteFailed&) {
                // Results of an older run must not pass for those of this report.
                std::error_code ignored;
                std::filesystem::remove(results, ignored);
                throw;
            }
            term.say("  Results written to " + results + "\n");
        }
        if (saveMaster && !keepMaster) {
            writeOutput(term, master,
                        run.options.masterFormat == MasterFileFormat::Compact
                            ? compactText(analysis.master, analysis.masterKind)
                            : twoColumnText(analysis.master, analysis.masterHolds));
            term.say("  Master dating series written to " + master + "\n");
        }
        for (const std::string& kept : run.keptBeside)
            term.say("  Not written: " + kept + ".\n");
        char timing[96];
        std::snprintf(timing, sizeof timing, "  Analysis took %.3f s\n", seconds);
        term.say(timing);
        term.say("QUENDAL finished.\n");
        term.flush();
        return kExitOk;
    } catch (const EndOfInput& e) {
        term.flush();
        writeMessage(errFd,
                     std::string("\nquendal: ") + e.what() + "; stopped without a report.\n");
        return kExitEndOfInput;
    } catch (const TooManyTries& e) {
        term.flush();
        writeMessage(errFd, std::string("\nquendal: giving up: ") + e.what() + ".\n");
        return kExitGaveUp;
    } catch (const QuitRequested&) {
        term.say("\nStopped at the options menu; no report written.\n");
        term.flush();
        return kExitOk;
    } catch (const OutputClosed&) {
        return kExitFailed;
    } catch (const WriteFailed& e) {
        writeMessage(errFd, std::string("\nquendal: ") + e.what() + "\n");
        return kExitFailed;
    } catch (const std::exception& e) {
        try {
            term.flush();
        } catch (const OutputClosed&) {
        }
        writeMessage(errFd, std::string("\nquendal: ") + e.what() + "\n");
        return kExitFailed;
    }
}

} // namespace quendal
