// The REGEDIT4 parser and writer on hand-written files.
#include "RegFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The key line every ParseValue case is placed under, also used by the write test.
constexpr const char* kKey = "HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix";

// Raw bytes with no NUL added; the multi-string case passes an explicit length of 5 so that its
// embedded NULs stay in.
std::vector<std::uint8_t> Bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// A string value's data: the text and its NUL.
std::vector<std::uint8_t> Text(std::string_view s) {
    auto data = Bytes(s);
    data.push_back(0);
    return data;
}

// A parse failure is reported with the parser's line and message but does not stop the test; the
// empty document returned makes the later comparisons fail instead.
RegDocument MustParse(std::string_view text) {
    RegParseError error;
    auto document = ParseRegFile(text, &error);
    EXPECT_TRUE(document) << "line " << error.line << ": " << error.message;
    return document.value_or(RegDocument{});
}

// expected.name is the name looked up, which may differ in case from the name written in body.
struct ValueCase {
    const char* name;
    std::string body; // the lines below the key line
    RegValue expected;
};

std::ostream& operator<<(std::ostream& out, const ValueCase& c) {
    return out << c.name;
}

class ParseValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ParseValue, ReadsTheTypedValue) {
    const ValueCase& c = GetParam();
    // Each body gets the header, a blank line and the key line above it, plus a final CR LF.
    const RegDocument document =
        MustParse("REGEDIT4\r\n\r\n[" + std::string(kKey) + "]\r\n" + c.body + "\r\n");
    const RegKey* key = document.FindKey(kKey);
    ASSERT_NE(key, nullptr);
    const RegValue* value = key->FindValue(c.expected.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, c.expected.type);
    EXPECT_EQ(value->data, c.expected.data);
}

