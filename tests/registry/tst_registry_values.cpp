// TRegistry the same over either store: where OpenKey leads, what typed values come back and how
// they are stored, the messages of wrong reads, access, and writers at once.
#include "ExtRegistry.h"
#include "RegistryFixture.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Without create, nothing opens and no key is left open.
TEST_F(Registry, OpenLeadsFromTheRootOrBelowTheOpenKey) {
    TRegistry registry;
    EXPECT_FALSE(registry.OpenKey(Key(), false));
    EXPECT_FALSE(registry.HasOpenKey());
    Open(registry);
    // The path comes back without its leading backslash.
    EXPECT_EQ(registry.CurrentPath(), KeyPath());
    // The keys above it exist too. Names compare without regard to case; a path without a
    // leading '\' goes below the open key; an empty name in a path opens nothing.
    const std::string last = KeyPath().substr(KeyPath().rfind('\\') + 1);
    TRegistry other;
    EXPECT_TRUE(other.OpenKey("\\software\\kirvo", false));
    // A name without a leading backslash opens below the key opened just before.
    EXPECT_TRUE(other.OpenKey(last, false));
    // CurrentPath keeps the case given in the calls, not the case stored.
    EXPECT_EQ(other.CurrentPath(), "software\\kirvo\\" + last);
    // The doubled backslash makes an empty name, so the open fails.
    EXPECT_FALSE(other.OpenKey("\\SOFTWARE\\\\KIRVO", false));
    // The failed open leaves the previous key current.
    EXPECT_EQ(other.CurrentPath(), "software\\kirvo\\" + last);
}

// A second object reads back what the first wrote and destroyed. Strings are stored as String with
// a NUL, integers and bools as four little-endian Dword bytes, and floats as eight Binary bytes.
TEST_F(Registry, TypedValuesComeBackAsWrittenAndAreStoredWithTheirTypes) {
    {
        TRegistry registry;
        Open(registry);
        registry.WriteString("Version", "101");
        registry.WriteString("QuendalPath", R"(c:\dir "x"\quendal.exe)");
        // An empty string is still stored, and it exists.
        registry.WriteString("Jobname", "");
        registry.WriteInteger("CDFileType", -1);
        registry.WriteBool("ListUSHC", false);
        registry.WriteBool("OpenOutFile", true);
        registry.WriteFloat("CritcalLevel", 0.3281);
        // -1e300 checks that an extreme exponent survives the round trip exactly.
        registry.WriteFloat("SplineRig", -1e300);
    }
    TRegistry registry;
    Open(registry);
    EXPECT_EQ(registry.ReadString("Version"), "101");
    EXPECT_EQ(registry.ReadString("QuendalPath"), R"(c:\dir "x"\quendal.exe)");
    // Names compare without regard to case.
    EXPECT_TRUE(registry.ValueExists("jobname"));
    EXPECT_EQ(registry.ReadString("Jobname"), "");
    EXPECT_EQ(registry.ReadInteger("cdfiletype"), -1);
    EXPECT_FALSE(registry.ReadBool("ListUSHC"));
    EXPECT_TRUE(registry.ReadBool("OpenOutFile"));
    // Exact equality holds because the stored bytes are the double itself.
    EXPECT_EQ(registry.ReadFloat("CritcalLevel"), 0.3281);
    EXPECT_EQ(registry.ReadFloat("SplineRig"), -1e300);

    EXPECT_EQ(Stored("Version"), (RegValue{"Version", RegValueType::String, {'1', '0', '1', 0}}));
    // -1 is stored as four 0xff bytes.
    EXPECT_EQ(Stored("CDFileType"),
              (RegValue{"CDFileType", RegValueType::Dword, {0xff, 0xff, 0xff, 0xff}}));
    EXPECT_EQ(Stored("OpenOutFile"), (RegValue{"OpenOutFile", RegValueType::Dword, {1, 0, 0, 0}}));
    // 0.3281 as the little-endian bytes of the nearest double, 0x3FD4FF972474538F.
    EXPECT_EQ(Stored("CritcalLevel"), (RegValue{"CritcalLevel",
                                                RegValueType::Binary,
                                                {0x8f, 0x53, 0x74, 0x24, 0x97, 0xff, 0xd4, 0x3f}}));
}

