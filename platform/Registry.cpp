// TRegistry on either store: where OpenKey leads, and the typed values with their checks and
// messages, the same over the REGEDIT4 file and over the system registry.
#include "Registry.h"

#include "RegistryKey.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Builds the message by putting name in place of the first %s of format, then throws it.
[[noreturn]] void Raise(const char* format, const std::string& name) {
    std::string message = format;
    message.replace(message.find("%s"), 2, name);
    throw ERegistryException(message);
}

[[noreturn]] void RaiseInvalidType(const std::string& name) {
    Raise("Invalid data type for '%s'", name);
}

[[noreturn]] void RaiseGetFailed(const std::string& name) {
    Raise("Failed to get data for '%s'", name);
}

[[noreturn]] void RaiseSetFailed(const std::string& name) {
    Raise("Failed to set data for '%s'", name);
}

// Lowest byte first: LittleEndian(0x0102, 2) gives 02 01.
std::vector<std::uint8_t> LittleEndian(std::uint64_t bits, int bytes) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < bytes; ++i) {
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return data;
}

// Reads from the last byte down so the first byte ends up least significant: 02 01 gives 0x0102.
std::uint64_t FromLittleEndian(const std::vector<std::uint8_t>& data) {
    std::uint64_t bits = 0;
    for (std::size_t i = data.size(); i-- > 0;) {
        bits = (bits << 8) | data[i];
    }
    return bits;
}

} // namespace

// State shared by the TRegistry calls: the root and access used by OpenKey, the open key, and the
// values buffered while holding.
struct TRegistry::Impl {
    TRootKey root = HKEY_CURRENT_USER;
    std::uint32_t access = KEY_ALL_ACCESS;
    // The open key and its path below the root.
    std::unique_ptr<TRegistryKey> key;
    std::optional<std::string> openPath;
    // Set by HoldWrites; while true, writes go into held instead of the store until Flush.
    bool holding = false;
    std::vector<RegValue> held; // one per name, in the order first written

    // Finds a held value without regard to ASCII case, as the store's names compare.
    RegValue* Held(const std::string& name) {
        const auto found = std::find_if(held.begin(), held.end(), [&name](const RegValue& v) {
            return RegNamesEqual(v.name, name);
        });
        return found == held.end() ? nullptr : &*found;
    }

    // Held values shadow the store, so reads see writes that are not yet flushed; with no open key
    // and nothing held, the result is empty.
    std::optional<RegValue> Query(const std::string& name) const {
        if (const RegValue* value = const_cast<Impl*>(this)->Held(name)) {
            return *value;
        }
        return key ? key->Query(name) : std::nullopt;
    }

    // A number of `size` bytes: a value that is missing or larger cannot be got, one of
    // another type or size is of the wrong type.
    std::uint64_t ReadNumber(const std::string& name, RegValueType type, std::size_t size) const {
        const std::optional<RegValue> value = Query(name);
        // A missing value, or one with more bytes than the type holds, cannot be got: a 5-byte
        // Dword fails here.
        if (!value || value->data.size() > size) {
            RaiseGetFailed(name);
        }
        // A 2-byte Dword, or a 4-byte value of another type, is the wrong type.
        if (value->type != type || value->data.size() != size) {
            RaiseInvalidType(name);
        }
        return FromLittleEndian(value->data);
    }

    void Write(const std::string& name, RegValueType type, std::vector<std::uint8_t> data) {
        // Without holding, each write goes straight to the key and fails if the store refuses it.
        if (!holding) {
            if (!key || !key->Set(RegValue{name, type, std::move(data)})) {
                RaiseSetFailed(name);
            }
            return;
        }
        // While holding, only whether the name could be written is checked now; the data reaches
        // the store at Flush.
        if (!key || !key->CanSet(name)) {
            RaiseSetFailed(name);
        }
        // A repeated name replaces the held data in place, keeping the first spelling and order.
        if (RegValue* value = Held(name)) {
            value->type = type;
            value->data = std::move(data);
        } else {
            held.push_back(RegValue{name, type, std::move(data)});
        }
    }

    void Flush() {
        // Holding ends and held is emptied before SetAll runs, so a failure leaves nothing
        // buffered.
        holding = false;
        std::vector<RegValue> values;
        values.swap(held);
        if (!values.empty() && (!key || !key->SetAll(values))) {
            // The message names the first held value.
            RaiseSetFailed(values.front().name);
        }
    }

    // Before the key goes: what is held is written, or lost when it cannot be.
    void FlushQuietly() noexcept {
        // Failures are swallowed because this runs from the destructor, CloseKey and OpenKey.
        try {
            Flush();
        } catch (...) {
            held.clear();
        }
    }
};

TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}

TRegistry::~TRegistry() {
    // Held writes are flushed quietly before the key goes.
    CloseKey();
}

TRootKey TRegistry::RootKey() const {
    return impl_->root;
}

void TRegistry::SetRootKey(TRootKey root) {
    // The open key belongs to the old root, so it is closed and held writes are flushed first.
    CloseKey();
    impl_->root = root;
}

std::uint32_t TRegistry::Access() const {
    return impl_->access;
}

void TRegistry::SetAccess(std::uint32_t access) {
    impl_->access = access;
}

// Resolves key against the open path: "Y" after opening "Software\X" gives "Software\X\Y", while a
// leading backslash starts from the root.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string_view relative = key;
    std::string path;
    if (!relative.starts_with('\\') && impl_->openPath) {
        path = *impl_->openPath;
    }
    while (relative.starts_with('\\')) {
        relative.remove_prefix(1);
    }
    // Trailing backslashes are dropped, so "A\" opens A; an empty key reopens the current path.
    while (relative.ends_with('\\')) {
        relative.remove_suffix(1);
    }
    if (!relative.empty()) {
        path += path.empty() ? "" : "\\";
        path += relative;
    }
    // An empty segment inside the path, such as A\\B, fails before anything is flushed or closed.
    if (path.find("\\\\") != std::string::npos) {
        return false;
    }
    // Held writes go to the previous key before it is replaced, and holding ends even if the open
    // below fails.
    impl_->FlushQuietly();
    std::unique_ptr<TRegistryKey> opened =
        OpenRegistryKey(impl_->root, path, impl_->access, canCreate);
    // On failure the previously open key stays open.
    if (!opened) {
        return false;
    }
    impl_->key = std::move(opened);
    impl_->openPath = std::move(path);
    return true;
}

// Empty when no key is open.
std::string TRegistry::CurrentPath() const {
    return impl_->openPath.value_or(std::string());
}

bool TRegistry::HasOpenKey() const {
    return impl_->openPath.has_value();
}

void TRegistry::CloseKey() {
    // Writes are in the store once what is held is flushed: closing then lets go of the key.
    impl_->FlushQuietly();
    impl_->key.reset();
    impl_->openPath.reset();
}

bool TRegistry::ValueExists(const std::string& name) const {
    return impl_->Query(name).has_value();
}

// A missing value reads as an empty string rather than raising; the data ends at its first NUL.
std::string TRegistry::ReadString(const std::string& name) const {
    const std::optional<RegValue> value = impl_->Query(name);
    if (!value) {
        return {};
    }
    if (value->type != RegValueType::String && value->type != RegValueType::ExpandString) {
        RaiseInvalidType(name);
    }
    const auto end = std::find(value->data.begin(), value->data.end(), std::uint8_t{0});
    return std::string(value->data.begin(), end);
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    // The DWORD's bits are reinterpreted: ff ff ff ff reads as -1.
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(impl_->ReadNumber(name, RegValueType::Dword, 4)));
}

bool TRegistry::ReadBool(const std::string& name) const {
    // Any nonzero DWORD is true.
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const std::string& name) const {
    // The double is stored as its 8-byte bit pattern in a Binary value.
    return std::bit_cast<double>(impl_->ReadNumber(name, RegValueType::Binary, 8));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // The stored text ends at its first NUL, as a C string passed to the registry would.
    const std::string text = value.substr(0, value.find('\0'));
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // REG_SZ data ends with one NUL.
    data.push_back(0);
    impl_->Write(name, RegValueType::String, std::move(data));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    // -1 is stored as ff ff ff ff.
    impl_->Write(name, RegValueType::Dword, LittleEndian(static_cast<std::uint32_t>(value), 4));
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    // Stored as DWORD 1 or 0.
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const std::string& name, double value) {
    impl_->Write(name, RegValueType::Binary, LittleEndian(std::bit_cast<std::uint64_t>(value), 8));
}

void TRegistry::HoldWrites() {
    // Buffering lasts until FlushWrites, OpenKey, CloseKey, SetRootKey or destruction.
    impl_->holding = true;
}

void TRegistry::FlushWrites() {
    // Writes everything held in one SetAll and ends holding; unlike the flush on close, this may
    // throw.
    impl_->Flush();
}
