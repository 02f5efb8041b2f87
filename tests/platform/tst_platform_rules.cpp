// The rules that differ between the systems, each checked against the system the
// test runs on.
#include "Display.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Each row names a case, gives a path for FolderPart and gives the folder part expected back. The
// name becomes both the test's suffix and its printed form.
struct TFolderCase {
    const char* name;
    const char* path;
    const char* folder;
};

// gtest calls PrintTo to show a parameter in listings and failures, so a failure names the row
// instead of dumping the struct's pointers.
void PrintTo(const TFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderPartTest : public ::testing::TestWithParam<TFolderCase> {};

// Across all rows, the folder part keeps its trailing separator, and a path without any separator,
// including the empty path, gives the empty string.
TEST_P(FolderPartTest, KeepsEverythingUpToTheLastSeparator) {
    EXPECT_EQ(FolderPart(GetParam().path), GetParam().folder);
}

#ifdef _WIN32
// On Windows, both slashes separate and the last one wins, so "C:\a/b\c.out" keeps "C:\a/b\". A
// drive colon with no slash also ends a folder, so "C:run.out" gives "C:".
INSTANTIATE_TEST_SUITE_P(
    Windows, FolderPartTest,
    ::testing::Values(TFolderCase{"BackslashFolderKept", "C:\\Users\\ann\\run.out",
                                  "C:\\Users\\ann\\"},
                      TFolderCase{"FolderAloneKeptWhole", "C:\\Users\\ann\\", "C:\\Users\\ann\\"},
                      TFolderCase{"DriveColonIsAFolder", "C:run.out", "C:"},
                      TFolderCase{"ForwardSlashToo", "C:/data/run.out", "C:/data/"},
                      TFolderCase{"LastOfMixedSeparators", "C:\\a/b\\c.out", "C:\\a/b\\"},
                      TFolderCase{"UncShare", "\\\\server\\share\\x", "\\\\server\\share\\"},
                      TFolderCase{"NoSeparatorNoFolder", "run.out", ""},
                      TFolderCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });
#else
// On POSIX only '/' separates, so backslashes and colons stay inside the file name, and "/x" keeps
// just the root "/".
INSTANTIATE_TEST_SUITE_P(
    Posix, FolderPartTest,
    ::testing::Values(TFolderCase{"SlashFolderKept", "/home/ann/run.out", "/home/ann/"},
                      TFolderCase{"FolderAloneKeptWhole", "/home/ann/", "/home/ann/"},
                      TFolderCase{"DotInFolderName", "/a/b.c/d/x", "/a/b.c/d/"},
                      // Backslashes and colons are ordinary characters in POSIX names.
                      TFolderCase{"BackslashIsAName", "/data/a\\b.out", "/data/"},
                      TFolderCase{"ColonIsAName", "/data/c:d", "/data/"},
                      TFolderCase{"RootOnly", "/x", "/"},
                      TFolderCase{"NoSeparatorNoFolder", "run.out", ""},
                      TFolderCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// Ties ExecutableDir to FolderPart: the bundled program is the platform's program name appended to
// the executable's folder, and cutting it back gives that same folder, trailing separator
// included.
TEST(BundledFilesTest, ProgramLiesBesideTheExecutable) {
#ifdef _WIN32
    EXPECT_EQ(BundledProgramPath(), ExecutableDir() + "quendal.exe");
#else
    EXPECT_EQ(BundledProgramPath(), ExecutableDir() + "quendal");
#endif
    EXPECT_EQ(FolderPart(BundledProgramPath()), ExecutableDir());
}

// The ASSERT stops the test before back() is read from an empty string.
TEST(BundledFilesTest, DataFolderEndsInASeparator) {
    const std::string data = BundledDataDir();
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(data.back() == '/' || data.back() == '\\') << data;
}

using TEnv = std::map<std::string, std::string>;

// Runs MissingDisplayReason against a fake environment. The first lambda looks each name up in the
// map and gives nullopt when it is absent. The second gives socketExists for every socket path
// asked about, so no real display is consulted.
std::optional<std::string> Reason(const TEnv& env, bool socketExists) {
    return MissingDisplayReason(
        [&env](const char* name) -> std::optional<std::string> {
            const auto found = env.find(name);
            if (found == env.end())
                return std::nullopt;
            return found->second;
        },
        [socketExists](const std::string&) { return socketExists; });
}

#ifdef _WIN32
// Besides the faked environments, the argument-free overload, which reads the real process
// environment, must also find a display.
TEST(DisplayTest, InteractiveSessionHasADisplay) {
    // Neither X11 nor Wayland variables mean anything here.
    EXPECT_EQ(Reason({}, false), std::nullopt);
    EXPECT_EQ(Reason({{"QT_QPA_PLATFORM", "offscreen"}}, false), std::nullopt);
    EXPECT_EQ(MissingDisplayReason(), std::nullopt);
}
#else
struct TDisplayCase {
    const char* name;
    TEnv env;
    bool socketExists;
    bool missing;
};

void PrintTo(const TDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayTest : public ::testing::TestWithParam<TDisplayCase> {};

// `missing` says whether a reason is expected. On failure, the message shows the reason given, or
// "display found" when there was none.
TEST_P(DisplayTest, SaysWhenNoWindowCanBeShown) {
    const auto reason = Reason(GetParam().env, GetParam().socketExists);
    EXPECT_EQ(reason.has_value(), GetParam().missing) << reason.value_or("display found");
}

// A local DISPLAY such as ":0" or ":7.0" counts only when its socket exists, while "host:0" is
// accepted unchecked. A WAYLAND_DISPLAY is accepted without a socket check. QT_QPA_PLATFORM set to
// xcb or wayland makes the other system's variable irrelevant, and offscreen needs nothing.
INSTANTIATE_TEST_SUITE_P(
    Posix, DisplayTest,
    ::testing::Values(
        TDisplayCase{"NothingSet", {}, false, true},
        TDisplayCase{"XDisplayWithServer", {{"DISPLAY", ":0"}}, true, false},
        TDisplayCase{"XDisplayWithoutServer", {{"DISPLAY", ":7.0"}}, false, true},
        TDisplayCase{"RemoteXDisplayUnchecked", {{"DISPLAY", "host:0"}}, false, false},
        TDisplayCase{"WaylandSession", {{"WAYLAND_DISPLAY", "wayland-0"}}, false, false},
        TDisplayCase{"OffscreenNeedsNothing", {{"QT_QPA_PLATFORM", "offscreen"}}, false, false},
        TDisplayCase{"XcbForcedWithoutDisplay",
                     {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}},
                     false,
                     true},
        TDisplayCase{"WaylandForcedWithoutOne",
                     {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}},
                     true,
                     true}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
