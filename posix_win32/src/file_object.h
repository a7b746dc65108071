// The object behind a file handle.
#pragma once

#include "internal.h"

#include <unistd.h>

namespace posix_win32 {

struct FileObject : HandleObject {
    FileObject(int descriptor, DWORD accessRights, bool regularFile)
        : HandleObject(Kind::File), fd(descriptor), access(accessRights), regular(regularFile) {}
    ~FileObject() override { close(fd); }
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    const int fd;
    const DWORD access; // GENERIC_READ / GENERIC_WRITE as requested
    const bool regular; // a pipe or device returns what it has, a file reads on to the end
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
