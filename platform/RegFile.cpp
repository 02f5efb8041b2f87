/*
 * Converts REGEDIT4 text into a RegDocument and back. ReadRegFile converts UTF-16 input to UTF-8
 * and hands it to Parser. Parser splits the text into line views, checks the header, then reads
 * each line as a key, a value or a comment; a line that throws ParseFailure is counted and skipped
 * while reading carries on. Parser keeps folded-name indexes of the sections and of each section's
 * values, so repeated sections and values merge into their first place; the indexes are rebuilt
 * lazily after removal lines erase entries. SerializeRegFile walks the document in order and
 * writes each entry through AppendValue and AppendHex.
 */
#include "RegFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

// The header SerializeRegFile always writes; on reading, a first non-blank line other than this or
// kUnicodeHeader counts as a skipped line.
constexpr std::string_view kHeader = "REGEDIT4";
// The header of a Unicode export; it sets unicodeExport, which makes the parser read hex(1),
// hex(2) and hex(7) data as UTF-16.
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
// regedit keeps continued hex lines within 80 columns.
constexpr std::size_t kHexLineWidth = 80;

// Folds only ASCII a-z, so bytes of UTF-8 text outside ASCII compare exactly.
char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Case-insensitive prefix test; false when s is shorter than the prefix.
bool StartsWithFolded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

// True when `path` is `ancestor` or lies below it.
bool IsSameOrBelow(std::string_view path, std::string_view ancestor) {
    if (!StartsWithFolded(path, ancestor)) {
        return false;
    }
    // The next character must be a backslash, so with ancestor A\B the path A\B\C matches but A\BC
    // does not.
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

// The value of one hex digit, or -1 for any other character, which ends a run in TakeHex.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads 1 to `maxDigits` hex digits from the front of `s`.
std::optional<std::uint32_t> TakeHex(std::string_view& s, std::size_t maxDigits) {
    std::uint32_t value = 0;
    std::size_t n = 0;
    while (n < s.size() && HexDigit(s[n]) >= 0) {
        // A digit past maxDigits fails the whole read rather than stopping there: with maxDigits
        // 2, "123" gives nothing, so a byte of three digits is rejected.
        if (n == maxDigits) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(HexDigit(s[n]));
        ++n;
    }
    // No digit at all is a failure; s is consumed only on success and left untouched on both
    // failures.
    if (n == 0) {
        return std::nullopt;
    }
    s.remove_prefix(n);
    return value;
}

// Thrown by the Parser's line readers and caught in ReadLine, which turns it into a skipped line.
struct ParseFailure {
    std::string message;
};

// The key used in the Parser's path and value-name indexes, so names that differ only in ASCII
// case share one entry.
std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = FoldAscii(c);
    }
    return out;
}

// Encodes one code point in 1 to 4 bytes; for example U+00E9 gives C3 A9 (0xE9 >> 6 is 3, 0xE9 &
// 0x3F is 0x29).
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 bytes as UTF-8. An unpaired surrogate or an odd last byte becomes U+FFFD when
// `lenient`, and makes the conversion fail otherwise.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool lenient) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::string out;
    // A size guess of 1.5 bytes per UTF-16 unit; the string grows past it as needed.
    out.reserve(bytes.size() / 2 * 3 / 2);
    // Combines the bytes at i and i + 1 into one code unit in the chosen byte order.
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate followed by a low one makes one code point; i + 3 < size ensures the
        // second unit is all there.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            // For example D83D DE00: 0x3D << 10 is 0xF400, plus 0x200, plus 0x10000 gives U+1F600;
            // i then also skips the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (!lenient) {
                return std::nullopt;
            }
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    // One byte is left after the last whole unit: the input had odd length.
    if (i < bytes.size()) {
        if (!lenient) {
            return std::nullopt;
        }
        AppendUtf8(out, kReplacement);
    }
    return out;
}

