// TRegistry over the system registry. Each test works in a key of its own below
// HKEY_CURRENT_USER\SOFTWARE\KIRVO and removes it afterwards, so the user's settings are never
// touched; under wine the whole registry lives in the build folder's prefix anyway.
#include "ExtRegistry.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After Registry.h: from here on HKEY_* and KEY_* are the system's macros.
#include <windows.h>

namespace {

// Each process works in a key of its own named after its process id. The key is deleted before and
// after each test.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs of the test binary that overlap from sharing a key.
        keyPath_ = "SOFTWARE\\KIRVO\\OmbrixTest" + std::to_string(GetCurrentProcessId());
        // Removes anything left under the same key by an earlier run. The result is ignored, since
        // the key is usually absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str()); }

    // The leading backslash makes OpenKey start from the root.
    std::string Key() const { return "\\" + keyPath_; }
    // A failed ASSERT here returns only from this helper; the calling test goes on.
    void Open(TRegistry& registry) const { ASSERT_TRUE(registry.OpenKey(Key(), true)); }

    // Stores a value with any type and bytes, as another program might have.
    void Store(const char* name, DWORD type, const std::vector<std::uint8_t>& data) const {
        HKEY key = nullptr;
        // Creates the key if it is missing, opened with KEY_SET_VALUE only.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The bytes are written raw, so a test can give a size that does not fit the type.
        const LONG result =
            RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        // The key is closed before the assert, so a failure does not leave the handle open.
        RegCloseKey(key);
        ASSERT_EQ(result, ERROR_SUCCESS);
    }

    // The type and bytes of a stored value.
    std::pair<DWORD, std::vector<std::uint8_t>> Stored(const char* name) const {
        // 64 bytes hold every value these tests inspect. size is the buffer size on the way in and
        // the returned length on the way out.
        std::vector<std::uint8_t> data(64);
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        // RRF_RT_ANY accepts any type. RRF_NOEXPAND returns REG_EXPAND_SZ data unexpanded.
        EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, keyPath_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                               &type, data.data(), &size),
                  ERROR_SUCCESS);
        // Trims the buffer to the bytes actually returned.
        data.resize(size);
        return {type, data};
    }

    // The key's path below HKEY_CURRENT_USER, without a leading backslash.
    std::string keyPath_;
};

// Opening with create also makes the keys above the test key.
TEST_F(Registry, OpenCreatesTheKeyAndTheKeysAboveIt) {
    TRegistry registry;
    // Without create, a missing key opens nothing.
    EXPECT_FALSE(registry.OpenKey(Key(), false));
    EXPECT_FALSE(registry.HasOpenKey());
    Open(registry);
    // CurrentPath carries no leading backslash.
    EXPECT_EQ(registry.CurrentPath(), keyPath_);
    // Names compare without regard to case; a path without '\' goes below the open key.
    TRegistry other;
    // The parent key exists too, found here in lower case.
    EXPECT_TRUE(other.OpenKey("\\software\\kirvo", false));
    const std::string last = keyPath_.substr(keyPath_.rfind('\\') + 1);
    // No leading backslash: the name is opened below the key just opened.
    EXPECT_TRUE(other.OpenKey(last, false));
    EXPECT_EQ(other.CurrentPath(), "software\\kirvo\\" + last);
    // An empty name between the backslashes makes the open fail.
    EXPECT_FALSE(other.OpenKey("\\SOFTWARE\\\\KIRVO", false));
    // A failed open leaves the previous key current.
    EXPECT_EQ(other.CurrentPath(), "software\\kirvo\\" + last);
}

