#include "Errors.h"
#include "Paths.h"
#include "Pipe.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// One row: a name for listings, a command line, and the words SplitCommandLine must return.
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

// Across the rows: blanks and tabs separate words; both kinds of quote group and are dropped; a
// backslash escapes a quote only inside double quotes, so "\x" stays as written; empty quotes
// still make an empty word; no $, glob, tilde or backtick expansion happens; an unclosed quote
// runs to the end.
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

#ifdef _WIN32
// The platform's own numbers for a missing file and for a bad argument, so the same checks below
// run against whichever error numbering the system uses.
constexpr std::uint32_t FileNotFound = ERROR_FILE_NOT_FOUND;
constexpr std::uint32_t InvalidParameter = ERROR_INVALID_PARAMETER;
const char* const ExeSuffix = ".exe";
const char Separator = '\\';
#else
constexpr std::uint32_t FileNotFound = ENOENT;
constexpr std::uint32_t InvalidParameter = EINVAL;
const char* const ExeSuffix = "";
const char Separator = '/';
#endif

// Only POSIX pins the exact text. Everywhere, two different codes must give different texts, and
// the text must end in a visible character, not a full stop, a blank or a line break (bytes up to
// 32 are blanks and control characters).
TEST(SystemErrorText, IsTheSystemsTextWithoutTrailingStop) {
#ifndef _WIN32
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
#endif
    EXPECT_NE(SystemErrorText(FileNotFound), SystemErrorText(InvalidParameter));
    const std::string text = SystemErrorText(InvalidParameter);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    EXPECT_GT(static_cast<unsigned char>(text.back()), 32);
}

// ExecutableDir must name the folder that holds this test program itself, and both folders end in
// the platform's separator.
TEST(Paths, FoldersEndInASlash) {
    const std::string exe = ExecutableDir();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), Separator);
    EXPECT_TRUE(std::filesystem::exists(exe + "tst_process" + ExeSuffix));
    const std::string home = HomeDir();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(home.back(), Separator);
}

// The order matters. While the reader is still open, a signalled event ends the wait as Signalled.
// After Reset, the reader is closed from another thread, and only that can end the second wait, as
// Broken. A later write then reports Broken.
TEST(Pipe, WaitEndsOnTheEventOrOnceTheReaderHasGone) {
    THandle readEnd, writeEnd;
    ASSERT_EQ(CreatePipe(readEnd, writeEnd), 0u);
    TWakeEvent event;
    event.Signal();
    EXPECT_EQ(WaitForEventOrBrokenPipe(writeEnd, event), TWaitStatus::Signalled);
    event.Reset();
    std::thread closer([&] { readEnd.Close(); });
    EXPECT_EQ(WaitForEventOrBrokenPipe(writeEnd, event), TWaitStatus::Broken);
    closer.join();
    const char byte = 'x';
    EXPECT_EQ(WritePipe(writeEnd, &byte, 1).status, TIoStatus::Broken);
}

// Runs `command` without pipes and returns the child.
std::unique_ptr<TChildProcess> Spawn(const std::string& command, const std::string& app = "") {
    // An empty application and empty third argument, with default startup info. A start result of
    // 0 means success, and a started child must have a nonzero process id.
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    EXPECT_EQ(TChildProcess::Start(app, command, "", TStartupInfo{}, child, info), 0u);
    EXPECT_GT(info.dwProcessId, 0u);
    return child;
}

// ExitCode gives 0 on success and writes the code through its out-parameter. If the wait times
// out, the code read is whatever the still-running child reports.
std::uint32_t WaitExitCode(TChildProcess& child) {
    EXPECT_TRUE(child.WaitForExit(20000));
    std::uint32_t code = 0;
    EXPECT_EQ(child.ExitCode(code), 0u);
    return code;
}

// The helper's path in double quotes followed by a blank, so a path with blanks stays one word and
// a mode can be appended.
const std::string FakeChild = std::string("\"") + FAKE_CHILD + "\" ";