// Its line views point into the text given to the constructor, so that text must stay alive until
// Parse returns.
class Parser {
public:
    explicit Parser(std::string_view text) {
        // A UTF-8 byte order mark before the header is dropped.
        if (text.starts_with(kUtf8Bom)) {
            text.remove_prefix(kUtf8Bom.size());
        }
        // Splits at each LF and removes one CR before it; text ending in LF yields a final empty
        // line, and empty text yields one empty line, both blank to the reader.
        while (true) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            lines_.push_back(line);
            if (end == std::string_view::npos) {
                break;
            }
            text.remove_prefix(end + 1);
        }
    }

    // Skips leading blank lines, checks the header, then reads every remaining line; a failed line
    // increments skippedLines and is left out while reading goes on.
    RegFileContent Parse() {
        std::string_view line;
        do {
            if (!NextLine(line)) {
                return std::move(content_); // nothing but blank lines
            }
        } while (TrimRight(TrimLeft(line)).empty());
        const std::string_view header = TrimRight(TrimLeft(line));
        // Compared case-sensitively after trimming blanks.
        if (header == kUnicodeHeader) {
            content_.unicodeExport = true;
        } else if (header != kHeader) {
            // Counted here as a fault, so the ReadLine call below is told not to count this line a
            // second time.
            Skip(ParseFailure{"the file does not start with REGEDIT4"});
            // The line itself may still be a key or a value of its own.
            ReadLine(line, false);
        }
        // Each line after the header; ReadLine may consume further lines itself when a hex value
        // continues.
        while (NextLine(line)) {
            ReadLine(line, true);
        }
        return std::move(content_);
    }

