// TRegistry over a REGEDIT4 file. Every write goes straight to the file: under a lock, the file
// is read, the one change is made, and the whole file is replaced atomically (a temporary file
// beside it, flushed, renamed over it). So a save that fails part way leaves the values written
// before it in the file and the later ones as they were, the file on disk is always whole, and
// several objects or processes never lose each other's writes. Reads parse the file afresh,
// which keeps them current at the cost of a few microseconds for a file this size.
#include "Registry_posix.h"
#include "RegistryKey.h"

#include "RegFile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<RegistryWriteFunction> g_writeFunction{&::write};

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded: for a written file it may report
    // the write's failure.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void Reset() { Close(); }

private:
    int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void Release() { path_.clear(); }

private:
    std::string path_;
};

std::string HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string Folder(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Creates the folder and the missing ones above it; private to the user, as the config
// folders are.
bool MakeFolders(const std::string& folder) {
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    char block[8192];
    while (true) {
        const ssize_t n = ::read(fd.Get(), block, sizeof block);
        if (n == 0) {
            return ReadResult::Read;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadResult::Failed;
        }
        content.append(block, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& content) {
    const RegistryWriteFunction write = g_writeFunction.load();
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces the file so that a reader, or the file after a crash, is either the old file or the
// new one, whole.
bool ReplaceFile(const std::string& path, const std::string& content) {
    const std::string folder = Folder(path);
    std::string temporaryPath = folder + "/." + FileName(path) + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporaryPath.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    TemporaryFile temporary(temporaryPath);
    if (!WriteAll(fd.Get(), content) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
        return false;
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        return false;
    }
    temporary.Release();
    // Make the rename itself durable; the file is in place whether or not this succeeds.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Valid()) {
        ::fsync(folderFd.Get());
    }
    return true;
}

// Serialises the updates of all objects and processes. Held only while one change is made.
class StoreLock {
public:
    explicit StoreLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (!fd_.Valid()) {
            return;
        }
        while (::flock(fd_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd_.Reset();
                return;
            }
        }
    }
    bool Held() const { return fd_.Valid(); }

private:
    UniqueFd fd_;
};

// The store as it stands; a missing, unreadable or unparsable file reads as empty.
RegDocument LoadStore() {
    const std::string path = RegistryFilePath();
    std::string content;
    if (path.empty() || ReadWholeFile(path, content) != ReadResult::Read) {
        return {};
    }
    return ParseRegFile(content).value_or(RegDocument{});
}

// Applies one change to the store. `change` returns false when it changed nothing, and the
// file is then left alone. A file that cannot be parsed is copied to .bak before it is
// replaced, so that nothing in it is lost.
bool UpdateStore(const std::function<bool(RegDocument&)>& change) {
    const std::string path = RegistryFilePath();
    if (path.empty() || !MakeFolders(Folder(path))) {
        return false;
    }
    const StoreLock lock(path + ".lock");
    if (!lock.Held()) {
        return false;
    }
    std::string content;
    RegDocument document;
    bool unparsable = false;
    switch (ReadWholeFile(path, content)) {
    case ReadResult::Failed:
        return false;
    case ReadResult::Missing:
        break;
    case ReadResult::Read:
        if (auto parsed = ParseRegFile(content)) {
            document = std::move(*parsed);
        } else {
            unparsable = true;
        }
        break;
    }
    if (!change(document) && !unparsable) {
        return true;
    }
    if (unparsable && !ReplaceFile(path + ".bak", content)) {
        return false;
    }
    return ReplaceFile(path, SerializeRegFile(document));
}

const char* RootName(TRootKey root) {
    switch (root) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    case HKEY_CURRENT_CONFIG:
        return "HKEY_CURRENT_CONFIG";
    }
    return nullptr;
}

} // namespace

std::string RegistryFilePath() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        const std::string home = HomeDirectory();
        if (home.empty()) {
            return {};
        }
        config = home + "/.config";
    }
    while (config.size() > 1 && config.back() == '/') {
        config.pop_back();
    }
    return config + "/KIRVO/Ombrix.reg";
}

RegistryWriteFunction SetRegistryWriteFunction(RegistryWriteFunction function) {
    return g_writeFunction.exchange(function);
}

namespace {

// A key of the file: its full path (root name first) and the access it was opened with.
class TFileKey final : public TRegistryKey {
public:
    TFileKey(std::string fullPath, std::uint32_t access)
        : fullPath_(std::move(fullPath)), access_(access) {}

    std::optional<RegValue> Query(const std::string& name) const override {
        if ((access_ & KEY_QUERY_VALUE) == 0) {
            return std::nullopt;
        }
        const RegDocument document = LoadStore();
        const RegKey* key = document.FindKey(fullPath_);
        const RegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
        if (value == nullptr) {
            return std::nullopt;
        }
        return *value;
    }

    bool Set(const RegValue& value) override {
        if ((access_ & KEY_SET_VALUE) == 0 || !IsWritableRegName(value.name)) {
            return false;
        }
        return UpdateStore([&](RegDocument& document) {
            // A key removed from the file since it was opened comes back: the value is kept.
            RegKey& key = document.AddKey(fullPath_);
            const RegValue* old = key.FindValue(value.name);
            if (old != nullptr && old->type == value.type && old->data == value.data) {
                return false;
            }
            key.SetValue(value);
            return true;
        });
    }

private:
    std::string fullPath_;
    std::uint32_t access_;
};

} // namespace

std::unique_ptr<TRegistryKey> OpenRegistryKey(TRootKey root, const std::string& path,
                                              std::uint32_t access, bool canCreate) {
    const char* rootName = RootName(root);
    if (rootName == nullptr || !IsWritableRegName(path)) {
        return nullptr;
    }
    const std::string fullPath =
        path.empty() ? std::string(rootName) : std::string(rootName) + '\\' + path;
    bool exists = path.empty() || LoadStore().KeyExists(fullPath);
    if (!exists && canCreate) {
        exists = UpdateStore([&](RegDocument& document) {
            if (document.KeyExists(fullPath)) {
                return false;
            }
            document.AddKey(fullPath);
            return true;
        });
    }
    if (!exists) {
        return nullptr;
    }
    return std::make_unique<TFileKey>(fullPath, access);
}
