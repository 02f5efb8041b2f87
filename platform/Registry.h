// A registry object in the manner of the class library's: it opens one key below a root key
// and reads and writes typed values in it. The class (Registry.cpp) stands on an open key of a
// store (RegistryKey.h): on POSIX a REGEDIT4 text file (Registry_posix.cpp), on Windows the
// real registry (Registry_win32.cpp).
//
// Threads: one object belongs to one thread at a time; TakeRegistryStoreNotice, any thread. Several
// objects, in this process or in others, may work on the store at once: every write is a whole,
// atomic update of the store.
#pragma once

#include "Errors.h"

#include <cstdint>
#include <memory>
#include <string>

// The organisation the program's settings are kept under: the key SOFTWARE\KIRVO\... of the
// registry, the folder KIRVO of the user's config folder on POSIX. Everything the program
// stores goes under it (the crossdating view's own settings too).
inline constexpr const char* SettingsOrganization = "KIRVO";

// Root keys, numbered as the registry numbers them.
enum TRootKey : std::uint32_t {
    HKEY_CLASSES_ROOT = 0x80000000u,
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
    HKEY_USERS = 0x80000003u,
    HKEY_CURRENT_CONFIG = 0x80000005u,
};

// Access rights of an opened key, numbered as the registry numbers them. Reads need
// KEY_QUERY_VALUE, writes KEY_SET_VALUE.
enum TRegAccess : std::uint32_t {
    KEY_QUERY_VALUE = 0x0001u,
    KEY_SET_VALUE = 0x0002u,
    KEY_CREATE_SUB_KEY = 0x0004u,
    KEY_ENUMERATE_SUB_KEYS = 0x0008u,
    KEY_NOTIFY = 0x0010u,
    KEY_CREATE_LINK = 0x0020u,
    KEY_READ = 0x20019u,
    KEY_WRITE = 0x20006u,
    KEY_ALL_ACCESS = 0xF003Fu,
};

// Raised by the typed reads and writes; the message names the value.
class ERegistryException final : public Exception {
public:
    using Exception::Exception;
};

// What the store has to tell the user about itself, once: on the file store, that the file
// had lines that could not be read, or was an export of Windows' own editor, and where its
// original was kept. Empty when there is nothing new to say.
std::string TakeRegistryStoreNotice();

// Why a save to the store would fail as things stand, in words for the user; empty when it
// can be saved. On the file store: the file is a folder, a loop of links or unreadable, or
// its folder cannot be made or written. Makes the store's folder and lock file, as a save
// would, and leaves no other trace.
std::string RegistryStoreWriteProblem();

class TRegistry {
public:
    // Root HKEY_CURRENT_USER, access KEY_ALL_ACCESS, no key open.
    TRegistry();
    virtual ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const;
    // Closes the open key.
    void SetRootKey(TRootKey root);
    std::uint32_t Access() const;
    // Applies to keys opened afterwards.
    void SetAccess(std::uint32_t access);

    // Opens `key`, a path of names separated by '\': from the root when it starts with '\' or
    // no key is open, else below the open key. With `canCreate` a missing key is created (and
    // the keys above it). Returns false, leaving the open key as it was, when the key is
    // missing and may not be created or cannot be created.
    bool OpenKey(const std::string& key, bool canCreate);
    // Path of the open key below the root, without a leading '\'; empty when none is open.
    std::string CurrentPath() const;
    bool HasOpenKey() const;
    void CloseKey();

    // Value names compare without regard to case. False when no key is open.
    bool ValueExists(const std::string& name) const;

    // Reads raise ERegistryException "Invalid data type for '<name>'" for a value of another
    // type, and "Failed to get data for '<name>'" for a missing value, data larger than the
    // type (4 bytes for integers and booleans, 8 for floats), no open key or no read access.
    // A string value is REG_SZ or REG_EXPAND_SZ (left unexpanded), read up to its first NUL;
    // a missing string value reads as empty.
    std::string ReadString(const std::string& name) const;
    // REG_DWORD, signed.
    std::int32_t ReadInteger(const std::string& name) const;
    // REG_DWORD; any value but 0 is true.
    bool ReadBool(const std::string& name) const;
    // REG_BINARY of exactly 8 bytes: an IEEE 754 double, little-endian.
    double ReadFloat(const std::string& name) const;

    // Each write is in the store when it returns; it raises ERegistryException
    // "Failed to set data for '<name>'" when no key is open, the key was opened without write
    // access, the name cannot be stored, or the store cannot be written. A failed write leaves
    // the store as it was.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, std::int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteFloat(const std::string& name, double value);

    // Held writes, for a save of many values. After HoldWrites the writes are checked as above
    // (an open key, write access, a name the store can hold) and kept in this object, where its
    // reads see them; FlushWrites then puts them all in the store in one update (the file store
    // rewrites its file once) and raises "Failed to set data for '<name>'", naming the first
    // held value, when the store cannot be written: on the file store none of them is stored
    // then. Afterwards writes go straight to the store again. Opening a key, closing it and
    // destroying the object flush what is still held, dropping a failure.
    void HoldWrites();
    void FlushWrites();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
