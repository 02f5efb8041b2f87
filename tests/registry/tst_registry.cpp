// TRegistry over its file: typed values, the file's place, what is kept, and what a failed or
// concurrent write leaves behind.
#include "ExtRegistry.h"
#include "RegFile.h"
#include "Registry.h"
#include "Registry_posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyPath = "\\SOFTWARE\\KIRVO\\Ombrix";
constexpr const char* kHeader = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Each test gets a config folder of its own, so nothing touches the user's settings.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        file_ = folder_ / "KIRVO" / "Ombrix.reg";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The open key of the settings, created when missing.
    static void Open(TRegistry& registry) { ASSERT_TRUE(registry.OpenKey(kKeyPath, true)); }

    fs::path folder_;
    fs::path file_;
};

TEST_F(Registry, FirstOpenCreatesTheFolderAndAnEmptyKey) {
    EXPECT_EQ(RegistryFilePath(), file_.string());
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKeyPath, false));
    EXPECT_FALSE(fs::exists(file_));
    Open(registry);
    EXPECT_EQ(registry.CurrentPath(), "SOFTWARE\\KIRVO\\Ombrix");
    EXPECT_EQ(ReadFile(file_), std::string(kHeader) + "\r\n");
    // The keys above it exist too, as after an import.
    TRegistry other;
    EXPECT_TRUE(other.OpenKey("\\software\\kirvo", false));
    EXPECT_TRUE(other.OpenKey("ombrix", false));
    EXPECT_EQ(other.CurrentPath(), "software\\kirvo\\ombrix");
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

TEST_F(Registry, TypedValuesComeBackAsWritten) {
    {
        TRegistry registry;
        Open(registry);
        registry.WriteString("Version", "101");
        registry.WriteString("QuendalPath", R"(c:\dir "x"\quendal.exe)");
        registry.WriteString("Jobname", "");
        registry.WriteInteger("CDFileType", -1);
        registry.WriteInteger("FontSize", 30);
        registry.WriteBool("ListUSHC", false);
        registry.WriteBool("OpenOutFile", true);
        registry.WriteFloat("CritcalLevel", 0.3281);
        registry.WriteFloat("SplineRig", -1e300);
    }
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadString("Version"), "101");
    EXPECT_EQ(registry.ReadString("QuendalPath"), R"(c:\dir "x"\quendal.exe)");
    EXPECT_TRUE(registry.ValueExists("Jobname"));
    EXPECT_EQ(registry.ReadString("Jobname"), "");
    EXPECT_EQ(registry.ReadInteger("CDFileType"), -1);
    EXPECT_EQ(registry.ReadInteger("fontsize"), 30);
    EXPECT_FALSE(registry.ReadBool("ListUSHC"));
    EXPECT_TRUE(registry.ReadBool("OpenOutFile"));
    EXPECT_EQ(registry.ReadFloat("CritcalLevel"), 0.3281);
    EXPECT_EQ(registry.ReadFloat("SplineRig"), -1e300);

    const std::string file = ReadFile(file_);
    EXPECT_TRUE(file.starts_with(kHeader)) << file;
    EXPECT_NE(file.find("\"QuendalPath\"=\"c:\\\\dir \\\"x\\\"\\\\quendal.exe\"\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("\"CDFileType\"=dword:ffffffff\r\n"), std::string::npos);
    EXPECT_NE(file.find("\"ListUSHC\"=dword:00000000\r\n"), std::string::npos);
    // 0.3281 as the little-endian bytes of the nearest double, 0x3FD4FF972474538F.
    EXPECT_NE(file.find("\"CritcalLevel\"=hex:8f,53,74,24,97,ff,d4,3f\r\n"), std::string::npos);
}