private:
    // After the increment next_ is the 1-based number of the line just returned, which Skip
    // records.
    bool NextLine(std::string_view& line) {
        if (next_ == lines_.size()) {
            return false;
        }
        line = lines_[next_++];
        return true;
    }

    void Skip(const ParseFailure& failure) {
        // Only the first fault is kept; later ones only raise the count.
        if (content_.skippedLines++ == 0) {
            content_.firstError = RegParseError{static_cast<int>(next_), failure.message};
        }
    }

    RegDocument& Document() { return content_.document; }

    // Reads one line into the document, or skips it (with the lines that continue it).
    void ReadLine(std::string_view line, bool countFailure) {
        // Leading blanks go; trailing blanks are kept in comments and trimmed from key lines.
        const std::string_view text = TrimLeft(line);
        if (TrimRight(text).empty()) {
            return;
        }
        // Cleared for each line; ParseValueLine sets it once a hex value starts, so the catch
        // below skips continuation lines only for hex values.
        inHex_ = false;
        try {
            if (text.front() == '[') {
                // The old section is dropped first so that, if this key line fails, no following
                // value attaches to the previous key.
                key_.reset();
                keyLineFailed_ = true; // until the line is read
                key_ = ParseKeyLine(TrimRight(text));
                keyLineFailed_ = false;
            } else if (text.front() == ';' && !keyLineFailed_) {
                RegComment comment{std::string(text)};
                if (key_) {
                    // A comment goes into the current section's entries, keeping its place among
                    // the values.
                    Document().keys[*key_].entries.emplace_back(std::move(comment));
                } else {
                    Document().leadingComments.push_back(std::move(comment));
                }
            } else if (keyLineFailed_) {
                // Every non-blank line up to the next key line fails here, so a bad section is
                // dropped as a whole.
                throw ParseFailure{"a line under a key line that could not be read"};
            } else if (text.front() == '"' || text.front() == '@') {
                if (!key_) {
                    throw ParseFailure{"a value before the first key"};
                }
                ParseValueLine(*key_, text);
            } else {
                throw ParseFailure{"a line that is neither a key, a value nor a comment"};
            }
        } catch (const ParseFailure& failure) {
            // False only for the first line after a bad header, which Skip has counted already.
            if (countFailure) {
                Skip(failure);
            }
            // A hex value continued past the failing line: its continuation lines go too.
            std::string_view last = lines_[next_ - 1];
            // last starts at the most recently read line, which may be a continuation line
            // TakeBytes already consumed; each further line is taken while the last one ends in a
            // backslash.
            while (inHex_ && TrimRight(last).ends_with('\\') && NextLine(last)) {
            }
        }
    }

    // Returns the index of the section the following lines belong to; a removal line returns its
    // own new removal section.
    std::size_t ParseKeyLine(std::string_view text) {
        // The text is trimmed on both sides, so the ] must be the last non-blank character; "["
        // alone is too short.
        if (text.size() < 2 || text.back() != ']') {
            throw ParseFailure{"a key line without its closing ]"};
        }
        std::string_view path = text.substr(1, text.size() - 2);
        const bool removal = path.starts_with('-');
        if (removal) {
            path.remove_prefix(1);
        }
        // Both "[]" and "[-]" fail here.
        if (path.empty()) {
            throw ParseFailure{"a key without a path"};
        }
        if (!removal) {
            return KeyFor(path);
        }
        // As on import: the key and everything below it is gone from here on.
        const std::size_t removed = std::erase_if(Document().keys, [path](const RegKey& k) {
            // Earlier removal sections stay, so the file still removes in the same order; for
            // [-A\B] the sections A\B and A\B\C go, while A\BC stays.
            return !k.removal && IsSameOrBelow(k.path, path);
        });
        // Erasing shifts indexes, so the path map and every value index are rebuilt; when nothing
        // was erased, nothing moved.
        if (removed != 0) {
            RebuildKeyIndex();
        }
        // Removal sections are never entered in keys_, so a later [A\B] line creates a fresh
        // section after this one.
        Document().keys.push_back(RegKey{std::string(path), true, {}});
        // values_ keeps one index per document key, in the same order.
        values_.emplace_back();
        return Document().keys.size() - 1;
    }

    // The section of that path, added when missing.
    std::size_t KeyFor(std::string_view path) {
        // The first spelling of a path is kept: after [HKEY_CURRENT_USER\X], a line
        // [hkey_current_user\x] folds to the same key and returns the earlier section, which the
        // lines below then continue.
        const auto [it, added] = keys_.try_emplace(Folded(path), Document().keys.size());
        if (added) {
            Document().keys.push_back(RegKey{std::string(path), false, {}});
            values_.emplace_back();
        }
        return it->second;
    }

    // Called after keys were erased; removal sections get no path entry but still get a value
    // index.
    void RebuildKeyIndex() {
        keys_.clear();
        // Every index is marked stale, so ValuesOf rebuilds it from the entries on first use and
        // this step stays in proportion to the number of keys.
        values_.assign(Document().keys.size(), ValueIndex{});
        for (std::size_t i = 0; i < Document().keys.size(); ++i) {
            if (!Document().keys[i].removal) {
                keys_.emplace(Folded(Document().keys[i].path), i);
            }
            values_[i].stale = true;
        }
    }

    // Folded value names of a key and where they stand in its entries.
    std::unordered_map<std::string, std::size_t>& ValuesOf(std::size_t key) {
        // A fresh ValueIndex is empty and not stale, which is right for a key that has no entries
        // yet.
        ValueIndex& index = values_[key];
        if (index.stale) {
            index.positions.clear();
            const std::vector<RegEntry>& entries = Document().keys[key].entries;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (const auto* value = std::get_if<RegValue>(&entries[i])) {
                    // Positions are of entries, not of values, because comments and removals share
                    // the vector.
                    index.positions[Folded(value->name)] = i;
                }
            }
            index.stale = false;
        }
        return index.positions;
    }

    void SetValue(std::size_t key, RegValue value) {
        std::vector<RegEntry>& entries = Document().keys[key].entries;
        // A new name is recorded at the position it is about to take, which is the current size of
        // entries.
        const auto [it, added] = ValuesOf(key).try_emplace(Folded(value.name), entries.size());
        if (added) {
            entries.emplace_back(std::move(value));
            return;
        }
        // The name keeps the spelling it was created with, as in the registry.
        auto& existing = std::get<RegValue>(entries[it->second]);
        // Only type and data change, so a value repeated in a file ends with the last data in the
        // first one's place.
        existing.type = value.type;
        existing.data = std::move(value.data);
    }

    static std::string TakeQuoted(std::string_view& s) {
        // s starts at the opening quote.
        std::string out;
        std::size_t i = 1;
        while (true) {
            // A quoted text cannot go on to the next line.
            if (i >= s.size()) {
                throw ParseFailure{"a quoted text without its closing quote"};
            }
            const char c = s[i];
            if (c == '"') {
                s.remove_prefix(i + 1);
                return out;
            }
            if (c == '\\') {
                if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) {
                    throw ParseFailure{"a backslash that escapes neither \\ nor \""};
                }
                out.push_back(s[i + 1]);
                i += 2;
            } else {
                out.push_back(c);
                ++i;
            }
        }
    }

    // Only trailing blanks may follow a value.
    static void ExpectEnd(std::string_view rest) {
        if (!TrimRight(rest).empty()) {
            throw ParseFailure{"text after the value"};
        }
    }

    // Reads one value line into the given section: a quoted or default name, then '=', then a
    // removal, a quoted string, a dword or a hex form.
    void ParseValueLine(std::size_t key, std::string_view text) {
        std::string name;
        // @ stands for the default value, kept with an empty name.
        if (text.front() == '@') {
            text.remove_prefix(1);
        } else {
            name = TakeQuoted(text);
        }
        text = TrimLeft(text);
        if (!text.starts_with('=')) {
            throw ParseFailure{"a value name without ="};
        }
        text = TrimLeft(text.substr(1));

        RegValue value;
        value.name = std::move(name);
        // Removal: "Name"=- with nothing but blanks after the minus.
        if (text.starts_with('-')) {
            ExpectEnd(text.substr(1));
            // As on import: the value is gone from here on.
            std::vector<RegEntry>& entries = Document().keys[key].entries;
            // Every earlier value of that name in the section goes, compared without regard to
            // ASCII case; comments and earlier removal entries stay.
            const std::size_t removed = std::erase_if(entries, [&value](const RegEntry& e) {
                const auto* v = std::get_if<RegValue>(&e);
                return v != nullptr && RegNamesEqual(v->name, value.name);
            });
            if (removed != 0) {
                // Positions after the erased values shifted, so the index is rebuilt on next use.
                values_[key].stale = true;
            }
            // The removal is not entered in the value index, so a later line of that name appends
            // a new value after it.
            entries.emplace_back(RegValueRemoval{std::move(value.name)});
            return;
        }
        // A quoted string becomes String data with one NUL added: "ab" gives 61 62 00.
        if (text.starts_with('"')) {
            const std::string s = TakeQuoted(text);
            ExpectEnd(text);
            value.type = RegValueType::String;
            value.data.assign(s.begin(), s.end());
            value.data.push_back(0);
        } else if (StartsWithFolded(text, "dword:")) {
            text.remove_prefix(6);
            // Up to 8 digits, so dword:0000012c reads 300, which is stored below as 2c 01 00 00.
            const auto number = TakeHex(text, 8);
            if (!number) {
                throw ParseFailure{"a dword that is not 1 to 8 hex digits"};
            }
            ExpectEnd(text);
            value.type = RegValueType::Dword;
            // Low byte first.
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
            }
        } else if (StartsWithFolded(text, "hex")) {
            // 3 is the length of "hex"; plain hex: means Binary.
            text.remove_prefix(3);
            // From here a failure must also skip the lines that continue this value.
            inHex_ = true;
            value.type = RegValueType::Binary;
            if (text.starts_with('(')) {
                text.remove_prefix(1);
                // The type number is hex too: hex(7) gives 7 and hex(b) gives 11; any number is
                // kept as it stands.
                const auto type = TakeHex(text, 8);
                if (!type || !text.starts_with(')')) {
                    throw ParseFailure{"a hex(type) without a type number"};
                }
                text.remove_prefix(1);
                value.type = static_cast<RegValueType>(*type);
            }
            if (!text.starts_with(':')) {
                throw ParseFailure{"hex without :"};
            }
            // May read further lines when a line ends with a backslash.
            value.data = TakeBytes(text.substr(1));
            // Only files under the Unicode header hold UTF-16 in these values.
            if (content_.unicodeExport) {
                FromUtf16(value);
            }
        } else {
            throw ParseFailure{"a value of unknown form"};
        }
        // A name repeated in a section overwrites the data in the first one's place.
        SetValue(key, std::move(value));
    }

    // The text kinds of such a file hold UTF-16 in their hex form: made UTF-8 like the rest.
    static void FromUtf16(RegValue& value) {
        // Only types 1, 2 and 7 hold text; the others keep their bytes.
        const auto type = static_cast<std::uint32_t>(value.type);
        if (type != 1 && type != 2 && type != 7) {
            return;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(value.data.data()),
                                     value.data.size());
        // Strict little-endian conversion: data of odd length or with an unpaired surrogate keeps
        // its raw bytes. For example 41 00 00 00 gives 41 00, the text A and its NUL.
        if (const auto text = Utf16ToUtf8(bytes, false, false)) {
            value.data.assign(text->begin(), text->end());
        }
    }

    // Comma-separated hex bytes, continued on the next line after a trailing backslash.
    std::vector<std::uint8_t> TakeBytes(std::string_view s) {
        std::vector<std::uint8_t> bytes;
        while (true) {
            s = TrimLeft(s);
            if (s.empty()) {
                return bytes;
            }
            // A backslash with only blanks after it ends this line; reading goes on at the next
            // line, whose leading blanks the loop trims.
            if (s.front() == '\\' && TrimRight(s.substr(1)).empty()) {
                // The next line is consumed from the Parser's line list, so ReadLine will not see
                // it again.
                if (!NextLine(s)) {
                    throw ParseFailure{"a continued hex line at the end of the file"};
                }
                continue;
            }
            // One or two digits per byte, so 1 and 01 both give 0x01 and 123 fails.
            const auto byte = TakeHex(s, 2);
            if (!byte) {
                throw ParseFailure{"a hex byte that is not 1 or 2 hex digits"};
            }
            bytes.push_back(static_cast<std::uint8_t>(*byte));
            s = TrimLeft(s);
            // After a byte comes a comma, the end of the line or a backslash; a trailing comma at
            // the end is accepted, so "01,02," gives two bytes.
            if (s.starts_with(',')) {
                s.remove_prefix(1);
            } else if (!s.empty() && !s.starts_with('\\')) {
                throw ParseFailure{"hex bytes not separated by commas"};
            }
        }
    }

    // A lazily rebuilt map from folded value name to entry position, for one key.
    struct ValueIndex {
        std::unordered_map<std::string, std::size_t> positions;
        // True when entries moved since the positions were built; ValuesOf then rebuilds them.
        bool stale = false;
    };

    // Views into the constructor's text, one per line, without line ends.
    std::vector<std::string_view> lines_;
    // The index of the next line to read, which equals the 1-based number of the last line read.
    std::size_t next_ = 0;
    // Moved out by Parse.
    RegFileContent content_;
    std::optional<std::size_t> key_; // the section the lines below belong to
    bool keyLineFailed_ = false;     // the lines below belong to a key line that was skipped
    bool inHex_ = false;             // the line being read is a hex value
    // Folded paths of the key sections (not the removals), and their places in the document.
    std::unordered_map<std::string, std::size_t> keys_;
    std::vector<ValueIndex> values_; // one for each key in the document
};