// Starts the child with its standard output on a pipe and returns all it writes;
// `error` gets the start's result. The child must end with code 0.
std::string RunForOutput(const std::string& app, const std::string& command, std::uint32_t& error) {
    // The parent's copy of the write end is closed right after the start. The child's exit then
    // leaves the pipe without any writer, and the read loop ends instead of blocking forever.
    THandle readEnd, writeEnd;
    EXPECT_EQ(CreatePipe(readEnd, writeEnd), 0u);
    TStartupInfo startup;
    startup.dwFlags = StartUseStdHandles;
    startup.hStdOutput = writeEnd.Get();
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    error = TChildProcess::Start(app, command, "", startup, child, info);
    writeEnd.Close();
    // After a failed start there is no child to wait for, so the function returns before reading
    // or waiting.
    if (error)
        return {};
    std::string out;
    char buffer[256];
    for (;;) {
        const TIoResult r = ReadPipe(readEnd, buffer, sizeof buffer);
        if (r.status != TIoStatus::Ok)
            break;
        out.append(buffer, r.count);
    }
    EXPECT_EQ(WaitExitCode(*child), 0u);
    return out;
}

// A running child reports StillActiveExitCode. Kill(9) makes 9 its exit code. On POSIX, a second
// kill of the already-reaped child returns ESRCH.
TEST(ChildProcess, ReportsItsExitCodeAndStillActiveBefore) {
    auto child = Spawn(FakeChild + "exit 3");
    EXPECT_EQ(WaitExitCode(*child), 3u);

    auto sleeper = Spawn(FakeChild + "silent 60000");
    std::uint32_t code = 0;
    EXPECT_EQ(sleeper->ExitCode(code), 0u);
    EXPECT_EQ(code, StillActiveExitCode);
    EXPECT_EQ(sleeper->Kill(9), 0u);
    EXPECT_EQ(WaitExitCode(*sleeper), 9u);
#ifdef _WIN32
    // The system refuses to end a process that has ended; wine lets it pass.
    const std::uint32_t again = sleeper->Kill(1);
    EXPECT_TRUE(again == ERROR_ACCESS_DENIED || again == 0) << again;
    EXPECT_EQ(WaitExitCode(*sleeper), 9u);
#else
    EXPECT_EQ(sleeper->Kill(1), ESRCH); // reaped: never a stranger's pid
#endif
}

#ifndef _WIN32
// A signal sent from outside is reported the way a shell reports it, 128 plus the signal number.
// For SIGTERM (15) that gives 143.
TEST(ChildProcess, AForeignSignalGivesOneHundredTwentyEightPlusItsNumber) {
    std::unique_ptr<TChildProcess> child;
    TProcessInformation info;
    ASSERT_EQ(TChildProcess::Start("", FakeChild + "silent 60000", "", TStartupInfo{}, child, info),
              0u);
    ::kill(static_cast<pid_t>(info.dwProcessId), SIGTERM);
    EXPECT_EQ(WaitExitCode(*child), 128u + SIGTERM);
}
#endif

// The copy's path has blanks in both folder and file name and is passed unquoted as the whole
// command. The exit code 64 proves the helper itself started and got no mode.
TEST(ChildProcess, ACommandNamingAFileWithSpacesRunsAsItStands) {
    const auto dir = std::filesystem::temp_directory_path() / "qr process test dir";
    std::filesystem::create_directories(dir);
    const auto copy = dir / (std::string("fake child") + ExeSuffix);
    std::filesystem::copy_file(FAKE_CHILD, copy, std::filesystem::copy_options::overwrite_existing);
    // No arguments: the fake child's answer to an unknown mode is 64.
    auto child = Spawn(copy.string());
    EXPECT_EQ(WaitExitCode(*child), 64u);
    std::filesystem::remove_all(dir);
}