// One row of the table: what is stored under "v" before the read, which typed read to make, and
// either the exact message or the printed result.
struct ReadCase {
    const char* name;
    bool stored; // false: the value is missing
    RegValueType type;
    Bytes data;
    // Selects which Read method the test calls.
    enum Kind { Integer, Bool, Float, String } kind;
    const char* error;    // the message, with 'v' for the name; empty when the read succeeds
    const char* expected; // the value read, printed
};

// gtest prints a parameter through this, so a failing row shows its name.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
    return out << c.name;
}

// Gives each row the fixture's store together with its parameter.
class TypedRead : public Registry, public testing::WithParamInterface<ReadCase> {};

TEST_P(TypedRead, GivesTheValueOrTheMessage) {
    const ReadCase& c = GetParam();
    // Rows with stored false skip Store, so "v" is missing.
    if (c.stored)
        Store("v", c.type, c.data);
    TRegistry registry;
    Open(registry);
    std::string read;
    try {
        // Every result is streamed, so one comparison covers all kinds. A bool prints as 1 or 0,
        // since no boolalpha is set.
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
    // Reaching here means nothing was thrown, so the row must expect success.
    EXPECT_EQ(std::string(c.error), "") << "read gave " << read;
    EXPECT_EQ(read, c.expected);
}

constexpr const char* kInvalid = "Invalid data type for 'v'";
constexpr const char* kGetFailed = "Failed to get data for 'v'";
constexpr RegValueType kDword = RegValueType::Dword;
constexpr RegValueType kBinary = RegValueType::Binary;
constexpr RegValueType kString = RegValueType::String;
// Type number 7, the one the Windows file names REG_MULTI_SZ.
constexpr RegValueType kMultiString = static_cast<RegValueType>(7);

// The text's bytes with its terminating NUL, as a stored string holds them.
Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text) + 1);
}

