// The object behind a file handle.
#pragma once

#include "internal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unistd.h>

namespace posix_win32 {

struct FileObject : HandleObject {
    FileObject(int descriptor, DWORD accessRights, bool regularFile, bool openedAsFolder = false)
        : HandleObject(Kind::File), fd(descriptor), access(accessRights), regular(regularFile),
          folder(openedAsFolder) {}
    ~FileObject() override { close(fd); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    const int fd;
    const DWORD access; // GENERIC_READ / GENERIC_WRITE as requested
    const bool regular; // a pipe or device returns what it has, a file reads on to the end
    // The file pointer of a regular file, kept here: reads and writes go to it directly (pread,
    // pwrite), so a seek costs no call of its own. The descriptor is this object's alone.
    std::atomic<std::int64_t> position{0};
    const bool folder; // opened as a folder (O_DIRECTORY): it is one

    // A folder's note of the file last created in it (CreateFileAtA) and the mode it was created
    // with, so that the calls that follow on that name need not look up what that call established.
    void NoteCreated(const std::string& name, mode_t mode) {
        std::lock_guard guard(noteLock);
        noted = Note{name, mode, ModeEpoch(), true};
    }
    // The noted mode of name, when nothing may have changed it since.
    bool NotedMode(const std::string& name, mode_t& mode) {
        std::lock_guard guard(noteLock);
        if (!noted.valid || noted.epoch != ModeEpoch() || noted.name != name) return false;
        mode = noted.mode;
        return true;
    }

private:
    struct Note {
        std::string name;
        mode_t mode = 0;
        std::uint64_t epoch = 0;
        bool valid = false;
    };
    std::mutex noteLock;
    Note noted;
};

inline std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
    return std::static_pointer_cast<FileObject>(LookupHandle(handle, HandleObject::Kind::File));
}

// For the handle-relative calls: the folder's object and name as one component. Null with the last
// error set for a handle that is not an open file or folder, or a name that is empty (allowed when
// emptyIsFolder: the folder itself), ".", "..", has a separator or a character Windows forbids.
std::shared_ptr<FileObject> LookupFolderName(HANDLE folder, LPCSTR name, std::string& component,
                                             bool emptyIsFolder = false);

} // namespace posix_win32