// Writes text in double quotes, escaping only backslash and quote: a"b becomes "a\"b", the form
// TakeQuoted reads back.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// The empty name is the default value, written as @, which the parser reads back as an empty name.
void AppendName(std::string& out, const std::string& name) {
    if (name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, name);
    }
}

// A string that the quoted form can hold: text with no NUL or line break, and one NUL after it.
bool FitsQuotedForm(const std::vector<std::uint8_t>& data) {
    // The data must end in exactly one NUL: 61 00 fits, while 61 00 00, empty data and data
    // without a final NUL do not and are written as hex(1).
    if (data.empty() || data.back() != 0) {
        return false;
    }
    return std::none_of(data.begin(), data.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
}

// line already holds the name and hex prefix; the bytes follow as two-digit lowercase hex
// separated by commas, wrapping to continuation lines.
void AppendHex(std::string& out, std::string line, const std::vector<std::uint8_t>& data) {
    char digits[4];
    bool byteOnLine = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // digits holds two hex digits and the NUL.
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        std::string piece = digits;
        if (i + 1 < data.size()) {
            piece += ',';
        }
        // A new line starts when the piece and a closing backslash would pass 80 columns; the
        // first byte always stays on the prefix line, however long the name.
        if (byteOnLine && line.size() + piece.size() + 1 > kHexLineWidth) {
            out += line;
            out += '\\';
            out += kCrLf;
            // Continuation lines are indented by two spaces, which TakeBytes trims.
            line = "  ";
        }
        line += piece;
        byteOnLine = true;
    }
    // For empty data this is the whole output, such as "X"=hex:, which reads back as no bytes.
    out += line;
    out += kCrLf;
}