// The same writes as over the file store come back from the system registry with REG_SZ, REG_DWORD
// and REG_BINARY types.
TEST_F(Registry, TypedValuesComeBackAsWrittenWithTheirRegistryTypes) {
    {
        TRegistry registry;
        Open(registry);
        registry.WriteString("Version", "101");
        registry.WriteString("QuendalPath", R"(c:\dir "x"\quendal.exe)");
        // An empty string is stored as a value that exists.
        registry.WriteString("Jobname", "");
        registry.WriteInteger("CDFileType", -1);
        registry.WriteBool("ListUSHC", false);
        registry.WriteBool("OpenOutFile", true);
        registry.WriteFloat("CritcalLevel", 0.3281);
        registry.WriteFloat("SplineRig", -1e300);
    }
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadString("Version"), "101");
    EXPECT_EQ(registry.ReadString("QuendalPath"), R"(c:\dir "x"\quendal.exe)");
    EXPECT_TRUE(registry.ValueExists("jobname"));
    EXPECT_EQ(registry.ReadString("Jobname"), "");
    // The lower-case name finds CDFileType, and the Dword reads back signed.
    EXPECT_EQ(registry.ReadInteger("cdfiletype"), -1);
    EXPECT_FALSE(registry.ReadBool("ListUSHC"));
    EXPECT_TRUE(registry.ReadBool("OpenOutFile"));
    EXPECT_EQ(registry.ReadFloat("CritcalLevel"), 0.3281);
    EXPECT_EQ(registry.ReadFloat("SplineRig"), -1e300);

    using Bytes = std::vector<std::uint8_t>;
    // A REG_SZ value holds its terminating NUL.
    EXPECT_EQ(Stored("Version"), std::make_pair(DWORD{REG_SZ}, Bytes{'1', '0', '1', 0}));
    EXPECT_EQ(Stored("CDFileType"),
              std::make_pair(DWORD{REG_DWORD}, Bytes{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(Stored("OpenOutFile"), std::make_pair(DWORD{REG_DWORD}, Bytes{1, 0, 0, 0}));
    // 0.3281 as the little-endian bytes of the nearest double, 0x3FD4FF972474538F.
    EXPECT_EQ(
        Stored("CritcalLevel"),
        std::make_pair(DWORD{REG_BINARY}, Bytes{0x8f, 0x53, 0x74, 0x24, 0x97, 0xff, 0xd4, 0x3f}));
}

// The same rows as over the file store, with the system's type numbers.
struct ReadCase {
    const char* name;
    bool stored; // false: the value is missing
    // Unused for missing rows, which pass 0.
    DWORD type;
    std::vector<std::uint8_t> data;
    enum Kind { Integer, Bool, Float, String } kind;
    const char* error;    // the message, with 'v' for the name; empty when the read succeeds
    const char* expected; // the value read, printed
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

class TypedRead : public Registry, public testing::WithParamInterface<ReadCase> {};

// Stores "v" as the row says, makes the typed read, and compares the message or the printed value.
TEST_P(TypedRead, GivesTheValueOrTheMessage) {
    const ReadCase& c = GetParam();
    // Missing rows store nothing, so the read finds no "v".
    if (c.stored)
        Store("v", c.type, c.data);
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
    // Nothing was thrown, so the row must expect success.
    EXPECT_EQ(std::string(c.error), "") << "read gave " << read;
    EXPECT_EQ(read, c.expected);
}

constexpr const char* kInvalid = "Invalid data type for 'v'";
constexpr const char* kGetFailed = "Failed to get data for 'v'";

// Bytes of the text with its NUL, as REG_SZ data holds it.
std::vector<std::uint8_t> Text(const char* text) {
    return std::vector<std::uint8_t>(text, text + std::strlen(text) + 1);
}

// The rows mirror the file store's rows: wrong type gives the type message, and too many bytes
// gives the get message. "abcd" plus its NUL is 5 bytes, more than an integer's 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedRead,
    testing::Values(
        ReadCase{"integer_signed",
                 true,
                 REG_DWORD,
                 {0xf6, 0xff, 0xff, 0xff},
                 ReadCase::Integer,
                 "",
                 "-10"},
        ReadCase{"integer_missing", false, 0, {}, ReadCase::Integer, kGetFailed, ""},
        ReadCase{"integer_from_short_string", true, REG_SZ, Text("ab"), ReadCase::Integer, kInvalid,
                 ""},
        ReadCase{"integer_from_long_string", true, REG_SZ, Text("abcd"), ReadCase::Integer,
                 kGetFailed, ""},
        ReadCase{"integer_from_8_byte_dword",
                 true,
                 REG_DWORD,
                 {1, 0, 0, 0, 0, 0, 0, 0},
                 ReadCase::Integer,
                 kGetFailed,
                 ""},
        ReadCase{"integer_from_4_byte_binary",
                 true,
                 REG_BINARY,
                 {1, 0, 0, 0},
                 ReadCase::Integer,
                 kInvalid,
                 ""},
        ReadCase{
            "bool_any_nonzero_is_true", true, REG_DWORD, {0, 1, 0, 0}, ReadCase::Bool, "", "1"},
        ReadCase{"bool_zero_is_false", true, REG_DWORD, {0, 0, 0, 0}, ReadCase::Bool, "", "0"},
        ReadCase{"bool_from_string", true, REG_SZ, Text("1"), ReadCase::Bool, kInvalid, ""},
        ReadCase{"float_8_bytes",
                 true,
                 REG_BINARY,
                 {0, 0, 0, 0, 0, 0, 0x40, 0x40},
                 ReadCase::Float,
                 "",
                 "32"},
        ReadCase{
            "float_from_dword", true, REG_DWORD, {0x20, 0, 0, 0}, ReadCase::Float, kInvalid, ""},
        ReadCase{
            "float_from_4_bytes", true, REG_BINARY, {0, 0, 0, 0x42}, ReadCase::Float, kInvalid, ""},
        ReadCase{"float_from_9_bytes",
                 true,
                 REG_BINARY,
                 {0, 0, 0, 0, 0, 0, 0x40, 0x40, 0},
                 ReadCase::Float,
                 kGetFailed,
                 ""},
        ReadCase{"float_from_long_string", true, REG_SZ, Text("32.000000"), ReadCase::Float,
                 kGetFailed, ""},
        ReadCase{"string_expand_unexpanded",
                 true,
                 REG_EXPAND_SZ,
                 {'%', 'H', 'O', 'M', 'E', '%', 0, 'A', 0},
                 ReadCase::String,
                 "",
                 "%HOME%"},
        ReadCase{"string_missing_reads_empty", false, 0, {}, ReadCase::String, "", ""},
        ReadCase{
            "string_from_dword", true, REG_DWORD, {1, 0, 0, 0}, ReadCase::String, kInvalid, ""},
        ReadCase{"string_from_multi_string",
                 true,
                 REG_MULTI_SZ,
                 {'a', 0, 0},
                 ReadCase::String,
                 kInvalid,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The NUL inside the value ends the read, and the text after it is ignored.
TEST_F(Registry, StringOfAnyLengthIsReadWhole) {
    const std::string text(100000, 'x');
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", text + std::string(1, '\0') + "behind the end");
    EXPECT_EQ(registry.ReadString("Title"), text);
}

// Def reads fall back only for absent values; a Dword read as a float still throws.
TEST_F(Registry, ExtendedReadsFallBackOnlyWhenAbsent) {
    Store("Save", REG_DWORD, {2, 0, 0, 0});
    Store("SplineRig", REG_DWORD, {1, 0, 0, 0});
    TExtRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key(), true));
    // Save is present, so its stored 2 comes back rather than the default 3.
    EXPECT_EQ(registry.ReadIntegerDef("Save", 3), 2);
    EXPECT_EQ(registry.ReadIntegerDef("FontSize", 7), 7);
    EXPECT_EQ(registry.ReadStringDef("Title", "Title"), "Title");
    EXPECT_TRUE(registry.ReadBoolDef("OpenOutFile", true));
    EXPECT_EQ(registry.ReadFloatDef("SegLen", 50), 50);
    try {
        registry.ReadFloatDef("SplineRig", 32);
        FAIL() << "a DWORD was read as a float";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'SplineRig'");
    }
    // With no key open every value counts as absent.
    TExtRegistry closed;
    // With no key open, the default comes back.
    EXPECT_EQ(closed.ReadStringDef("Title", "Title"), "Title");
}

// Without a key, or with a key opened read-only, a write throws, and the stored value is left as
// it was.
TEST_F(Registry, WritesNeedAnOpenKeyWithWriteAccess) {
    TRegistry none;
    EXPECT_FALSE(none.ValueExists("Title"));
    EXPECT_THROW(none.WriteString("Title", "x"), ERegistryException);
    EXPECT_THROW(none.ReadInteger("Save"), ERegistryException);

    TRegistry writer;
    Open(writer);
    writer.WriteString("Title", "x");

    TRegistry reader;
    // After windows.h, KEY_READ is the system's macro.
    reader.SetAccess(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(Key(), false));
    EXPECT_EQ(reader.ReadString("Title"), "x");
    try {
        reader.WriteString("Title", "y");
        FAIL() << "a read-only key took a write";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Title'");
    }
    EXPECT_EQ(writer.ReadString("Title"), "x");
}

// Four threads write ten names each into the same system key at once. A fresh object must find all
// 40.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            TRegistry registry;
            // A failed ASSERT here ends only this thread's lambda.
            ASSERT_TRUE(registry.OpenKey(Key(), true));
            for (int i = 0; i < kValues; ++i)
                registry.WriteInteger("T" + std::to_string(t) + "V" + std::to_string(i), i);
        });
    }
    // All threads are joined before the values are checked.
    for (auto& thread : threads)
        thread.join();
    TRegistry registry;
    Open(registry);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(registry.ReadInteger("T" + std::to_string(t) + "V" + std::to_string(i)), i);
}

} // namespace
