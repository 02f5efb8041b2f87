#include "RegFile.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";
// regedit keeps continued hex lines within 80 columns.
constexpr std::size_t kHexLineWidth = 80;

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

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

// True when `path` is `ancestor` or lies below it.
bool IsSameOrBelow(std::string_view path, std::string_view ancestor) {
    if (!StartsWithFolded(path, ancestor)) {
        return false;
    }
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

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
        if (n == maxDigits) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(HexDigit(s[n]));
        ++n;
    }
    if (n == 0) {
        return std::nullopt;
    }
    s.remove_prefix(n);
    return value;
}

struct ParseFailure {
    std::string message;
};

class Parser {
public:
    explicit Parser(std::string_view text) {
        if (text.starts_with(kUtf8Bom)) {
            text.remove_prefix(kUtf8Bom.size());
        }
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

    int LineNumber() const { return static_cast<int>(next_); }

    RegDocument Parse() {
        RegDocument document;
        std::string_view line;
        do {
            if (!NextLine(line)) {
                return document; // nothing but blank lines
            }
        } while (TrimRight(TrimLeft(line)).empty());
        if (TrimRight(TrimLeft(line)) != kHeader) {
            throw ParseFailure{"the file does not start with REGEDIT4"};
        }
        RegKey* key = nullptr;
        while (NextLine(line)) {
            const std::string_view text = TrimLeft(line);
            if (TrimRight(text).empty()) {
                continue;
            }
            if (text.front() == ';') {
                RegComment comment{std::string(text)};
                if (key != nullptr) {
                    key->entries.emplace_back(std::move(comment));
                } else {
                    document.leadingComments.push_back(std::move(comment));
                }
            } else if (text.front() == '[') {
                key = &ParseKeyLine(document, TrimRight(text));
            } else if (text.front() == '"' || text.front() == '@') {
                if (key == nullptr) {
                    throw ParseFailure{"a value before the first key"};
                }
                ParseValueLine(*key, text);
            } else {
                throw ParseFailure{"a line that is neither a key, a value nor a comment"};
            }
        }
        return document;
    }

private:
    bool NextLine(std::string_view& line) {
        if (next_ == lines_.size()) {
            return false;
        }
        line = lines_[next_++];
        return true;
    }

    static RegKey& ParseKeyLine(RegDocument& document, std::string_view text) {
        if (text.size() < 2 || text.back() != ']') {
            throw ParseFailure{"a key line without its closing ]"};
        }
        std::string_view path = text.substr(1, text.size() - 2);
        const bool removal = path.starts_with('-');
        if (removal) {
            path.remove_prefix(1);
        }
        if (path.empty()) {
            throw ParseFailure{"a key without a path"};
        }
        if (!removal) {
            return document.AddKey(path);
        }
        // As on import: the key and everything below it is gone from here on.
        std::erase_if(document.keys, [path](const RegKey& k) {
            return !k.removal && IsSameOrBelow(k.path, path);
        });
        document.keys.push_back(RegKey{std::string(path), true, {}});
        return document.keys.back();
    }

    static std::string TakeQuoted(std::string_view& s) {
        // s starts at the opening quote.
        std::string out;
        std::size_t i = 1;
        while (true) {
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

    static void ExpectEnd(std::string_view rest) {
        if (!TrimRight(rest).empty()) {
            throw ParseFailure{"text after the value"};
        }
    }

    void ParseValueLine(RegKey& key, std::string_view text) {
        std::string name;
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
        if (text.starts_with('-')) {
            ExpectEnd(text.substr(1));
            // As on import: the value is gone from here on.
            std::erase_if(key.entries, [&value](const RegEntry& e) {
                const auto* v = std::get_if<RegValue>(&e);
                return v != nullptr && RegNamesEqual(v->name, value.name);
            });
            key.entries.emplace_back(RegValueRemoval{std::move(value.name)});
            return;
        }
        if (text.starts_with('"')) {
            const std::string s = TakeQuoted(text);
            ExpectEnd(text);
            value.type = RegValueType::String;
            value.data.assign(s.begin(), s.end());
            value.data.push_back(0);
        } else if (StartsWithFolded(text, "dword:")) {
            text.remove_prefix(6);
            const auto number = TakeHex(text, 8);
            if (!number) {
                throw ParseFailure{"a dword that is not 1 to 8 hex digits"};
            }
            ExpectEnd(text);
            value.type = RegValueType::Dword;
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
            }
        } else if (StartsWithFolded(text, "hex")) {
            text.remove_prefix(3);
            value.type = RegValueType::Binary;
            if (text.starts_with('(')) {
                text.remove_prefix(1);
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
            value.data = TakeBytes(text.substr(1));
        } else {
            throw ParseFailure{"a value of unknown form"};
        }
        key.SetValue(std::move(value));
    }

    // Comma-separated hex bytes, continued on the next line after a trailing backslash.
    std::vector<std::uint8_t> TakeBytes(std::string_view s) {
        std::vector<std::uint8_t> bytes;
        while (true) {
            s = TrimLeft(s);
            if (s.empty()) {
                return bytes;
            }
            if (s.front() == '\\' && TrimRight(s.substr(1)).empty()) {
                if (!NextLine(s)) {
                    throw ParseFailure{"a continued hex line at the end of the file"};
                }
                continue;
            }
            const auto byte = TakeHex(s, 2);
            if (!byte) {
                throw ParseFailure{"a hex byte that is not 1 or 2 hex digits"};
            }
            bytes.push_back(static_cast<std::uint8_t>(*byte));
            s = TrimLeft(s);
            if (s.starts_with(',')) {
                s.remove_prefix(1);
            } else if (!s.empty() && !s.starts_with('\\')) {
                throw ParseFailure{"hex bytes not separated by commas"};
            }
        }
    }

    std::vector<std::string_view> lines_;
    std::size_t next_ = 0;
};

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

void AppendName(std::string& out, const std::string& name) {
    if (name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, name);
    }
}

// A string that the quoted form can hold: text with no NUL or line break, and one NUL after it.
bool FitsQuotedForm(const std::vector<std::uint8_t>& data) {
    if (data.empty() || data.back() != 0) {
        return false;
    }
    return std::none_of(data.begin(), data.end() - 1,
                        [](std::uint8_t b) { return b == 0 || b == '\r' || b == '\n'; });
}

void AppendHex(std::string& out, std::string line, const std::vector<std::uint8_t>& data) {
    char digits[4];
    bool byteOnLine = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        std::string piece = digits;
        if (i + 1 < data.size()) {
            piece += ',';
        }
        if (byteOnLine && line.size() + piece.size() + 1 > kHexLineWidth) {
            out += line;
            out += '\\';
            out += kCrLf;
            line = "  ";
        }
        line += piece;
        byteOnLine = true;
    }
    out += line;
    out += kCrLf;
}

void AppendValue(std::string& out, const RegValue& value) {
    std::string line;
    AppendName(line, value.name);
    line += '=';
    switch (value.type) {
    case RegValueType::String:
        if (FitsQuotedForm(value.data)) {
            AppendQuoted(line, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                                value.data.size() - 1));
            out += line;
            out += kCrLf;
            return;
        }
        break;
    case RegValueType::Dword:
        if (value.data.size() == 4) {
            std::uint32_t number = 0;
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
        AppendHex(out, line + "hex:", value.data);
        return;
    default:
        break;
    }
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    AppendHex(out, line + prefix, value.data);
}

} // namespace