// Picks the most readable form the parser reads back to the same type and bytes, falling back to
// hex(N).
void AppendValue(std::string& out, const RegValue& value) {
    std::string line;
    AppendName(line, value.name);
    line += '=';
    switch (value.type) {
    case RegValueType::String:
        // Strings the quoted form cannot hold go on to hex(1).
        if (FitsQuotedForm(value.data)) {
            // The final NUL is left out; the parser adds it back.
            AppendQuoted(line, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                                value.data.size() - 1));
            out += line;
            out += kCrLf;
            return;
        }
        break;
    case RegValueType::Dword:
        // Only exactly 4 bytes fit dword:; other sizes go to hex(4).
        if (value.data.size() == 4) {
            std::uint32_t number = 0;
            // Little-endian: the last byte is the most significant, so 2c 01 00 00 gives
            // dword:0000012c.
            for (int i = 3; i >= 0; --i) {
                number = (number << 8) | value.data[static_cast<std::size_t>(i)];
            }
            char digits[16];
            std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(number));
            out += line;
            out += digits;
            out += kCrLf;
            return;
        }
        break;
    case RegValueType::Binary:
        // hex: alone means Binary to the parser.
        AppendHex(out, line + "hex:", value.data);
        return;
    default:
        break;
    }
    // Room for "hex(ffffffff):" and its NUL, the longest type number.
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    AppendHex(out, line + prefix, value.data);
}

} // namespace