struct ReadCase {
    const char* name;
    const char* stored; // the value's line in the file
    enum Kind { Integer, Bool, Float, String } kind;
    const char* error;    // the message, with 'v' for the name; empty when the read succeeds
    const char* expected; // the value read, printed
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

class TypedRead : public Registry, public testing::WithParamInterface<ReadCase> {};

TEST_P(TypedRead, GivesTheValueOrTheMessage) {
    const ReadCase& c = GetParam();
    WriteFile(file_, std::string(kHeader) + c.stored + "\r\n");
    TRegistry registry;
    Open(registry);
    std::string read;
    try {
        std::ostringstream out;
        switch (c.kind) {
        case ReadCase::Integer:
            out << registry.ReadInteger("v");
            break;
        case ReadCase::Bool:
            out << registry.ReadBool("v");
            break;
        case ReadCase::Float:
            out << registry.ReadFloat("v");
            break;
        case ReadCase::String:
            out << registry.ReadString("v");
            break;
        }
        read = out.str();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
        return;
    }
    EXPECT_EQ(std::string(c.error), "") << "read gave " << read;
    EXPECT_EQ(read, c.expected);
}

constexpr const char* kInvalid = "Invalid data type for 'v'";
constexpr const char* kGetFailed = "Failed to get data for 'v'";

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedRead,
    testing::Values(
        ReadCase{"integer_signed", "\"v\"=dword:fffffff6", ReadCase::Integer, "", "-10"},
        ReadCase{"integer_missing", "", ReadCase::Integer, kGetFailed, ""},
        ReadCase{"integer_from_short_string", "\"v\"=\"ab\"", ReadCase::Integer, kInvalid, ""},
        ReadCase{"integer_from_long_string", "\"v\"=\"abcd\"", ReadCase::Integer, kGetFailed, ""},
        ReadCase{"integer_from_8_byte_dword", "\"v\"=hex(4):01,00,00,00,00,00,00,00",
                 ReadCase::Integer, kGetFailed, ""},
        ReadCase{"integer_from_4_byte_binary", "\"v\"=hex:01,00,00,00", ReadCase::Integer, kInvalid,
                 ""},
        ReadCase{"bool_any_nonzero_is_true", "\"v\"=dword:00000100", ReadCase::Bool, "", "1"},
        ReadCase{"bool_zero_is_false", "\"v\"=dword:0", ReadCase::Bool, "", "0"},
        ReadCase{"bool_from_string", "\"v\"=\"1\"", ReadCase::Bool, kInvalid, ""},
        ReadCase{"float_8_bytes", "\"v\"=hex:00,00,00,00,00,00,40,40", ReadCase::Float, "", "32"},
        ReadCase{"float_from_dword", "\"v\"=dword:00000020", ReadCase::Float, kInvalid, ""},
        ReadCase{"float_from_4_bytes", "\"v\"=hex:00,00,00,42", ReadCase::Float, kInvalid, ""},
        ReadCase{"float_from_9_bytes", "\"v\"=hex:00,00,00,00,00,00,40,40,00", ReadCase::Float,
                 kGetFailed, ""},
        ReadCase{"float_from_long_string", "\"v\"=\"32.000000\"", ReadCase::Float, kGetFailed, ""},
        ReadCase{"string_long", "\"v\"=\"a fairly long text, longer than any buffer\"",
                 ReadCase::String, "", "a fairly long text, longer than any buffer"},
        ReadCase{"string_expand_unexpanded", "\"v\"=hex(2):25,48,4f,4d,45,25,00,41,00",
                 ReadCase::String, "", "%HOME%"},
        ReadCase{"string_missing_reads_empty", "", ReadCase::String, "", ""},
        ReadCase{"string_from_dword", "\"v\"=dword:00000001", ReadCase::String, kInvalid, ""},
        ReadCase{"string_from_multi_string", "\"v\"=hex(7):61,00,00", ReadCase::String, kInvalid,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, ExtendedReadsFallBackOnlyWhenAbsent) {
    WriteFile(file_, std::string(kHeader) + "\"Save\"=dword:00000002\r\n\"SplineRig\"=dword:1\r\n");
    TExtRegistry registry;
    registry.OpenKey(kKeyPath, true);
    EXPECT_EQ(registry.ReadIntegerDef("Save", 3), 2);
    EXPECT_EQ(registry.ReadIntegerDef("FontSize", 7), 7);
    EXPECT_EQ(registry.ReadStringDef("Title", "Title"), "Title");
    EXPECT_TRUE(registry.ReadBoolDef("OpenOutFile", true));
    EXPECT_EQ(registry.ReadFloatDef("SegLen", 50), 50);
    EXPECT_THROW(
        {
            try {
                registry.ReadFloatDef("SplineRig", 32);
            } catch (const ERegistryException& e) {
                EXPECT_STREQ(e.what(), "Invalid data type for 'SplineRig'");
                throw;
            }
        },
        ERegistryException);
    // With no key open every value counts as absent.
    TExtRegistry closed;
    EXPECT_EQ(closed.ReadStringDef("Title", "Title"), "Title");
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

TEST_F(Registry, WritesNeedAnOpenKeyWithWriteAccessAndAStorableName) {
    TRegistry none;
    EXPECT_FALSE(none.ValueExists("Title"));
    EXPECT_THROW(none.WriteString("Title", "x"), ERegistryException);
    EXPECT_THROW(none.ReadInteger("Save"), ERegistryException);

    TRegistry writer;
    Open(writer);
    writer.WriteString("Title", "x");
    EXPECT_THROW(writer.WriteString("Bad\nName", "x"), ERegistryException);

    TRegistry reader;
    reader.SetAccess(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(kKeyPath, false));
    EXPECT_EQ(reader.ReadString("Title"), "x");
    try {
        reader.WriteString("Title", "y");
        FAIL() << "a read-only key took a write";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Title'");
    }
    EXPECT_EQ(writer.ReadString("Title"), "x");
}

TEST_F(Registry, StoreThatCannotBeWrittenOpensNothing) {
    // A file where the folder should be: the key can be neither found nor created.
    WriteFile(folder_ / "KIRVO", "not a folder");
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(kKeyPath, true));
    EXPECT_FALSE(registry.HasOpenKey());
    EXPECT_THROW(registry.WriteString("Version", "101"), ERegistryException);
}

TEST_F(Registry, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(kKeyPath, true));
            for (int i = 0; i < kValues; ++i) {
                registry.WriteInteger("T" + std::to_string(t) + "V" + std::to_string(i), i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    TRegistry registry;
    Open(registry);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kValues; ++i) {
            EXPECT_EQ(registry.ReadInteger("T" + std::to_string(t) + "V" + std::to_string(i)), i);
        }
    }
}

} // namespace
