// The system registry behind TRegistry. Each write is in the registry when it returns; the
// registry itself keeps several objects and processes from losing each other's writes.
#include "RegistryKey.h"

#include <algorithm>
#include <utility>
#include <vector>

// After Registry.h: from here on HKEY_* and KEY_* are the system's macros.
#include <windows.h>

namespace {

HKEY NativeRoot(TRootKey root) {
    // The predefined keys are sign-extended 32-bit values.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

class TSystemKey final : public TRegistryKey {
public:
    explicit TSystemKey(HKEY key) : key_(key) {}
    ~TSystemKey() override { RegCloseKey(key_); }
    TSystemKey(const TSystemKey&) = delete;
    TSystemKey& operator=(const TSystemKey&) = delete;

    std::optional<RegValue> Query(const std::string& name) const override {
        std::vector<std::uint8_t> data(256);
        for (;;) {
            DWORD type = 0;
            DWORD size = static_cast<DWORD>(data.size());
            const LONG result =
                RegQueryValueExA(key_, name.c_str(), nullptr, &type, data.data(), &size);
            if (result == ERROR_MORE_DATA) {
                // Larger than the first guess, or grown meanwhile: ask again with room for it.
                data.resize(std::max<std::size_t>(size, data.size() * 2));
                continue;
            }
            if (result != ERROR_SUCCESS)
                return std::nullopt;
            data.resize(size);
            return RegValue{name, static_cast<RegValueType>(type), std::move(data)};
        }
    }

    bool Set(const RegValue& value) override {
        return RegSetValueExA(key_, value.name.c_str(), 0, static_cast<DWORD>(value.type),
                              value.data.data(),
                              static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
    }

private:
    HKEY key_;
};

} // namespace

std::string TakeRegistryStoreNotice() {
    return {}; // the system registry is never left unreadable by a hand edit
}

std::string RegistryStoreWriteProblem() {
    return {}; // the user's own part of the system registry takes the user's values
}

std::unique_ptr<TRegistryKey> OpenRegistryKey(TRootKey root, const std::string& path,
                                              std::uint32_t access, bool canCreate) {
    HKEY opened = nullptr;
    const LONG result =
        canCreate ? RegCreateKeyExA(NativeRoot(root), path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, access, nullptr, &opened, nullptr)
                  : RegOpenKeyExA(NativeRoot(root), path.c_str(), 0, access, &opened);
    if (result != ERROR_SUCCESS)
        return nullptr;
    return std::make_unique<TSystemKey>(opened);
}
