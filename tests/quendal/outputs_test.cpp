// What a run writes and what it never touches: the names beside the report
// (one table shared with the viewer's tests), a report named as an input,
// files beside the report that are not earlier outputs, and a write that fails.
#include "session.h"

#include "outputs.h"
#include "program.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace quendal_test;
namespace fs = std::filesystem;

namespace {

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string copySample(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    fs::copy_file(samplesDir() + "/test2.rwl", path);
    return path;
}

} // namespace

TEST(OutputNames, besideTheReportByTheSharedTable) {
    // report <tab> results <tab> compact master: the same rows the viewer's test reads.
    std::ifstream table(QUENDAL_NAMES_TABLE);
    ASSERT_TRUE(table) << QUENDAL_NAMES_TABLE;
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string report, results, master;
        std::getline(fields, report, '\t');
        std::getline(fields, results, '\t');
        std::getline(fields, master, '\t');
        EXPECT_EQ(quendal::resultsFileName(report), results) << report;
        EXPECT_EQ(quendal::masterFileName(report, quendal::MasterFileFormat::Compact), master)
            << report;
        EXPECT_NE(quendal::resultsFileName(report), report);
        ++rows;
    }
    EXPECT_GT(rows, 5);
}

TEST(RunOutputs, reportNamedAsAnInputIsRefusedAndTheInputKept) {
    const std::string dir = freshDir("report-is-input");
    const std::string dated = copySample(dir, "dated.rwl");
    const std::string before = bytesOf(dated);
    std::vector<std::string> names = {"dated.rwl", dir + "/./dated.rwl"};
#ifndef _WIN32
    fs::create_symlink(dated, dir + "/link.out");
    names.push_back("link.out");
#endif
    for (const std::string& name : names) {
        const std::string other = "r" + std::to_string(&name - names.data()) + ".out";
        const SessionResult r =
            runWithAnswers({"", "J", "T", "dated.rwl", "Y", "", name, other, ""}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.transcript;
        EXPECT_NE(r.transcript.find(name + " is the crossdated series file of this run: the "
                                           "report would replace it.  Name another file."),
                  std::string::npos)
            << r.transcript;
        EXPECT_EQ(bytesOf(dated), before) << name;
        EXPECT_NE(bytesOf(dir + "/" + other).find("PART 1:"), std::string::npos);
    }
    // Named every time: the run gives up with the code of a refusal.
    const SessionResult r = runWithAnswers({"", "J", "T", "dated.rwl", "Y", "", "dated.rwl",
                                            "dated.rwl", "dated.rwl", "dated.rwl", "dated.rwl"},
                                           dir);
    EXPECT_EQ(r.exitCode, quendal::kExitGaveUp) << r.transcript;
    EXPECT_EQ(bytesOf(dated), before);
}

TEST(RunOutputs, filesBesideTheReportReplaceOnlyEarlierOutputsOfTheirKind) {
    const std::string dir = freshDir("beside");
    // The last run's saved master read as this run's series, same job: kept.
    WindowSettings first;
    first.dated = samplesDir() + "/test2.rwl";
    first.outfile = dir + "/KIRVOqnd.out";
    first.save = 'C';
    ASSERT_EQ(runWithWindow(first, dir).exitCode, 0);
    const std::string savedMaster = dir + "/KIRVOqnd_master.cmp";
    const std::string savedResults = dir + "/KIRVOqnd.json";
    const std::string masterBefore = bytesOf(savedMaster);
    ASSERT_NE(masterBefore.find("=N"), std::string::npos);

    // An earlier run's outputs are replaced: a second run over the first.
    { std::ofstream(savedResults, std::ios::app) << " "; }
    ASSERT_EQ(runWithWindow(first, dir).exitCode, 0);
    EXPECT_EQ(bytesOf(savedResults).back(), '\n') << "the earlier results were replaced";

    // A data file where the results would go, and the saved master as the input.
    const std::string data = copySample(dir, "site.rwl");
    fs::copy_file(data, dir + "/site.json");
    const std::string dataBefore = bytesOf(data);
    const SessionResult again = runWithAnswers(
        {"", "KIRVO", "T", "KIRVOqnd_master.cmp", "Y", "", "KIRVOqnd.out", "Y", "7", "C", ""}, dir);
    ASSERT_EQ(again.exitCode, 0) << again.transcript;
    EXPECT_EQ(bytesOf(savedMaster), masterBefore) << "the input was replaced";
    EXPECT_NE(again.transcript.find("Not written: " + std::string("KIRVOqnd_master.cmp") +
                                    " is a series file this run reads: kept, and the master "
                                    "dating series not saved."),
              std::string::npos)
        << again.transcript;
    EXPECT_NE(bytesOf(dir + "/KIRVOqnd.out")
                  .find("Files beside this report that this run did not write:\n    "
                        "KIRVOqnd_master.cmp is a series file this run reads"),
              std::string::npos);

    const SessionResult site =
        runWithAnswers({"", "S", "T", "site.rwl", "Y", "", "site.out", ""}, dir);
    ASSERT_EQ(site.exitCode, 0) << site.transcript;
    EXPECT_EQ(bytesOf(dir + "/site.json"), dataBefore);
    EXPECT_NE(site.transcript.find("Not written: site.json is not a results file of an earlier "
                                   "run: kept, and the results file not written."),
              std::string::npos)
        << site.transcript;
    EXPECT_NE(bytesOf(dir + "/site.out").find("site.json is not a results file"),
              std::string::npos);
    EXPECT_EQ(bytesOf(data), dataBefore);
}

#ifndef _WIN32
TEST(RunOutputs, failedWriteLeavesNoPartialFileAndEndsAsAFailure) {
    // As on a full disk: the results file fails half way. In process, so the
    // write's fault hook reaches it.
    const std::string dir = freshDir("full-disk");
    const std::string report = dir + "/r.out", results = dir + "/r.json";
    { std::ofstream(results) << "{\"program\": \"quendal\", \"layout\": 1}\n"; } // an older run's
    quendal::setWriteFaultForTests([&](const std::string& path, quendal::WriteStep step) {
        return path == results && step == quendal::WriteStep::Data ? ENOSPC : 0;
    });
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const std::string answers = "\nJ\nT\n" + samplesDir() + "/test2.rwl\nY\n\n" + report + "\n\n";
    ASSERT_EQ(::write(in[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    ::close(in[1]);
    std::string transcript;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            transcript.append(buf, static_cast<size_t>(n));
    });
    const int code = quendal::runProgram(in[0], out[1], err[1]);
    ::close(out[1]);
    reader.join();
    quendal::setWriteFaultForTests({});
    char buf[4096];
    const ssize_t n = ::read(err[0], buf, sizeof buf);
    const std::string errors(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    for (int fd : {in[0], out[0], err[0], err[1]})
        ::close(fd);

    EXPECT_EQ(code, quendal::kExitFailed);
    EXPECT_NE(transcript.find("cannot write " + results +
                              ": No space left on device; nothing "
                              "was written."),
              std::string::npos)
        << transcript;
    EXPECT_EQ(transcript.find("Results written"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("QUENDAL finished"), std::string::npos) << transcript;
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(results)) << "an older run's results would pass for this one's";
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}
#endif
