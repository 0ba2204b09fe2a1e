// Locks that keep install runs of different processes apart. The lock sits on
// the page file itself, so it also works in a folder where no new file can be
// made, and it is shared by every process that opens the page (flock on
// POSIX, LockFileEx on Windows).
#pragma once
#include <Python.h>

#include <cstdint>
#include <vector>

namespace installer {

// Which file a name leads to: device and file number.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// An exclusive lock on one file, held while the object lives.
class FileLock {
public:
    FileLock() noexcept = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // The file `path` names, locked once no other process holds it and
    // while it is still the file that `path` names (a holder may have put a
    // new page in its place meanwhile). Empty when the file cannot be opened
    // or locked: the steps on that page then report it themselves. Throws
    // pyglue::PyErrOccurred only for an error that is not an Exception (an
    // interruption while waiting).
    static FileLock page(PyObject* path);

    // A file that no other process knows by name yet, locked at once.
    static FileLock fresh(PyObject* path);

    bool held() const noexcept { return handle_ != NONE; }
    const FileId& id() const noexcept { return id_; }

private:
#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif
    static const Handle NONE;

    FileLock(Handle handle, FileId id) noexcept : handle_(handle), id_(id) {}
    void release() noexcept;

    Handle handle_ = NONE;
    FileId id_;
};

// The locks of one install run. A page replaced during the run keeps its
// lock: the new file is locked before it takes the page's name, so a process
// that opens the page afterwards still waits for this run to end.
class PageLocks {
public:
    // Locks the page at `path`, unless this run already holds that file.
    void take(PyObject* path);

    // `replacement` is about to take the place of `target`.
    void before_replace(PyObject* target, PyObject* replacement);
    // The replace happened (true) or failed (false).
    void after_replace(bool replaced) noexcept;

private:
    std::vector<FileLock> held_;
    std::size_t pending_for_ = 0;
    FileLock pending_;
};

}  // namespace installer