// The helper prints each argument in brackets. Quotes group "a b", and "$HOME" arrives literally,
// unexpanded.
TEST(ChildProcess, ApplicationTakesCommandAsItsArguments) {
#ifdef _WIN32
    // The child's own start-up code splits its command line: no single quotes there.
    const std::string command = "fake args \"a b\" \"$HOME\"";
#else
    const std::string command = "fake args 'a b' \"$HOME\"";
#endif
    std::uint32_t error = 0;
    EXPECT_EQ(RunForOutput(FAKE_CHILD, command, error), "[a b][$HOME]\n");
    EXPECT_EQ(error, 0u);
}

#ifndef _WIN32
// A folder of stand-ins for wine that show what they were given, and a Windows
// program for them to run, in a folder whose name has a blank.
class WindowsProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = (std::filesystem::temp_directory_path() / "qr-wine-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        dir_ = folder;
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_directories(dir_ / "my programs");
        exe_ = (dir_ / "my programs" / "quendal.EXE").string();
        std::ofstream(exe_) << "MZ";
        if (const char* path = std::getenv("PATH"))
            path_ = path;
        if (const char* debug = std::getenv("WINEDEBUG"))
            debug_ = debug;
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);
        ::unsetenv("WINEDEBUG");
    }
    void TearDown() override {
        ::setenv("PATH", path_.c_str(), 1);
        if (debug_)
            ::setenv("WINEDEBUG", debug_->c_str(), 1);
        std::filesystem::remove_all(dir_);
    }

    // A wine that writes its own name, its arguments in [brackets] and WINEDEBUG.
    void InstallWine(const char* name) {
        // The script prints its own file name, taken from $0 without its folder, then each
        // argument in brackets, then a blank, WINEDEBUG and a line break. owner_all makes it
        // executable.
        const auto path = dir_ / "bin" / name;
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' \"${0##*/}\"\nprintf '[%s]' \"$@\"\n"
                               "printf ' %s\\n' \"$WINEDEBUG\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Starts `command` and returns its output; `error` gets the start's result.
    static std::string Run(const std::string& command, std::uint32_t& error) {
        return RunForOutput("", command, error);
    }

    std::filesystem::path dir_;
    std::string exe_;
    std::string path_;
    std::optional<std::string> debug_;
};

// With both installed, wine64 is chosen. The program path arrives as one argument even though its
// folder has a blank. "-all" shows that WINEDEBUG is set to -all when the user had not set it.
TEST_F(WindowsProgram, RunsThroughWineWithItsArguments) {
    InstallWine("wine64");
    InstallWine("wine");
    std::uint32_t error = 0;
    // A whole command that names the program, and a quoted program with arguments.
    EXPECT_EQ(Run(exe_, error), "wine64[" + exe_ + "] -all\n");
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(Run("\"" + exe_ + "\" a 'b c'", error), "wine64[" + exe_ + "][a][b c] -all\n");
    // The user's own choice of wine's messages stands.
    ::setenv("WINEDEBUG", "warn+all", 1);
    EXPECT_EQ(Run(exe_, error), "wine64[" + exe_ + "] warn+all\n");
}

// With only wine on PATH, that one runs the program, with the same arguments and WINEDEBUG.
TEST_F(WindowsProgram, PlainWineServesWhenThereIsNoWine64) {
    InstallWine("wine");
    std::uint32_t error = 0;
    EXPECT_EQ(Run(exe_, error), "wine[" + exe_ + "] -all\n");
}

TEST_F(WindowsProgram, WithoutWineTheStartFailsSayingSo) {
    std::uint32_t error = 0;
    Run(exe_, error);
    EXPECT_EQ(error, ErrorWineNeeded);
    EXPECT_NE(SystemErrorText(error).find("wine is needed"), std::string::npos);
    // A missing .exe is a missing file, wine or not.
    InstallWine("wine64");
    Run((dir_ / "none.exe").string(), error);
    EXPECT_EQ(error, static_cast<std::uint32_t>(ENOENT));
}
#endif

} // namespace
