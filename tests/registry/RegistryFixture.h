// A store of its own for each test, so the user's settings are never touched: on POSIX the
// settings file in a config folder of its own, on Windows a key of its own below
// HKEY_CURRENT_USER\SOFTWARE\KIRVO, removed afterwards (under wine the whole registry lives in
// the build folder's prefix anyway). Values are put in and looked at beside TRegistry: through
// the file format on POSIX, through the system's calls on Windows.
#pragma once

#include "RegFile.h"
#include "Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
// After Registry.h: from here on HKEY_* and KEY_* are the system's macros.
#include <windows.h>
#else
#include "Registry_posix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#endif

#ifndef _WIN32
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}
#endif

class Registry : public testing::Test {
protected:
#ifdef _WIN32
    void SetUp() override {
        keyPath_ = "SOFTWARE\\KIRVO\\OmbrixTest" + std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, keyPath_.c_str());
    }

    std::string KeyPath() const {
        return keyPath_;
    }

    // Stores a value with any type and bytes, as another program might have.
    void Store(const std::string& name, RegValueType type,
               const std::vector<std::uint8_t>& data) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const LONG result = RegSetValueExA(key, name.c_str(), 0, static_cast<DWORD>(type),
                                           data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        ASSERT_EQ(result, ERROR_SUCCESS);
    }

    // The type and bytes of a stored value; nullopt when it is missing.
    std::optional<RegValue> Stored(const std::string& name) const {
        std::vector<std::uint8_t> data(64);
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        if (RegGetValueA(HKEY_CURRENT_USER, keyPath_.c_str(), name.c_str(),
                         RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        data.resize(size);
        return RegValue{name, static_cast<RegValueType>(type), data};
    }

    std::string keyPath_;
#else
    static constexpr const char* kKeyName = "HKEY_CURRENT_USER\\SOFTWARE\\KIRVO\\Ombrix";

    void SetUp() override {
        std::string folder =
            (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        file_ = folder_ / "KIRVO" / "Ombrix.reg";
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
    }

    std::string KeyPath() const {
        return "SOFTWARE\\KIRVO\\Ombrix";
    }

    void Store(const std::string& name, RegValueType type,
               const std::vector<std::uint8_t>& data) const {
        RegDocument document = ParseRegFile(ReadFile(file_)).value_or(RegDocument{});
        document.AddKey(kKeyName).SetValue(RegValue{name, type, data});
        WriteFile(file_, SerializeRegFile(document));
    }

    std::optional<RegValue> Stored(const std::string& name) const {
        const std::optional<RegDocument> document = ParseRegFile(ReadFile(file_));
        const RegKey* key = document ? document->FindKey(kKeyName) : nullptr;
        const RegValue* value = key ? key->FindValue(name) : nullptr;
        return value ? std::optional<RegValue>(*value) : std::nullopt;
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
#endif

    // The test's key below HKEY_CURRENT_USER, and the path to give OpenKey for it.
    std::string Key() const {
        return "\\" + KeyPath();
    }

    // Opens the test's key, created when missing.
    void Open(TRegistry& registry) const {
        ASSERT_TRUE(registry.OpenKey(Key(), true));
    }
};
