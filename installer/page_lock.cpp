#include "installer/page_lock.hpp"

#include <utility>

#include "pyglue/error.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace installer {

using pyglue::Ref;

namespace {

// A path as the operating system takes it, or none when the object names no
// file (an ordinary error, cleared: the page's own steps will report it).
class NativeName {
public:
    explicit NativeName(PyObject* path) {
#ifdef _WIN32
        PyObject* text = nullptr;
        if (PyUnicode_FSDecoder(path, &text)) {
            Ref owned = Ref::steal(text);
            wide_ = PyUnicode_AsWideCharString(owned.get(), nullptr);
        }
        if (wide_ == nullptr && !pyglue::clear_if_exception()) throw pyglue::PyErrOccurred{};
#else
        PyObject* bytes = nullptr;
        if (PyUnicode_FSConverter(path, &bytes)) {
            bytes_ = Ref::steal(bytes);  // a bytes object, without NUL inside
        } else if (!pyglue::clear_if_exception()) {
            throw pyglue::PyErrOccurred{};
        }
#endif
    }
    NativeName(const NativeName&) = delete;
    NativeName& operator=(const NativeName&) = delete;
#ifdef _WIN32
    ~NativeName() { PyMem_Free(wide_); }
    explicit operator bool() const noexcept { return wide_ != nullptr; }
    const wchar_t* get() const noexcept { return wide_; }

private:
    wchar_t* wide_ = nullptr;
#else
    explicit operator bool() const noexcept { return static_cast<bool>(bytes_); }
    const char* get() const noexcept { return PyBytes_AS_STRING(bytes_.get()); }

private:
    Ref bytes_;
#endif
};

enum class Wait { yes, no };
enum class Locked { yes, no, interrupted };

#ifdef _WIN32

using Handle = HANDLE;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One byte far beyond the end of any page: Windows locks keep other handles
// from the bytes they cover, and readers and writers of the page, ours
// included, must still reach all of it.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

Handle open_for_lock(const NativeName& name) {
    // Shared for deletion too, so that a new page can still take the name.
    Handle h = CreateFileW(name.get(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(name.get(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return h;
}

void close_handle(Handle h) noexcept { CloseHandle(h); }

// The file's identity; false for anything but a plain file.
bool id_of_handle(Handle h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool id_of_name(const NativeName& name, FileId& id) {
    Handle h = CreateFileW(name.get(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool found = id_of_handle(h, id);
    CloseHandle(h);
    return found;
}

Locked lock_handle(Handle h, Wait wait) {
    OVERLAPPED where = {};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait == Wait::no ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    BOOL ok;
    Py_BEGIN_ALLOW_THREADS
    ok = LockFileEx(h, flags, 0, 1, 0, &where);
    Py_END_ALLOW_THREADS
    return ok ? Locked::yes : Locked::no;
}

void unlock_handle(Handle h) noexcept {
    OVERLAPPED where = {};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    UnlockFileEx(h, 0, 1, 0, &where);
}

#else

using Handle = int;

Handle open_for_lock(const NativeName& name) {
    // No waiting for a writer should the page be a pipe; a page that may only
    // be written is still locked through a write-only descriptor.
    Handle fd = ::open(name.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) fd = ::open(name.get(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    return fd;
}

void close_handle(Handle fd) noexcept { ::close(fd); }

FileId id_from(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The file's identity; false for anything but a plain file.
bool id_of_handle(Handle fd, FileId& id) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return false;
    id = id_from(status);
    return S_ISREG(status.st_mode);
}

bool id_of_name(const NativeName& name, FileId& id) {
    struct stat status;
    if (::stat(name.get(), &status) != 0) return false;
    id = id_from(status);
    return S_ISREG(status.st_mode);
}

// flock, not fcntl: an fcntl lock ends when the process closes any descriptor
// of the file, and the page is opened and closed again under the lock.
Locked lock_handle(Handle fd, Wait wait) {
    const int operation = LOCK_EX | (wait == Wait::no ? LOCK_NB : 0);
    for (;;) {
        int result;
        int error;
        Py_BEGIN_ALLOW_THREADS
        result = ::flock(fd, operation);
        error = errno;
        Py_END_ALLOW_THREADS
        if (result == 0) return Locked::yes;
        if (error != EINTR) return Locked::no;
        if (PyErr_CheckSignals() < 0) return Locked::interrupted;
    }
}

void unlock_handle(Handle fd) noexcept { ::flock(fd, LOCK_UN); }

#endif

}  // namespace

#ifdef _WIN32
const FileLock::Handle FileLock::NONE = INVALID_HANDLE_VALUE;
#else
const FileLock::Handle FileLock::NONE = -1;
#endif

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, NONE)), id_(other.id_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, NONE);
        id_ = other.id_;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
    if (handle_ == NONE) return;
    unlock_handle(handle_);
    close_handle(handle_);
    handle_ = NONE;
}

FileLock FileLock::page(PyObject* path) {
    NativeName name(path);
    if (!name) return {};
    for (;;) {
        Handle handle = open_for_lock(name);
        if (handle == NONE) return {};
        FileId id;
        if (!id_of_handle(handle, id)) {
            close_handle(handle);
            return {};
        }
        const Locked locked = lock_handle(handle, Wait::yes);
        if (locked != Locked::yes) {
            close_handle(handle);
            if (locked == Locked::interrupted) throw pyglue::PyErrOccurred{};
            return {};
        }
        FileId now;
        if (id_of_name(name, now) && now == id) return FileLock(handle, id);
        // The holder before us put a new page in its place: wait for that one.
        unlock_handle(handle);
        close_handle(handle);
    }
}

FileLock FileLock::fresh(PyObject* path) {
    NativeName name(path);
    if (!name) return {};
    Handle handle = open_for_lock(name);
    if (handle == NONE) return {};
    FileId id;
    if (!id_of_handle(handle, id) || lock_handle(handle, Wait::no) != Locked::yes) {
        close_handle(handle);
        return {};
    }
    return FileLock(handle, id);
}

namespace {

bool current_id(PyObject* path, FileId& id) {
    NativeName name(path);
    return name && id_of_name(name, id);
}

}  // namespace

void PageLocks::take(PyObject* path) {
    // A second lock on a file this run holds would wait for ourselves.
    FileId id;
    if (current_id(path, id)) {
        for (const FileLock& lock : held_)
            if (lock.id() == id) return;
    }
    FileLock lock = FileLock::page(path);
    if (lock.held()) held_.push_back(std::move(lock));
}

void PageLocks::before_replace(PyObject* target, PyObject* replacement) {
    pending_ = FileLock{};
    FileId id;
    if (!current_id(target, id)) return;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        if (held_[i].id() == id) {
            pending_ = FileLock::fresh(replacement);
            pending_for_ = i;
            return;
        }
    }
}

void PageLocks::after_replace(bool replaced) noexcept {
    if (!pending_.held()) return;
    if (replaced)
        held_[pending_for_] = std::move(pending_);  // the old page's lock goes now
    else
        pending_ = FileLock{};
}

}  // namespace installer
