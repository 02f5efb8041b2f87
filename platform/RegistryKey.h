// What TRegistry stands on: one open key of the settings store. Registry_posix.cpp keeps the
// store in a REGEDIT4 file, Registry_win32.cpp is the system registry; Registry.cpp holds what
// both share (key paths, typed values, messages).
#pragma once

#include "RegFile.h"
#include "Registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRegistryKey {
public:
    virtual ~TRegistryKey() = default;
    // The value with its type and all of its bytes; nullopt when it is missing or cannot be
    // read, also when the key was opened without read access. Names compare without regard
    // to case.
    virtual std::optional<RegValue> Query(const std::string& name) const = 0;
    // Stores `value` under `value.name`, in the store when it returns; false when it cannot be
    // stored (no write access, a name the store cannot hold, the store cannot be written).
    virtual bool Set(const RegValue& value) = 0;
    // Whether Set could store a value of this name, the store itself aside (access, a name the
    // store can hold).
    virtual bool CanSet(const std::string& name) const {
        static_cast<void>(name);
        return true;
    }
    // Stores every value, in order. The file store makes it one update of the file, all of them
    // or, when it fails, none; here one Set after another.
    virtual bool SetAll(const std::vector<RegValue>& values) {
        for (const RegValue& value : values) {
            if (!Set(value)) {
                return false;
            }
        }
        return true;
    }
};

// Opens the key at `path` below `root` (names separated by one '\', none at either end; empty
// for the root itself) with `access` for its values, creating it and the keys above it when it
// is missing and `canCreate`. nullptr when it is missing and may not be created, or it cannot
// be opened or created.
std::unique_ptr<TRegistryKey> OpenRegistryKey(TRootKey root, const std::string& path,
                                              std::uint32_t access, bool canCreate);
