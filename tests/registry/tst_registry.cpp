// TRegistry over its file: where the file lives, what it looks like, what is kept, and what a
// failed write leaves behind. The typed values, the same over either store, are tested in
// tst_registry_values.cpp.
#include "RegistryFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyPath = "\\SOFTWARE\\KIRVO\\Ombrix";
constexpr const char* kHeader = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n";

TEST_F(Registry, FirstOpenCreatesTheFolderAndTheFile) {
    EXPECT_EQ(RegistryFilePath(), file_.string());
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKeyPath, false));
    EXPECT_FALSE(fs::exists(file_));
    Open(registry);
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\r\n");
}

TEST_F(Registry, FileLivesUnderHomeWhenTheVariableIsUnsetOrRelative) {
    const std::string home = folder_.string();
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryFilePath(), home + "/.config/KIRVO/Ombrix.reg");
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(RegistryFilePath(), home + "/.config/KIRVO/Ombrix.reg");
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

TEST_F(Registry, ValuesAreLinesOfTheFile) {
    {
        TRegistry registry;
        Open(registry);
        registry.WriteString("QuendalPath", R"(c:\dir "x"\quendal.exe)");
        registry.WriteInteger("CDFileType", -1);
        registry.WriteBool("ListUSHC", false);
        registry.WriteFloat("CritcalLevel", 0.3281);
    }
    const std::string file = ReadFile(file_);
    EXPECT_TRUE(file.starts_with(kHeader)) << file;
    EXPECT_NE(file.find("\"QuendalPath\"=\"c:\\\\dir \\\"x\\\"\\\\quendal.exe\"\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("\"CDFileType\"=dword:ffffffff\r\n"), std::string::npos);
    EXPECT_NE(file.find("\"ListUSHC\"=dword:00000000\r\n"), std::string::npos);
    // 0.3281 as the little-endian bytes of the nearest double, 0x3FD4FF972474538F.
    EXPECT_NE(file.find("\"CritcalLevel\"=hex:8f,53,74,24,97,ff,d4,3f\r\n"), std::string::npos);

    // Lines written by hand, in the short forms an editor may leave, read back.
    WriteFile(file_, std::string(kHeader) + "\"Save\"=dword:2\r\n\"P\"=hex(2):25,41,25,00\r\n");
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadInteger("save"), 2);
    EXPECT_EQ(registry.ReadString("P"), "%A%");
}

TEST_F(Registry, WritesKeepOtherKeysValuesAndComments) {
    const std::string other = "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                              "; kept\r\n"
                              "\"x\"=hex(7):61,00,00\r\n";
    WriteFile(file_,
              "REGEDIT4\n\n" + std::string("[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\n") +
                  "\"Title\"=\"old\"\n\"Unknown\"=hex(b):01,00,00,00,00,00,00,00\n\n" + other);
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", "new");
    registry.WriteInteger("Save", 2);
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\"Title\"=\"new\"\r\n" +
                                   "\"Unknown\"=hex(b):01,00,00,00,00,00,00,00\r\n" +
                                   "\"Save\"=dword:00000002\r\n\r\n" + other + "\r\n");
}

TEST_F(Registry, UnparsableFileIsKeptAsBakBeforeItIsReplaced) {
    const std::string broken = "REGEDIT4\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                               "\"Title\"=\"never closed\r\n";
    WriteFile(file_, broken);
    TRegistry registry;
    // Opening creates the key, a write: the broken file goes to .bak first, whole.
    Open(registry);
    EXPECT_FALSE(registry.ValueExists("Title"));
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\r\n");
    EXPECT_EQ(ReadFile(file_.string() + ".bak"), broken);
    registry.WriteString("Title", "fresh");
    EXPECT_EQ(registry.ReadString("Title"), "fresh");
    EXPECT_EQ(ReadFile(file_.string() + ".bak"), broken);
}

// Writes the first half of the first block it is given, then fails as a full disk does.
ssize_t FailHalfway(int fd, const void* data, std::size_t size) {
    static thread_local bool failed = false;
    if (failed) {
        failed = false;
        errno = ENOSPC;
        return -1;
    }
    failed = true;
    return ::write(fd, data, size / 2);
}

class FailingWrites {
public:
    FailingWrites() : previous_(SetRegistryWriteFunction(&FailHalfway)) {}
    ~FailingWrites() { SetRegistryWriteFunction(previous_); }

private:
    RegistryWriteFunction previous_;
};

TEST_F(Registry, SaveFailingPartWayKeepsEarlierValuesAndAWholeFile) {
    TRegistry registry;
    Open(registry);
    registry.WriteString("Version", "101");
    registry.WriteString("Title", "old title");
    registry.WriteInteger("Save", 3);
    registry.WriteString("Title", "new title");
    const std::string before = ReadFile(file_);
    {
        const FailingWrites failing;
        try {
            registry.WriteInteger("Save", 2);
            FAIL() << "the write did not fail";
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'Save'");
        }
    }
    EXPECT_EQ(ReadFile(file_), before);
    EXPECT_EQ(registry.ReadString("Title"), "new title");
    EXPECT_EQ(registry.ReadInteger("Save"), 3);
    // No half-written temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Ombrix.reg", "Ombrix.reg.lock"}));
}

TEST_F(Registry, NamesTheFileCannotHoldAreRefused) {
    TRegistry registry;
    Open(registry);
    try {
        registry.WriteString("Bad\nName", "x");
        FAIL() << "a name with a line break was written";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Bad\nName'");
    }
    EXPECT_FALSE(registry.OpenKey("Bad\rKey", true));
    EXPECT_EQ(registry.CurrentPath(), "SOFTWARE\\KIRVO\\Ombrix");
}

TEST_F(Registry, StoreThatCannotBeWrittenOpensNothing) {
    // A file where the folder should be: the key can be neither found nor created.
    WriteFile(folder_ / "KIRVO", "not a folder");
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKeyPath, true));
    EXPECT_FALSE(registry.HasOpenKey());
    EXPECT_THROW(registry.WriteString("Version", "101"), ERegistryException);
}

} // namespace