bool RegNamesEqual(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

bool IsWritableRegName(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
    for (const RegEntry& entry : entries) {
        const auto* value = std::get_if<RegValue>(&entry);
        if (value != nullptr && RegNamesEqual(value->name, name)) {
            return value;
        }
    }
    return nullptr;
}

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

RegKey* RegDocument::FindKey(std::string_view path) {
    const auto it = std::ranges::find_if(
        keys, [path](const RegKey& k) { return !k.removal && RegNamesEqual(k.path, path); });
    return it == keys.end() ? nullptr : &*it;
}

const RegKey* RegDocument::FindKey(std::string_view path) const {
    return const_cast<RegDocument*>(this)->FindKey(path);
}

bool RegDocument::KeyExists(std::string_view path) const {
    return std::ranges::any_of(
        keys, [path](const RegKey& k) { return !k.removal && IsSameOrBelow(k.path, path); });
}

RegKey& RegDocument::AddKey(std::string_view path) {
    if (RegKey* key = FindKey(path)) {
        return *key;
    }
    keys.push_back(RegKey{std::string(path), false, {}});
    return keys.back();
}

std::optional<RegDocument> ParseRegFile(std::string_view text, RegParseError* error) {
    Parser parser(text);
    try {
        return parser.Parse();
    } catch (const ParseFailure& failure) {
        if (error != nullptr) {
            *error = RegParseError{parser.LineNumber(), failure.message};
        }
        return std::nullopt;
    }
}

std::string SerializeRegFile(const RegDocument& document) {
    std::string out(kHeader);
    out += kCrLf;
    for (const RegComment& comment : document.leadingComments) {
        out += comment.text;
        out += kCrLf;
    }
    for (const RegKey& key : document.keys) {
        out += kCrLf;
        out += key.removal ? "[-" : "[";
        out += key.path;
        out += ']';
        out += kCrLf;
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
    out += kCrLf;
    return out;
}