// Equal length and equal bytes after folding ASCII a-z; other bytes must match exactly.
bool RegNamesEqual(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool IsWritableRegName(std::string_view name) {
    // The view has length 3, so the NUL is one of the searched characters.
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A linear search in which the first value whose name matches wins.
const RegValue* RegKey::FindValue(std::string_view name) const {
    for (const RegEntry& entry : entries) {
        const auto* value = std::get_if<RegValue>(&entry);
        if (value != nullptr && RegNamesEqual(value->name, name)) {
            return value;
        }
    }
    return nullptr;
}

// The same merge rule as the parser's: a matching name keeps its place and spelling, and only type
// and data change.
void RegKey::SetValue(RegValue value) {
    for (RegEntry& entry : entries) {
        auto* existing = std::get_if<RegValue>(&entry);
        if (existing != nullptr && RegNamesEqual(existing->name, value.name)) {
            // The name keeps the spelling it was created with, as in the registry.
            existing->type = value.type;
            existing->data = std::move(value.data);
            return;
        }
    }
    entries.emplace_back(std::move(value));
}

// The first non-removal section whose path matches, in document order.
RegKey* RegDocument::FindKey(std::string_view path) {
    const auto it = std::ranges::find_if(
        keys, [path](const RegKey& k) { return !k.removal && RegNamesEqual(k.path, path); });
    return it == keys.end() ? nullptr : &*it;
}

// Shares the non-const search; nothing is changed through the result.
const RegKey* RegDocument::FindKey(std::string_view path) const {
    return const_cast<RegDocument*>(this)->FindKey(path);
}

// True also for an ancestor of any section: with a section A\B\C, A and A\B exist and A\BC does
// not. Removal sections are ignored.
bool RegDocument::KeyExists(std::string_view path) const {
    return std::ranges::any_of(
        keys, [path](const RegKey& k) { return !k.removal && IsSameOrBelow(k.path, path); });
}

// The returned reference stays valid only until keys grows again.
RegKey& RegDocument::AddKey(std::string_view path) {
    if (RegKey* key = FindKey(path)) {
        return *key;
    }
    keys.push_back(RegKey{std::string(path), false, {}});
    return keys.back();
}

RegFileContent ReadRegFile(std::string_view bytes) {
    // A UTF-16 byte order mark selects the byte order: FF FE is little-endian, FE FF big-endian.
    const bool littleEndian = bytes.starts_with("\xFF\xFE");
    if (littleEndian || bytes.starts_with("\xFE\xFF")) {
        // Lenient conversion does not fail, so the result is always present and bad units become
        // U+FFFD; text stays alive until Parse returns, as the Parser's line views require.
        const std::string text = *Utf16ToUtf8(bytes.substr(2), !littleEndian, true);
        return Parser(text).Parse();
    }
    return Parser(bytes).Parse();
}

std::optional<RegDocument> ParseRegFile(std::string_view text, RegParseError* error) {
    RegFileContent content = ReadRegFile(text);
    // Any skipped line makes the whole read fail.
    if (content.skippedLines != 0) {
        if (error != nullptr) {
            *error = content.firstError;
        }
        return std::nullopt;
    }
    return std::move(content.document);
}

std::string SerializeRegFile(const RegDocument& document) {
    // Always the REGEDIT4 header, even for a document read from a Unicode export, whose text data
    // was made UTF-8 on reading.
    std::string out(kHeader);
    out += kCrLf;
    for (const RegComment& comment : document.leadingComments) {
        out += comment.text;
        out += kCrLf;
    }
    for (const RegKey& key : document.keys) {
        // A blank line before each section.
        out += kCrLf;
        out += key.removal ? "[-" : "[";
        out += key.path;
        out += ']';
        out += kCrLf;
        // Entries come out in document order, so comments and removals keep their places among the
        // values.
        for (const RegEntry& entry : key.entries) {
            if (const auto* value = std::get_if<RegValue>(&entry)) {
                AppendValue(out, *value);
            } else if (const auto* removal = std::get_if<RegValueRemoval>(&entry)) {
                AppendName(out, removal->name);
                out += "=-";
                out += kCrLf;
            } else {
                out += std::get<RegComment>(entry).text;
                out += kCrLf;
            }
        }
    }
    // A final blank line ends the file.
    out += kCrLf;
    return out;
}