// The rows show two messages. Data larger than the read's size gives the get message: "abcd" with
// its NUL is 5 bytes against an integer's 4. A wrong type that fits gives the type message: "ab"
// is 3 bytes. A missing integer throws, but a missing string reads empty. An expand string stops
// at its first NUL, so the 'A' after it is not read.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedRead,
    testing::Values(
        ReadCase{
            "integer_signed", true, kDword, {0xf6, 0xff, 0xff, 0xff}, ReadCase::Integer, "", "-10"},
        ReadCase{"integer_missing", false, kDword, {}, ReadCase::Integer, kGetFailed, ""},
        ReadCase{"integer_from_short_string", true, kString, Text("ab"), ReadCase::Integer,
                 kInvalid, ""},
        ReadCase{"integer_from_long_string", true, kString, Text("abcd"), ReadCase::Integer,
                 kGetFailed, ""},
        ReadCase{"integer_from_8_byte_dword",
                 true,
                 kDword,
                 {1, 0, 0, 0, 0, 0, 0, 0},
                 ReadCase::Integer,
                 kGetFailed,
                 ""},
        ReadCase{"integer_from_4_byte_binary",
                 true,
                 kBinary,
                 {1, 0, 0, 0},
                 ReadCase::Integer,
                 kInvalid,
                 ""},
        ReadCase{"bool_any_nonzero_is_true", true, kDword, {0, 1, 0, 0}, ReadCase::Bool, "", "1"},
        ReadCase{"bool_zero_is_false", true, kDword, {0, 0, 0, 0}, ReadCase::Bool, "", "0"},
        ReadCase{"bool_from_string", true, kString, Text("1"), ReadCase::Bool, kInvalid, ""},
        ReadCase{"float_8_bytes",
                 true,
                 kBinary,
                 {0, 0, 0, 0, 0, 0, 0x40, 0x40},
                 ReadCase::Float,
                 "",
                 "32"},
        ReadCase{"float_from_dword", true, kDword, {0x20, 0, 0, 0}, ReadCase::Float, kInvalid, ""},
        ReadCase{
            "float_from_4_bytes", true, kBinary, {0, 0, 0, 0x42}, ReadCase::Float, kInvalid, ""},
        ReadCase{"float_from_9_bytes",
                 true,
                 kBinary,
                 {0, 0, 0, 0, 0, 0, 0x40, 0x40, 0},
                 ReadCase::Float,
                 kGetFailed,
                 ""},
        ReadCase{"float_from_long_string", true, kString, Text("32.000000"), ReadCase::Float,
                 kGetFailed, ""},
        ReadCase{"string_long", true, kString, Text("a fairly long text, longer than any buffer"),
                 ReadCase::String, "", "a fairly long text, longer than any buffer"},
        ReadCase{"string_expand_unexpanded",
                 true,
                 RegValueType::ExpandString,
                 {'%', 'H', 'O', 'M', 'E', '%', 0, 'A', 0},
                 ReadCase::String,
                 "",
                 "%HOME%"},
        ReadCase{"string_missing_reads_empty", false, kString, {}, ReadCase::String, "", ""},
        ReadCase{"string_from_dword", true, kDword, {1, 0, 0, 0}, ReadCase::String, kInvalid, ""},
        ReadCase{"string_from_multi_string",
                 true,
                 kMultiString,
                 {'a', 0, 0},
                 ReadCase::String,
                 kInvalid,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The value holds a NUL followed by more text, and the read stops at that first NUL. 100,000
// characters go beyond any fixed buffer.
TEST_F(Registry, StringOfAnyLengthIsReadWholeUpToItsFirstNul) {
    const std::string text(100000, 'x');
    TRegistry registry;
    Open(registry);
    registry.WriteString("Title", text + std::string(1, '\0') + "behind the end");
    EXPECT_EQ(registry.ReadString("Title"), text);
}

// A Def read returns its default only when the value is absent. A value present with the wrong
// type still throws.
TEST_F(Registry, ExtendedReadsFallBackOnlyWhenAbsent) {
    Store("Save", RegValueType::Dword, {2, 0, 0, 0});
    Store("SplineRig", RegValueType::Dword, {1, 0, 0, 0});
    TExtRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key(), true));
    EXPECT_EQ(registry.ReadIntegerDef("Save", 3), 2);
    EXPECT_EQ(registry.ReadIntegerDef("FontSize", 7), 7);
    // Title is absent, so the given default comes back.
    EXPECT_EQ(registry.ReadStringDef("Title", "Title"), "Title");
    EXPECT_TRUE(registry.ReadBoolDef("OpenOutFile", true));
    EXPECT_EQ(registry.ReadFloatDef("SegLen", 50), 50);
    try {
        // SplineRig exists as a Dword, so there is no fallback and the type error is thrown.
        registry.ReadFloatDef("SplineRig", 32);
        FAIL() << "a DWORD was read as a float";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'SplineRig'");
    }
    // With no key open every value counts as absent.
    TExtRegistry closed;
    // A never-opened object reads every value as absent.
    EXPECT_EQ(closed.ReadStringDef("Title", "Title"), "Title");
}

// Reading and writing need an open key, and writing needs write access. A failed write leaves the
// stored value as it was.
TEST_F(Registry, WritesNeedAnOpenKeyWithWriteAccess) {
    TRegistry none;
    EXPECT_FALSE(none.ValueExists("Title"));
    EXPECT_THROW(none.WriteString("Title", "x"), ERegistryException);
    // A missing value throws on an integer read, as with no key.
    EXPECT_THROW(none.ReadInteger("Save"), ERegistryException);

    TRegistry writer;
    Open(writer);
    writer.WriteString("Title", "x");

    TRegistry reader;
    // The access is set before OpenKey and applies to the key it opens.
    reader.SetAccess(KEY_READ);
    ASSERT_TRUE(reader.OpenKey(Key(), false));
    EXPECT_EQ(reader.ReadString("Title"), "x");
    try {
        reader.WriteString("Title", "y");
        FAIL() << "a read-only key took a write";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Title'");
    }
    // The refused write changed nothing another object can see.
    EXPECT_EQ(writer.ReadString("Title"), "x");
}

// Four objects on four threads write ten names each into the same key at once. A fresh object must
// then find all 40, so no save may drop values saved by another thread.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            TRegistry registry;
            // ASSERT inside the lambda returns from the lambda only, not from the test.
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
