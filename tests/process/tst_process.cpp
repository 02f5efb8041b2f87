#include "Errors.h"
#include "Paths.h"
#include "Pipe.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {
struct TSplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> words;
};
// Test names in listings show the row name, not the bytes.
void PrintTo(const TSplitCase& row, std::ostream* os) {
    *os << row.name;
}

class SplitCommand : public testing::TestWithParam<TSplitCase> {};

TEST_P(SplitCommand, RespectsQuotesAndExpandsNothing) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommand,
    testing::Values(TSplitCase{"blank_is_no_words", "  \t ", {}},
                    TSplitCase{"blanks_separate", " a  b\tc ", {"a", "b", "c"}},
                    TSplitCase{"double_quotes_group", "\"/my dir/prog\" x", {"/my dir/prog", "x"}},
                    TSplitCase{"single_quotes_group", "'a b'c", {"a bc"}},
                    TSplitCase{
                        "escaped_quote_in_double", R"("say \"hi\"" \x)", {R"(say "hi")", R"(\x)"}},
                    TSplitCase{"empty_quotes_are_a_word", "a \"\" b", {"a", "", "b"}},
                    TSplitCase{"no_expansion", "$HOME *.txt ~ `x`", {"$HOME", "*.txt", "~", "`x`"}},
                    TSplitCase{"unclosed_quote_runs_to_end", "a \"b c", {"a", "b c"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemErrorText, IsTheSystemsTextWithoutTrailingStop) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    const std::string text = SystemErrorText(EINVAL);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(text.back()), 32);
}

TEST(Paths, FoldersEndInASlash) {
    const std::string exe = ExecutableDir();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(exe + "tst_process"));
    const std::string home = HomeDir();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.back(), '/');
}

// Runs `command` without pipes and returns the child.
std::unique_ptr<TChildProcess> Spawn(const std::string& command, const std::string& app = "") {
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    EXPECT_EQ(TChildProcess::Start(app, command, "", TStartupInfo{}, child, info), 0u);
    EXPECT_GT(info.dwProcessId, 0u);
    return child;
}

std::uint32_t WaitExitCode(TChildProcess& child) {
    EXPECT_TRUE(child.WaitForExit(20000));
    std::uint32_t code = 0;
    EXPECT_EQ(child.ExitCode(code), 0u);
    return code;
}

const std::string FakeChild = std::string("\"") + FAKE_CHILD + "\" ";

TEST(ChildProcess, ReportsItsExitCodeAndStillActiveBefore) {
    auto child = Spawn(FakeChild + "exit 3");
    EXPECT_EQ(WaitExitCode(*child), 3u);

    auto sleeper = Spawn(FakeChild + "silent 60000");
    std::uint32_t code = 0;
    EXPECT_EQ(sleeper->ExitCode(code), 0u);
    EXPECT_EQ(code, StillActiveExitCode);
    EXPECT_EQ(sleeper->Kill(9), 0u);
    EXPECT_EQ(WaitExitCode(*sleeper), 9u);
    EXPECT_EQ(sleeper->Kill(1), ESRCH); // reaped: never a stranger's pid
}

TEST(ChildProcess, AForeignSignalGivesOneHundredTwentyEightPlusItsNumber) {
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    ASSERT_EQ(TChildProcess::Start("", FakeChild + "silent 60000", "", TStartupInfo{}, child, info),
              0u);
    ::kill(static_cast<pid_t>(info.dwProcessId), SIGTERM);
    EXPECT_EQ(WaitExitCode(*child), 128u + SIGTERM);
}

TEST(ChildProcess, ACommandNamingAFileWithSpacesRunsAsItStands) {
    const auto dir = std::filesystem::temp_directory_path() / "qr process test dir";
    std::filesystem::create_directories(dir);
    const auto copy = dir / "fake child";
    std::filesystem::copy_file(FAKE_CHILD, copy, std::filesystem::copy_options::overwrite_existing);
    // No arguments: the fake child's answer to an unknown mode is 64.
    auto child = Spawn(copy.string());
    EXPECT_EQ(WaitExitCode(*child), 64u);
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, ApplicationTakesCommandAsItsArguments) {
    THandle readEnd, writeEnd;
    ASSERT_EQ(CreatePipe(readEnd, writeEnd), 0u);
    TStartupInfo startup;
    startup.dwFlags = StartUseStdHandles;
    startup.hStdOutput = writeEnd.Get();
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    ASSERT_EQ(
        TChildProcess::Start(FAKE_CHILD, "fake args 'a b' \"$HOME\"", "", startup, child, info),
        0u);
    writeEnd.Close();
    std::string out;
    char buffer[256];
    for (;;) {
        const TIoResult r = ReadPipe(readEnd, buffer, sizeof buffer);
        if (r.status != TIoStatus::Ok)
            break;
        out.append(buffer, r.count);
    }
    EXPECT_EQ(out, "[a b][$HOME]\n");
    EXPECT_EQ(WaitExitCode(*child), 0u);
}

} // namespace
