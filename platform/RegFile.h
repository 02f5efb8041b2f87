// The REGEDIT4 text format: an ordered model of keys and typed values, its parser and its
// writer. No file access here; Registry_posix.cpp reads and replaces the file. Plain data and
// pure functions: any thread may use its own objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The registry's value types by their stored number. Any other number is valid too: values of
// types this code does not know are kept and written back as hex(N).
enum class RegValueType : std::uint32_t {
    None = 0,
    String = 1,       // REG_SZ: text and one NUL
    ExpandString = 2, // REG_EXPAND_SZ: like String, references left unexpanded
    Binary = 3,       // REG_BINARY
    Dword = 4,        // REG_DWORD: 4 bytes little-endian
};

struct RegValue {
    std::string name; // empty for the key's default value, written as @
    RegValueType type = RegValueType::None;
    std::vector<std::uint8_t> data;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// `"Name"=-`: removes the value when the file is imported. Kept so that the file still means
// on import what it meant before.
struct RegValueRemoval {
    std::string name;
    friend bool operator==(const RegValueRemoval&, const RegValueRemoval&) = default;
};

// A line starting with ';', kept in its place.
struct RegComment {
    std::string text; // the whole line, ';' included
    friend bool operator==(const RegComment&, const RegComment&) = default;
};

using RegEntry = std::variant<RegValue, RegValueRemoval, RegComment>;

struct RegKey {
    std::string path;     // full path with its root, e.g. HKEY_CURRENT_USER\SOFTWARE\X
    bool removal = false; // [-path]: removes the key and its subkeys on import
    std::vector<RegEntry> entries;

    // Value names compare without regard to ASCII case, as the registry's do.
    const RegValue* FindValue(std::string_view name) const;
    // Replaces the value of that name in its place, or appends it.
    void SetValue(RegValue value);

    friend bool operator==(const RegKey&, const RegKey&) = default;
};

struct RegDocument {
    std::vector<RegComment> leadingComments; // before the first key
    std::vector<RegKey> keys;

    // The key section of that path (not a removal), or nullptr. Paths compare without regard
    // to ASCII case.
    RegKey* FindKey(std::string_view path);
    const RegKey* FindKey(std::string_view path) const;
    // True when the key has a section or is the parent of one: importing [A\B\C] creates A\B.
    bool KeyExists(std::string_view path) const;
    // The key's section, appended empty when missing.
    RegKey& AddKey(std::string_view path);

    friend bool operator==(const RegDocument&, const RegDocument&) = default;
};

struct RegParseError {
    int line = 0; // 1-based line where the fault was found
    std::string message;
};

// A settings file as read: every line that parses, and what was skipped.
struct RegFileContent {
    RegDocument document;
    int skippedLines = 0;       // lines that could not be read and were left out
    RegParseError firstError;   // the first of them, when there is one
    bool unicodeExport = false; // "Windows Registry Editor Version 5.00": strings in UTF-16
};

// Reads the bytes of a .reg file line by line, keeping every line that parses and skipping
// the others (a continued hex value that fails is skipped with its continuation lines; the
// values under a key line that fails are skipped too). Reads REGEDIT4 files and files
// exported by Windows' own editor: UTF-16 with a byte order mark, or UTF-8, under the header
// "Windows Registry Editor Version 5.00"; their text becomes UTF-8, and so does the UTF-16
// data of their hex(1), hex(2) and hex(7) values, so that the document holds the same bytes a
// REGEDIT4 file would. Accepts LF and CR LF line ends and a UTF-8 byte order mark. Empty
// text, or text of only blank lines, is an empty document. Time and memory in proportion to
// the file, however many values a key holds.
RegFileContent ReadRegFile(std::string_view bytes);

// ReadRegFile, for callers that want all or nothing: nothing, and the first fault in `error`
// (when given), when a line had to be skipped.
std::optional<RegDocument> ParseRegFile(std::string_view text, RegParseError* error = nullptr);

// Writes the document as REGEDIT4 with CR LF line ends, in a form that the parser reads back
// to an equal document. Names and paths must not contain CR, LF or NUL.
std::string SerializeRegFile(const RegDocument& document);

// True when the name or path can be written in the format (no CR, LF or NUL).
bool IsWritableRegName(std::string_view name);

bool RegNamesEqual(std::string_view a, std::string_view b);
