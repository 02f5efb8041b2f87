// TRegistry over a REGEDIT4 file. Every update goes straight to the file: under a lock, the file
// is read, the change (one value, or all the values a save held) is made, and the whole file is
// replaced atomically (a temporary file beside its target, flushed, renamed over it; a symbolic
// link is written through to the file it names). So the file on disk is always whole, and
// several objects or processes never lose each other's writes; temporary files left by a save
// that was killed are removed by the next one.
//
// The file is parsed once for each version of it: the document is kept with the file's identity
// (device, inode, size, change and modification times) and read again only when that changes,
// so a load of many values parses once, however large the file.
//
// A file with lines that cannot be read, or an export of Windows' own editor, is read for
// every line that parses; its original is kept beside it as Ombrix.reg.bak (or .bak.1, .bak.2
// ... when an earlier backup of other content is there: a backup is never overwritten) before
// the file is first replaced, and TakeRegistryStoreNotice says so once.
//
// Only a regular file of at most MaxStoreBytes is read. Anything else at the file's place (a
// FIFO, a device or a link to one, a huge or sparse file) is moved aside to the first free
// backup name, never deleted, the settings start from their defaults, and the notice says so
// in the same words.
#include "Registry_posix.h"
#include "RegistryKey.h"

#include "RegFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<RegistryWriteFunction> g_writeFunction{&::write};
std::atomic<std::uint64_t> g_parses{0};
std::atomic<std::uint64_t> g_saves{0};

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

// The largest settings file that is read. The window's own settings take a few KB; this leaves
// room for some tens of thousands of values of other programs (an imported export, say), while
// the worst file under it still loads in a fraction of a second and some tens of MB. A larger
// file is no settings file of ours: it is set aside rather than read.
constexpr off_t MaxStoreBytes = off_t{1} << 20;

// Opens without ever waiting: O_NONBLOCK keeps a FIFO from blocking the open until a writer
// comes, O_NOCTTY keeps a terminal from becoming ours.
int OpenForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Reads to the end, or up to `limit` bytes and one more: a file that grew past the limit
// since it was looked at shows as longer than the limit, and no more of it is read.
bool ReadAll(int fd, std::string& content, std::size_t limit) {
    content.clear();
    char block[65536];
    while (content.size() <= limit) {
        const std::size_t wanted = std::min(sizeof block, limit + 1 - content.size());
        const ssize_t n = ::read(fd, block, wanted);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.append(block, static_cast<std::size_t>(n));
    }
    return true;
}

enum class ReadResult { Read, Missing, Failed };

// A regular file of at most `limit` bytes; any other is Failed.
ReadResult ReadWholeFile(const std::string& path, std::string& content, std::size_t limit) {
    UniqueFd fd(OpenForReading(path));
    if (!fd.Valid()) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > limit) {
        return ReadResult::Failed;
    }
    return ReadAll(fd.Get(), content, limit) && content.size() <= limit ? ReadResult::Read
                                                                        : ReadResult::Failed;
}

// The file a path leads to through any symbolic links, itself when it is none; a link to a
// file that does not exist yet leads to where that file will be.
std::string ResolvedPath(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            return path;
        }
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : Folder(path) + "/" + target;
    }
    return path;
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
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
// new one, whole. `path` is a file, not a link.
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

// Temporary files of a save (".<name>.XXXXXX" beside the file) that a killed save left.
// Called under the store's lock, when no save of ours is under way.
void RemoveStaleTemporaries(const std::string& file) {
    const std::string folder = Folder(file);
    const std::string prefix = "." + FileName(file) + ".";
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
            continue;
        }
        const std::string_view suffix = name.substr(prefix.size());
        if (std::all_of(suffix.begin(), suffix.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); })) {
            stale.emplace_back(name);
        }
    }
    for (const std::string& name : stale) {
        struct stat info {};
        const std::string path = folder + "/" + name;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            ::unlink(path.c_str());
        }
    }
}

// Keeps `content`, the file at `path` as it was read, in the first of path.bak, path.bak.1 ...
// that is free, or returns the one that already holds exactly this content. Empty when it
// cannot be kept. An existing backup is never written over.
std::string KeepOriginal(const std::string& path, const std::string& content) {
    for (int number = 0; number < 1000; ++number) {
        const std::string backup =
            path + ".bak" + (number == 0 ? std::string() : "." + std::to_string(number));
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string existing;
            const ReadResult read = ReadWholeFile(backup, existing, content.size());
            if (read == ReadResult::Read && existing == content) {
                return backup;
            }
            if (read != ReadResult::Missing) {
                break; // someone else's, or unreadable: the next name
            }
            UniqueFd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!fd.Valid()) {
                if (errno == EEXIST) {
                    continue; // made meanwhile: look at it again
                }
                return {};
            }
            if (!WriteAll(fd.Get(), content) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
                ::unlink(backup.c_str());
                return {};
            }
            return backup;
        }
    }
    return {};
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity Of(const struct stat& info) {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// One version of the file, as read.
struct StoreVersion {
    RegDocument document;
    // The file had lines that could not be read or was an export of Windows' own editor: the
    // next save rewrites it, and keeps the original first.
    bool rewritten = false;
    std::string content; // the original, kept only while it may need a backup
    std::string backup;  // where it was kept
    // Something that is no settings file is at the file's place and could not be set aside:
    // nothing is written there (a save would write through a link to a device).
    bool refused = false;
};

// The last version read, for as long as the file stays the same.
struct StoreCache {
    std::mutex mutex;
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const StoreVersion> version;
};

StoreCache& Cache() {
    static StoreCache cache;
    return cache;
}

std::mutex g_noticeMutex;
std::string g_notice;
// Versions already announced, by their backup's path: each is told once.
std::set<std::string> g_announced;

void Tell(std::string notice, const std::string& toldOnceFor) {
    const std::lock_guard lock(g_noticeMutex);
    if (g_announced.insert(toldOnceFor).second) {
        g_notice = std::move(notice);
    }
}

void Announce(const std::string& path, const RegFileContent& read, const std::string& backup) {
    std::string notice = "The settings file " + path;
    if (read.skippedLines > 0) {
        notice += " had " + std::to_string(read.skippedLines) +
                  (read.skippedLines == 1 ? " line" : " lines") +
                  " that could not be read (the first, line " +
                  std::to_string(read.firstError.line) + ": " + read.firstError.message +
                  "); the other settings were read";
    } else {
        notice += " was written by Windows' own registry editor; it was read and will be saved "
                  "as REGEDIT4";
    }
    notice += backup.empty() ? ". Its original could not be kept beside it, so it will not "
                               "be replaced"
                             : ". The original is kept as " + backup;
    Tell(std::move(notice), backup.empty() ? path : backup);
}

// 2147483648 as 2,147,483,648.
std::string GroupedDigits(std::uintmax_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// What is at the file's place, when it is no settings file this store reads.
std::string NotASettingsFile(const struct stat& info, bool link) {
    const std::string through = link ? "a link to " : "";
    if (S_ISFIFO(info.st_mode)) {
        return through + "a FIFO";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return through + "a device";
    }
    if (S_ISSOCK(info.st_mode)) {
        return through + "a socket";
    }
    if (S_ISREG(info.st_mode) && info.st_size > MaxStoreBytes) {
        return through + "a file of " + GroupedDigits(static_cast<std::uintmax_t>(info.st_size)) +
               " bytes, more than the " + GroupedDigits(MaxStoreBytes) +
               " (1 MB) a settings file may have";
    }
    return {};
}

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves what is at `path` (the directory entry itself: a link is moved, not what it names) to
// the first free backup name, under the store's lock and only while it is still the entry that
// was looked at. The backup's path, or empty when it could not be moved. `locked`: the caller
// holds the lock already (a second lock of our own would wait for ever).
std::string SetAside(const std::string& path, const struct stat& seen, bool locked) {
    std::optional<StoreLock> lock;
    if (!locked) {
        lock.emplace(path + ".lock");
    }
    struct stat now {};
    if ((lock && !lock->Held()) || ::lstat(path.c_str(), &now) != 0 || !SameEntry(now, seen)) {
        return {};
    }
    for (int number = 0; number < 1000; ++number) {
        const std::string backup =
            path + ".bak" + (number == 0 ? std::string() : "." + std::to_string(number));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
            return backup;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return {};
        }
        // A file system without the no-replace rename: a second name, then the first goes.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), 0) == 0) {
            ::unlink(path.c_str());
            return backup;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

// Sets aside what is at the file's place and says so; the store starts empty.
std::shared_ptr<const StoreVersion> RefuseFile(const std::string& path, const std::string& what,
                                               bool locked) {
    struct stat entry {};
    auto version = std::make_shared<StoreVersion>();
    const std::string backup =
        ::lstat(path.c_str(), &entry) == 0 ? SetAside(path, entry, locked) : "";
    version->refused = backup.empty();
    std::string notice = "The settings file " + path + " is " + what +
                         "; it was not read, and the settings start from their defaults";
    notice += backup.empty() ? ". It could not be set aside, so it will not be replaced"
                             : ". The original is kept as " + backup;
    Tell(std::move(notice), backup.empty() ? path : backup);
    return version;
}

// The file as it stands, parsed only when it changed since it was last read; nullptr when it
// cannot be read. A missing file is an empty document. `locked`: the caller holds the store's
// lock.
std::shared_ptr<const StoreVersion> LoadVersion(const std::string& path, bool locked) {
    StoreCache& cache = Cache();
    UniqueFd fd(OpenForReading(path));
    struct stat info {};
    if (!fd.Valid()) {
        if (errno == ENXIO) {
            // A socket, or a FIFO with no writer on a system that refuses such an open.
            struct stat entry {};
            if (::stat(path.c_str(), &entry) == 0) {
                return RefuseFile(path, NotASettingsFile(entry, false), locked);
            }
        }
        if (errno != ENOENT) {
            return nullptr;
        }
        return std::make_shared<const StoreVersion>();
    }
    if (::fstat(fd.Get(), &info) != 0) {
        return nullptr;
    }
    if (const std::string what = NotASettingsFile(info, IsLink(path)); !what.empty()) {
        fd.Reset();
        return RefuseFile(path, what, locked);
    }
    const FileIdentity identity = FileIdentity::Of(info);
    {
        const std::lock_guard lock(cache.mutex);
        if (cache.version && cache.path == path && cache.identity == identity) {
            return cache.version;
        }
    }
    auto version = std::make_shared<StoreVersion>();
    std::string content;
    if (!ReadAll(fd.Get(), content, static_cast<std::size_t>(MaxStoreBytes))) {
        return nullptr;
    }
    if (content.size() > static_cast<std::size_t>(MaxStoreBytes)) {
        info.st_size = static_cast<off_t>(content.size()); // it grew since fstat
        fd.Reset();
        return RefuseFile(path, NotASettingsFile(info, IsLink(path)), locked);
    }
    ++g_parses;
    RegFileContent read = ReadRegFile(content);
    version->document = std::move(read.document);
    if (read.skippedLines > 0 || read.unicodeExport) {
        version->rewritten = true;
        version->backup = KeepOriginal(path, content);
        if (version->backup.empty()) {
            version->content = std::move(content); // kept for the next attempt
        }
        Announce(path, read, version->backup);
    }
    const std::lock_guard lock(cache.mutex);
    cache.path = path;
    cache.identity = identity;
    cache.version = version;
    return version;
}

// The store as it stands; a missing or unreadable file reads as empty.
std::shared_ptr<const StoreVersion> LoadStore() {
    const std::string path = RegistryFilePath();
    std::shared_ptr<const StoreVersion> version;
    if (!path.empty()) {
        version = LoadVersion(path, false);
    }
    return version ? version : std::make_shared<const StoreVersion>();
}

// Applies one change to the store. `change` returns false when it changed nothing, and the
// file is then left alone, unless it is to be rewritten anyway: its original is then kept as a
// backup first, and without one it is not replaced.
bool UpdateStore(const std::function<bool(RegDocument&)>& change) {
    const std::string path = RegistryFilePath();
    if (path.empty() || !MakeFolders(Folder(path))) {
        return false;
    }
    const StoreLock lock(path + ".lock");
    if (!lock.Held()) {
        return false;
    }
    const std::shared_ptr<const StoreVersion> current = LoadVersion(path, true);
    if (!current || current->refused) {
        return false;
    }
    RegDocument document = current->document;
    if (!change(document) && !current->rewritten) {
        return true;
    }
    if (current->rewritten && current->backup.empty() &&
        KeepOriginal(path, current->content).empty()) {
        return false;
    }
    const std::string target = ResolvedPath(path);
    RemoveStaleTemporaries(target);
    if (target != path) {
        RemoveStaleTemporaries(path);
    }
    std::string content = SerializeRegFile(document);
    if (!ReplaceFile(target, content)) {
        return false;
    }
    ++g_saves;
    // The file just written is the version to read next: no need to parse it again.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        auto version = std::make_shared<StoreVersion>();
        version->document = std::move(document);
        StoreCache& cache = Cache();
        const std::lock_guard cacheLock(cache.mutex);
        cache.path = path;
        cache.identity = FileIdentity::Of(info);
        cache.version = std::move(version);
    }
    return true;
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
    return config + "/" + SettingsOrganization + "/Ombrix.reg";
}

RegistryWriteFunction SetRegistryWriteFunction(RegistryWriteFunction function) {
    return g_writeFunction.exchange(function);
}

std::uint64_t RegistryFileParses() {
    return g_parses;
}

std::uint64_t RegistryFileSaves() {
    return g_saves;
}

std::string TakeRegistryStoreNotice() {
    const std::lock_guard lock(g_noticeMutex);
    std::string notice;
    notice.swap(g_notice);
    return notice;
}

std::string RegistryStoreWriteProblem() {
    const std::string path = RegistryFilePath();
    if (path.empty()) {
        return "no home folder was found to keep them in";
    }
    const auto failed = [](int error, const std::string& what) {
        return what + ": " + SystemErrorText(static_cast<std::uint32_t>(error));
    };
    const std::string folder = Folder(path);
    if (!MakeFolders(folder)) {
        const int error = errno;
        return failed(error, "the folder " + folder + " cannot be made");
    }
    // What a save does, up to the rename: read the file, write a temporary file beside the
    // file the links lead to, take the lock.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (const int error = errno; error != ENOENT) {
            return failed(error, path);
        }
    } else if (S_ISDIR(info.st_mode)) {
        return path + " is a folder";
    } else if (const std::string what = NotASettingsFile(info, IsLink(path)); !what.empty()) {
        return path + " is " + what + ", and could not be set aside";
    } else {
        const UniqueFd file(OpenForReading(path));
        if (!file.Valid()) {
            const int error = errno;
            return failed(error, path + " cannot be read");
        }
    }
    const std::string target = ResolvedPath(path);
    std::string probe = Folder(target) + "/." + FileName(target) + ".XXXXXX";
    const UniqueFd written(::mkostemp(probe.data(), O_CLOEXEC));
    if (!written.Valid()) {
        const int error = errno;
        return failed(error, "the folder " + Folder(target) + " cannot be written");
    }
    ::unlink(probe.c_str());
    const std::string lockPath = path + ".lock";
    const UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid()) {
        const int error = errno;
        return failed(error, lockPath + " cannot be opened");
    }
    return {};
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
        const std::shared_ptr<const StoreVersion> store = LoadStore();
        const RegKey* key = store->document.FindKey(fullPath_);
        const RegValue* value = key != nullptr ? key->FindValue(name) : nullptr;
        if (value == nullptr) {
            return std::nullopt;
        }
        return *value;
    }

    bool Set(const RegValue& value) override { return SetAll({value}); }

    bool CanSet(const std::string& name) const override {
        return (access_ & KEY_SET_VALUE) != 0 && IsWritableRegName(name);
    }

    bool SetAll(const std::vector<RegValue>& values) override {
        if (!std::all_of(values.begin(), values.end(),
                         [this](const RegValue& v) { return CanSet(v.name); })) {
            return false;
        }
        return UpdateStore([&](RegDocument& document) {
            // A key removed from the file since it was opened comes back: the values are kept.
            RegKey& key = document.AddKey(fullPath_);
            bool changed = false;
            for (const RegValue& value : values) {
                const RegValue* old = key.FindValue(value.name);
                if (old == nullptr || old->type != value.type || old->data != value.data) {
                    key.SetValue(value);
                    changed = true;
                }
            }
            return changed;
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
    bool exists = path.empty() || LoadStore()->document.KeyExists(fullPath);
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