// Dwords come out as four little-endian bytes, so "fffffffe" gives fe,ff,ff,ff and the short "FF"
// is padded to ff,0,0,0. "@" is the value with an empty name. Types with no name of their own keep
// their number, 7 or 0xb. The last two cases check that names compare without case and that the
// later of two same-named lines replaces the earlier. The lambda names each generated test after
// its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseValue,
    testing::Values(
        ValueCase{
            "string_plain", R"("Title"="Title")", {"Title", RegValueType::String, Text("Title")}},
        ValueCase{"string_escaped_backslash_and_quote",
                  R"("Path"="c:\\a \"b\"\\")",
                  {"Path", RegValueType::String, Text(R"(c:\a "b"\)")}},
        ValueCase{"string_empty", R"("Jobname"="")", {"Jobname", RegValueType::String, Text("")}},
        ValueCase{
            "string_with_equals_in_name", R"("a=b"="c")", {"a=b", RegValueType::String, Text("c")}},
        ValueCase{"default_value_at", R"(@="x")", {"", RegValueType::String, Text("x")}},
        ValueCase{
            "dword_lowercase", "\"n\"=dword:0000001f", {"n", RegValueType::Dword, {0x1f, 0, 0, 0}}},
        ValueCase{
            "dword_uppercase_short", "\"n\"=DWORD:FF", {"n", RegValueType::Dword, {0xff, 0, 0, 0}}},
        ValueCase{"dword_negative",
                  "\"n\"=dword:fffffffe",
                  {"n", RegValueType::Dword, {0xfe, 0xff, 0xff, 0xff}}},
        ValueCase{"binary_float",
                  "\"f\"=hex:00,00,00,00,00,00,40,40",
                  {"f", RegValueType::Binary, {0, 0, 0, 0, 0, 0, 0x40, 0x40}}},
        ValueCase{"binary_empty", "\"f\"=hex:", {"f", RegValueType::Binary, {}}},
        ValueCase{"binary_continued_lines",
                  "\"f\"=hex:01,02,\\\r\n  03,04,\\\r\n  05",
                  {"f", RegValueType::Binary, {1, 2, 3, 4, 5}}},
        ValueCase{"expand_string_kept_unexpanded",
                  "\"p\"=hex(2):25,48,4f,4d,45,25,00",
                  {"p", RegValueType::ExpandString, Text("%HOME%")}},
        ValueCase{"unknown_multi_string_kept",
                  "\"m\"=hex(7):61,00,62,00,00",
                  {"m", static_cast<RegValueType>(7), Bytes(std::string_view("a\0b\0\0", 5))}},
        ValueCase{"unknown_qword_kept",
                  "\"q\"=hex(b):01,00,00,00,00,00,00,00",
                  {"q", static_cast<RegValueType>(11), {1, 0, 0, 0, 0, 0, 0, 0}}},
        ValueCase{"name_compared_without_case",
                  R"("SAVE"=dword:00000002)",
                  {"Save", RegValueType::Dword, {2, 0, 0, 0}}},
        ValueCase{"later_line_of_same_name_wins",
                  "\"n\"=dword:1\r\n\"N\"=dword:2",
                  {"n", RegValueType::Dword, {2, 0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegFile, AcceptsLfAndCrLfAlikeAndAByteOrderMark) {
    // The CR LF text is built from the LF text by replacing each line feed, so all three forms
    // must give one document; the continued hex line joins into the bytes 1,2.
    const std::string lf = "REGEDIT4\n\n[A\\B]\n\"x\"=\"1\"\n\"y\"=hex:01,\\\n  02\n";
    std::string crlf;
    for (char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const RegDocument fromLf = MustParse(lf);
    EXPECT_EQ(MustParse(crlf), fromLf);
    EXPECT_EQ(MustParse("\xEF\xBB\xBF" + crlf), fromLf);
    // The key written as "A\B" is found as "a\b", so key lookup ignores case.
    ASSERT_NE(fromLf.FindKey("a\\b"), nullptr);
    EXPECT_EQ(fromLf.FindKey("a\\b")->FindValue("y")->data, (std::vector<std::uint8_t>{1, 2}));
}

TEST(RegFile, EmptyTextIsAnEmptyDocument) {
    EXPECT_EQ(MustParse(""), RegDocument{});
    // Blank lines alone need no header.
    EXPECT_EQ(MustParse("\r\n  \n"), RegDocument{});
}

struct BrokenCase {
    const char* name;
    std::string text;
    // The 1-based line the error must name.
    int line;
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) {
    return out << c.name;
}

class ParseBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(ParseBroken, IsRejectedWithItsLine) {
    RegParseError error;
    // The strict parser returns no document and fills error.line and error.message.
    EXPECT_FALSE(ParseRegFile(GetParam().text, &error));
    EXPECT_EQ(error.line, GetParam().line);
    EXPECT_FALSE(error.message.empty());
}

// dword_too_long has nine hex digits, while the unknown_escape text holds c:\temp, whose
// backslash-t is not an allowed escape. An unfinished continuation at the end of the file is
// charged to the line where its value starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBroken,
    testing::Values(BrokenCase{"no_header", "[A]\r\n\"x\"=\"1\"\r\n", 1},
                    BrokenCase{"value_before_first_key", "REGEDIT4\r\n\"x\"=\"1\"\r\n", 2},
                    BrokenCase{"unterminated_string", "REGEDIT4\r\n[A]\r\n\"x\"=\"abc\r\n", 3},
                    BrokenCase{"unknown_escape", "REGEDIT4\r\n[A]\r\n\"x\"=\"c:\\temp\"\r\n", 3},
                    BrokenCase{"text_after_value", "REGEDIT4\r\n[A]\r\n\"x\"=\"1\" junk\r\n", 3},
                    BrokenCase{"dword_too_long", "REGEDIT4\r\n[A]\r\n\"x\"=dword:000000001\r\n", 3},
                    BrokenCase{"hex_not_a_byte", "REGEDIT4\r\n[A]\r\n\"x\"=hex:01,zz\r\n", 3},
                    BrokenCase{"hex_without_commas", "REGEDIT4\r\n[A]\r\n\"x\"=hex:01 02\r\n", 3},
                    BrokenCase{"continuation_at_end_of_file", "REGEDIT4\r\n[A]\r\n\"x\"=hex:01,\\",
                               3},
                    BrokenCase{"key_without_bracket", "REGEDIT4\r\n[A\r\n", 2},
                    BrokenCase{"key_without_path", "REGEDIT4\r\n[]\r\n", 2},
                    BrokenCase{"stray_line", "REGEDIT4\r\n[A]\r\nhello\r\n", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A hand-edited or damaged file: every line that parses is read, the others are skipped, and
// the first of them is named.
TEST(RegFile, ReadsEveryLineThatParsesAndSkipsTheOthers) {
    // Thirteen lines, of which the header, two key lines and three values parse; the other seven
    // lines make five skipped entries, because each continuation line counts with its value.
    // "Lost" is skipped too, since the key line above it failed, rather than being filed under the
    // last good key.
    const std::string damaged = "REGEDIT4\r\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                                "\"Title\"=\"kept\"\r\n"
                                "\"UndatedSeries\"=\"C:\\data\\u0.rwl\"\r\n" // not \\ escaped
                                "\"Bin\"=hex:01,zz,\\\r\n"
                                "  03,04\r\n" // the rest of the value that failed
                                "\"Save\"=dword:00000002\r\n"
                                "\"Bin2\"=hex:01,02,\\\r\n"
                                "  zz\r\n"
                                "[Broken\r\n"
                                "\"Lost\"=\"under the key line that failed\"\r\n"
                                "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                                "\"x\"=\"1\"\r\n";
    const RegFileContent content = ReadRegFile(damaged);
    const RegDocument expected = MustParse("REGEDIT4\r\n"
                                           "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                                           "\"Title\"=\"kept\"\r\n"
                                           "\"Save\"=dword:00000002\r\n"
                                           "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                                           "\"x\"=\"1\"\r\n");
    EXPECT_EQ(content.document, expected);
    EXPECT_EQ(content.skippedLines, 5);
    EXPECT_EQ(content.firstError.line, 4);
    EXPECT_FALSE(content.firstError.message.empty());
    // A REGEDIT4 header is not the Unicode export's.
    EXPECT_FALSE(content.unicodeExport);

    // A file without its header: the header is missing, the lines are read all the same.
    const RegFileContent headless = ReadRegFile("[A]\r\n\"x\"=\"1\"\r\n");
    // The missing header is the one skipped line; the value under [A] is still read.
    EXPECT_EQ(headless.skippedLines, 1);
    EXPECT_EQ(headless.document, MustParse("REGEDIT4\r\n[A]\r\n\"x\"=\"1\"\r\n"));
}

// Turns UTF-8 into UTF-16 little-endian bytes with no byte order mark, to build the Unicode
// export. The lead byte sets how many continuation bytes follow (three from 0xF0, two from 0xE0,
// one from 0xC0), and each continuation adds its low six bits. For example, 0xC4 0x80 gives 0x100,
// written as the bytes 00,01.
std::string Utf16Le(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        int more = 0;
        if (c >= 0xF0) {
            code = c & 0x07;
            more = 3;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            more = 2;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            more = 1;
        }
        ++i;
        for (; more > 0; --more, ++i) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        const auto unit = [&out](char32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        // Code points from 0x10000 up become a surrogate pair, so 0x10000 is written as the units
        // 0xD800 and 0xDC00.
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

// An export of Windows' own editor reads as the REGEDIT4 file of the same values: its text,
// and the UTF-16 of its string kinds in hex form, become UTF-8.
TEST(RegFile, ReadsTheUnicodeExportOfWindowsOwnEditor) {
    // The hex(2) and hex(7) data are UTF-16 here. "Odd" has three bytes, which cannot be UTF-16
    // units, so it must come through unchanged.
    const std::string body = "\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                             "\"Title\"=\"Eiche \xC3\xA9t\xC3\xA9 \xF0\x9F\x8C\xB3\"\r\n"
                             "\"FontSize\"=dword:0000001f\r\n"
                             "\"SegLen\"=hex:00,00,00,00,00,00,49,40\r\n"
                             "\"Path\"=hex(2):25,00,41,00,25,00,e9,00,00,00\r\n"
                             "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"Odd\"=hex(2):41,00,42\r\n";
    // The expected text reuses the body up to "Path", so Title, FontSize and SegLen must read the
    // same in both files. In Multi, each two-byte unit becomes one byte (61,00,62,00,00), and in
    // Path the unit e9,00 becomes the two bytes c3,a9.
    const RegDocument expected =
        MustParse("REGEDIT4\r\n" + body.substr(0, body.find("\"Path\"")) +
                  "\"Path\"=hex(2):25,41,25,c3,a9,00\r\n"
                  "\"Multi\"=hex(7):61,00,62,00,00\r\n"
                  "\"Odd\"=hex(2):41,00,42\r\n"); // not UTF-16: kept as it was
    const std::string header = "Windows Registry Editor Version 5.00\r\n";
    // The same export is read once as UTF-16 behind FF FE and once as 8-bit text. Both must be
    // flagged unicodeExport, so the flag follows the version 5.00 header, not the encoding.
    for (const std::string& file : {"\xFF\xFE" + Utf16Le(header + body), header + body}) {
        const RegFileContent content = ReadRegFile(file);
        EXPECT_EQ(content.skippedLines, 0) << content.firstError.message;
        EXPECT_TRUE(content.unicodeExport);
        EXPECT_EQ(content.document, expected);
    }
}

// Everything the parser accepts is written back so that it reads as the same document,
// including what the settings store itself never writes.
TEST(RegFile, KeepsEverythingThroughAWriteAndARead) {
    // This holds what the settings store never writes: comments, a key removal "[-...]", a value
    // removal "=-", types 0 and 4 with unusual lengths, and string data holding a line feed or
    // lacking its NUL.
    const std::string original = "REGEDIT4\r\n"
                                 "; written by hand\r\n"
                                 "\r\n"
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                                 "\"keep\"=\"me\"\r\n"
                                 "\r\n"
                                 "[-HKEY_CURRENT_USER\\SOFTWARE\\Gone]\r\n"
                                 "\r\n"
                                 "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                                 "; a note on the next value\r\n"
                                 "\"Old\"=-\r\n"
                                 "\"m\"=hex(7):61,00,00\r\n"
                                 "\"none\"=hex(0):\r\n"
                                 "\"odd\"=hex(4):01,02\r\n"
                                 "\"lines\"=hex(1):61,0a,62,00\r\n"
                                 "\"unterminated\"=hex(1):61,62\r\n"
                                 "@=\"default\"\r\n";
    const RegDocument document = MustParse(original);
    // The removal line counts as the second of the three keys, and only the comment before the
    // first key is a leading comment.
    ASSERT_EQ(document.keys.size(), 3u);
    EXPECT_TRUE(document.keys[1].removal);
    EXPECT_EQ(document.leadingComments.size(), 1u);
    const std::string written = SerializeRegFile(document);
    EXPECT_EQ(MustParse(written), document);
    // A second write must give the same text, so saving repeatedly does not keep changing the
    // file.
    EXPECT_EQ(SerializeRegFile(MustParse(written)), written);
    // Text that the quoted form cannot hold stays in the hex form of a string.
    EXPECT_NE(written.find("\"lines\"=hex(1):61,0a,62,00\r\n"), std::string::npos);
    EXPECT_NE(written.find("\"Old\"=-\r\n"), std::string::npos);
}

// As on import, a later [-A\B] drops the key defined above it, and "x"=- drops only x from A\C.
TEST(RegFile, RemovalsActAsOnImport) {
    const RegDocument document = MustParse("REGEDIT4\r\n[A\\B]\r\n\"x\"=\"1\"\r\n"
                                           "[A\\C]\r\n\"x\"=\"1\"\r\n\"y\"=\"2\"\r\n\"x\"=-\r\n"
                                           "[-A\\B]\r\n");
    EXPECT_EQ(document.FindKey("A\\B"), nullptr);
    ASSERT_NE(document.FindKey("A\\C"), nullptr);
    EXPECT_EQ(document.FindKey("A\\C")->FindValue("x"), nullptr);
    EXPECT_NE(document.FindKey("A\\C")->FindValue("y"), nullptr);
    // "a" exists as the parent of A\C, found without case, while "A\" with its trailing separator
    // does not.
    EXPECT_TRUE(document.KeyExists("a"));
    EXPECT_FALSE(document.KeyExists("A\\B"));
    EXPECT_FALSE(document.KeyExists("A\\"));
}

// Values are written in the order they were set, between a blank line after the header and a blank
// line at the end. Backslash and quote are escaped, dwords get eight lowercase digits, and an
// expand string goes out as hex(2) with its NUL.
TEST(RegFile, WritesTheFormAWindowsRegistryImports) {
    RegDocument document;
    RegKey& key = document.AddKey(kKey);
    key.SetValue({"Version", RegValueType::String, Text("101")});
    key.SetValue({"Path", RegValueType::String, Text(R"(c:\"q")")});
    key.SetValue({"FontSize", RegValueType::Dword, {0x1f, 0, 0, 0}});
    key.SetValue({"SegLen", RegValueType::Binary, {0, 0, 0, 0, 0, 0, 0x49, 0x40}});
    key.SetValue({"p", RegValueType::ExpandString, Text("%A%")});
    EXPECT_EQ(SerializeRegFile(document), "REGEDIT4\r\n"
                                          "\r\n"
                                          "[HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix]\r\n"
                                          "\"Version\"=\"101\"\r\n"
                                          "\"Path\"=\"c:\\\\\\\"q\\\"\"\r\n"
                                          "\"FontSize\"=dword:0000001f\r\n"
                                          "\"SegLen\"=hex:00,00,00,00,00,00,49,40\r\n"
                                          "\"p\"=hex(2):25,41,25,00\r\n"
                                          "\r\n");
}

// 100 bytes take about 300 characters as "ab," after the 11-character "long"=hex: prefix, so lines
// of at most 80 columns need at least three continuation backslashes.
TEST(RegFile, WrapsLongHexLinesWithin80Columns) {
    RegDocument document;
    document.AddKey("K").SetValue(
        {"long", RegValueType::Binary, std::vector<std::uint8_t>(100, 0xab)});
    const std::string written = SerializeRegFile(document);
    std::istringstream lines(written);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        // Every line must end in CR before the LF that getline strips.
        ASSERT_TRUE(line.ends_with('\r'));
        line.pop_back();
        EXPECT_LE(line.size(), 80u) << line;
        if (line.ends_with('\\')) {
            ++continued;
        }
    }
    EXPECT_GE(continued, 3);
    EXPECT_EQ(MustParse(written), document);
}

} // namespace
