// How every output file of quendal, quendal-match and the viewer is written:
// whole or not at all. The bytes go to a temporary file beside the target;
// each write, the sync to disk and the close are checked; only then is the
// temporary renamed over the target. On any failure the temporary is removed,
// the file that was there is left as it was, and the error carries the
// system's reason. Plain functions and one RAII class: any thread (the fault
// hook is for tests on one thread).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendal {

// A write that failed: what() is "cannot write PATH: REASON; nothing was
// written", REASON the system's ("No space left on device").
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& path, const std::string& reason);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_, reason_;
};

// A file written in full beside `path` but not yet in its place: several
// files can be made ready and then committed one after another, so that a
// full disk stops all of them before any replaces its file. Dropped without
// commit(), it removes its temporary file.
class PendingFile {
public:
    // Writes, syncs and closes the temporary file; throws WriteError (nothing
    // is left behind then). A file it will replace lends its permissions.
    PendingFile(std::string path, std::string_view content);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Renames the temporary file over `path`; throws WriteError (the
    // temporary removed, the file at `path` as it was).
    void commit();
    const std::string& path() const { return path_; }

private:
    std::string path_, temp_;
};

// PendingFile then commit().
void writeFileAtomically(const std::string& path, std::string_view content);

// The steps of a write a test can make fail.
enum class WriteStep {
    Data,   // the bytes (half of them are written first, as on a full disk)
    Sync,   // the flush to disk
    Close,  // the close
    Rename, // the move into place
};

// Tests only: asked at each step of each write of a file (by its target
// path); an errno value other than 0 makes that step fail with it.
void setWriteFaultForTests(std::function<int(const std::string& path, WriteStep step)> fault);

} // namespace quendal
