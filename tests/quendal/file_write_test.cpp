// Every output is written whole or not at all: a write that fails at any step
// (as on a full disk) leaves the file that was there byte for byte and no
// temporary file, and says the system's reason.
#include "file_write.h"
#include "test_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace quendal_test;
namespace fs = std::filesystem;
using quendal::WriteStep;

namespace {

// Reads the whole file in binary mode, so the bytes compared are exactly those on disk with no
// newline translation.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Binary with truncation, so afterwards the file holds exactly text and no older tail.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The folder's file names.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    // Sorted so that two listings of one folder compare equal whatever order the directory
    // iterator yields.
    std::sort(out.begin(), out.end());
    return out;
}

// One injected failure: the step that fails and whether a file already stands at the path; name
// also becomes the folder suffix and the test's name.
struct FaultCase {
    const char* name;
    WriteStep step;
    bool replacing; // a file is there already
};

class FailedWrite : public ::testing::TestWithParam<FaultCase> {};

} // namespace

TEST_P(FailedWrite, leavesTheFileThereAsItWasAndNoTemporary) {
    const FaultCase c = GetParam();
    const std::string dir = freshDir(std::string("file_write_") + c.name);
    const std::string path = dir + "/out.txt";
    const std::string old = "the earlier file\n";
    if (c.replacing)
        put(path, old);
    // Taken after the earlier file is put, so a failed write must leave exactly this listing:
    // out.txt when replacing, an empty folder otherwise.
    const std::vector<std::string> before = namesIn(dir);
    // Only the chosen step on this exact path reports ENOSPC; every other call returns 0 and goes
    // on normally.
    quendal::setWriteFaultForTests([&](const std::string& p, WriteStep step) {
        return p == path && step == c.step ? ENOSPC : 0;
    });
    std::string what, reason;
    try {
        quendal::writeFileAtomically(path, std::string(100000, 'x'));
    } catch (const quendal::WriteError& e) {
        what = e.what();
        reason = e.reason();
    }
    // Cleared before the checks so no later test runs with the fault still in place.
    quendal::setWriteFaultForTests({});
    // If nothing was thrown, reason and what stay empty and these expectations fail.
    EXPECT_EQ(reason, std::strerror(ENOSPC));
    EXPECT_EQ(what,
              "cannot write " + path + ": " + std::strerror(ENOSPC) + "; nothing was written");
    EXPECT_EQ(namesIn(dir), before) << "a temporary file left, or a new file made";
    if (c.replacing) {
        // The expected text is the exception's what(): the path, the system's message for the
        // injected errno, and "nothing was written".
        EXPECT_EQ(bytesOf(path), old);
    }
}

// The new-file cases fail only at Data and Close; each name becomes the test's suffix through the
// lambda below.
INSTANTIATE_TEST_SUITE_P(EachStep, FailedWrite,
                         ::testing::Values(FaultCase{"dataOverAFile", WriteStep::Data, true},
                                           FaultCase{"syncOverAFile", WriteStep::Sync, true},
                                           FaultCase{"closeOverAFile", WriteStep::Close, true},
                                           FaultCase{"renameOverAFile", WriteStep::Rename, true},
                                           FaultCase{"dataNewFile", WriteStep::Data, false},
                                           FaultCase{"closeNewFile", WriteStep::Close, false}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return info.param.name;
                         });

TEST(PendingFile, replacesOnlyOnCommitAndLeavesNothingWhenDropped) {
    const std::string dir = freshDir("file_write_pending");
    const std::string path = dir + "/out.txt";
    put(path, "old\n");
    {
        // Until commit, the path still holds the old bytes; leaving scope without commit must
        // remove whatever was prepared.
        quendal::PendingFile dropped(path, "new\n");
        EXPECT_EQ(bytesOf(path), "old\n");
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.txt"});
    quendal::PendingFile kept(path, "new\n");
    kept.commit();
    EXPECT_EQ(bytesOf(path), "new\n");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"out.txt"});
    // A second commit on the same PendingFile is refused with a WriteError.
    EXPECT_THROW(kept.commit(), quendal::WriteError);
}

#ifndef _WIN32
// A real failure of the system, not the hook: a file size limit makes write()
// fail half way (EFBIG, as ENOSPC on a full disk). In a child, so the limit
// stays there.
TEST(SystemWriteError, aRealShortWriteSaysTheSystemsReason) {
    const std::string dir = freshDir("file_write_limit");
    const std::string path = dir + "/orig.rwl";
    put(path, "the original\n");
    int link[2];
    // The child's result comes back as text through the pipe, since expectations checked in a
    // forked child do not reach the parent's test report.
    ASSERT_EQ(::pipe(link), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(link[0]);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignored,
        // the write fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // 16384 bytes is below the 30000 written, so the limit is reached part way through the
        // data.
        const rlimit limit{16384, 16384};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string said = "no error";
        try {
            quendal::writeFileAtomically(path, std::string(30000, 'x'));
        } catch (const quendal::WriteError& e) {
            said = e.what();
        }
        (void)!::write(link[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(link[1]);
    std::string said;
    char buf[512];
    // Reads until end of file, which comes once the child exits, because the parent's own write
    // end is already closed.
    for (ssize_t n; (n = ::read(link[0], buf, sizeof buf)) > 0;)
        said.append(buf, size_t(n));
    ::close(link[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(said, "cannot write " + path + ": " + std::strerror(EFBIG) + "; nothing was written");
    EXPECT_EQ(bytesOf(path), "the original\n");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"orig.rwl"});
}

TEST(PendingFile, aFileReplacedKeepsItsPermissions) {
    const std::string dir = freshDir("file_write_mode");
    const std::string path = dir + "/private.txt";
    put(path, "old\n");
    ::chmod(path.c_str(), 0600);
    quendal::writeFileAtomically(path, "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masked with 0777 so that only the permission bits are compared, not the file-type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif
