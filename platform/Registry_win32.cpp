// TRegistry over the system registry. Each write is in the registry when it returns; the
// registry itself keeps several objects and processes from losing each other's writes.
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {
// Taken before the system headers, whose macros of the same names stand for HKEYs.
constexpr TRootKey DefaultRoot = HKEY_CURRENT_USER;
constexpr std::uint32_t DefaultAccess = KEY_ALL_ACCESS;
} // namespace

// After Registry.h: from here on HKEY_* and KEY_* are the system's macros.
#include <windows.h>

namespace {

HKEY NativeRoot(TRootKey root) {
    // The predefined keys are sign-extended 32-bit values.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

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

// Owns an opened key.
class TKey {
public:
    TKey() = default;
    explicit TKey(HKEY key) : key_(key) {}
    ~TKey() { Close(); }
    TKey(TKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    TKey& operator=(TKey&& other) noexcept {
        if (this != &other) {
            Close();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }
    HKEY Get() const { return key_; }
    void Close() {
        if (key_)
            RegCloseKey(std::exchange(key_, nullptr));
    }

private:
    HKEY key_ = nullptr;
};

} // namespace

struct TRegistry::Impl {
    TRootKey root = DefaultRoot;
    std::uint32_t access = DefaultAccess;
    TKey key;
    std::optional<std::string> openPath;

    // Reads a value of at most `capacity` bytes into `data`; false when it is missing, larger
    // or cannot be read.
    bool Query(const std::string& name, DWORD& type, void* data, DWORD capacity,
               DWORD& size) const {
        if (!openPath)
            return false;
        size = capacity;
        return RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, static_cast<BYTE*>(data),
                                &size) == ERROR_SUCCESS;
    }

    void Write(const std::string& name, DWORD type, const void* data, DWORD size) {
        if (!openPath || RegSetValueExA(key.Get(), name.c_str(), 0, type,
                                        static_cast<const BYTE*>(data), size) != ERROR_SUCCESS)
            RaiseSetFailed(name);
    }
};

TRegistry::TRegistry() : impl_(std::make_unique<Impl>()) {}

TRegistry::~TRegistry() {
    CloseKey();
}

TRootKey TRegistry::RootKey() const {
    return impl_->root;
}

void TRegistry::SetRootKey(TRootKey root) {
    CloseKey();
    impl_->root = root;
}

std::uint32_t TRegistry::Access() const {
    return impl_->access;
}

void TRegistry::SetAccess(std::uint32_t access) {
    impl_->access = access;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    std::string_view relative = key;
    std::string path;
    if (!relative.starts_with('\\') && impl_->openPath)
        path = *impl_->openPath;
    while (relative.starts_with('\\'))
        relative.remove_prefix(1);
    while (relative.ends_with('\\'))
        relative.remove_suffix(1);
    if (!relative.empty()) {
        path += path.empty() ? "" : "\\";
        path += relative;
    }
    if (path.find("\\\\") != std::string::npos)
        return false;
    HKEY opened = nullptr;
    const LONG result =
        canCreate
            ? RegCreateKeyExA(NativeRoot(impl_->root), path.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, impl_->access, nullptr, &opened, nullptr)
            : RegOpenKeyExA(NativeRoot(impl_->root), path.c_str(), 0, impl_->access, &opened);
    if (result != ERROR_SUCCESS)
        return false;
    impl_->key = TKey(opened);
    impl_->openPath = std::move(path);
    return true;
}

std::string TRegistry::CurrentPath() const {
    return impl_->openPath.value_or(std::string());
}

bool TRegistry::HasOpenKey() const {
    return impl_->openPath.has_value();
}

void TRegistry::CloseKey() {
    impl_->key.Close();
    impl_->openPath.reset();
}

bool TRegistry::ValueExists(const std::string& name) const {
    return impl_->openPath && RegQueryValueExA(impl_->key.Get(), name.c_str(), nullptr, nullptr,
                                               nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& name) const {
    std::vector<char> data(256);
    DWORD type = 0;
    DWORD size = 0;
    for (;;) {
        if (!impl_->openPath)
            return {};
        size = static_cast<DWORD>(data.size());
        const LONG result = RegQueryValueExA(impl_->key.Get(), name.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
        if (result == ERROR_MORE_DATA) {
            // Grown meanwhile, or larger than the first guess: ask again with room for it.
            data.resize(std::max<std::size_t>(size, data.size() * 2));
            continue;
        }
        if (result != ERROR_SUCCESS)
            return {};
        break;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        RaiseInvalidType(name);
    const std::string text(data.data(), size);
    return text.substr(0, text.find('\0'));
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
    std::uint8_t data[4] = {};
    DWORD type = 0;
    DWORD size = 0;
    if (!impl_->Query(name, type, data, sizeof data, size))
        RaiseGetFailed(name);
    if (type != REG_DWORD || size != sizeof data)
        RaiseInvalidType(name);
    std::int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool TRegistry::ReadBool(const std::string& name) const {
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const std::string& name) const {
    std::uint8_t data[8] = {};
    DWORD type = 0;
    DWORD size = 0;
    if (!impl_->Query(name, type, data, sizeof data, size))
        RaiseGetFailed(name);
    if (type != REG_BINARY || size != sizeof data)
        RaiseInvalidType(name);
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // The stored text ends at its first NUL, as a C string passed to the registry would.
    const std::string text = value.substr(0, value.find('\0'));
    impl_->Write(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    impl_->Write(name, REG_DWORD, &value, sizeof value);
}

void TRegistry::WriteBool(const std::string& name, bool value) {
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const std::string& name, double value) {
    impl_->Write(name, REG_BINARY, &value, sizeof value);
}
