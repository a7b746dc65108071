// Inputs on Windows: wide names (so any name works whatever the ANSI code page), the file's own
// attributes and its three times.
#include "archiver/source_file.h"

#include "archiver/system_error_text.h"

namespace {

// Describe masks what the system reports to these bits. The reparse-point and device bits, which
// only choose the kind, are therefore never stored.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;

// Long absolute paths need the \\?\ form to pass MAX_PATH.
std::wstring SystemPath(const std::filesystem::path& path) {
    std::wstring text = path.native();
    // The threshold is 248 characters. Paths that already begin with two backslashes are left as
    // they are. The prefixed form takes the path literally, so forward slashes are turned into
    // backslashes first: a 250-character "C:/a/..." becomes "\\?\C:\a\...".
    if (text.size() >= MAX_PATH - 12 && path.is_absolute() && text.rfind(L"\\\\", 0) != 0) {
        for (auto& c : text)
            if (c == L'/') c = L'\\';
        text.insert(0, L"\\\\?\\");
    }
    return text;
}

// The description from what the system reports of a file or folder.
void Describe(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& creation,
              const FILETIME& access, const FILETIME& write, SourceInfo& info) {
    // The order matters. A link to a folder carries both the reparse-point and directory bits, so
    // it is described as a link. A device is never taken for a file.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info.kind = SourceKind::SymbolicLink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.kind = SourceKind::Directory;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        info.kind = SourceKind::Other;
    } else {
        info.kind = SourceKind::File;
        // The two halves make one 64-bit size: high 1 and low 5 give 4294967301.
        info.size = (static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow;
    }
    info.attributes = attributes & kKeptAttributes;
    // A file with none of the kept bits is marked NORMAL, so a file's stored attributes are never
    // zero.
    if (info.kind == SourceKind::File && info.attributes == 0) info.attributes = FILE_ATTRIBUTE_NORMAL;
    info.creationTime = creation;
    info.lastAccessTime = access;
    info.lastWriteTime = write;
}

bool IsNotFound(DWORD code) {
    // Either code means the path does not exist: the entry itself, or a folder on the way to it.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

Status ReadError(DWORD code) {
    return Status::Error(ErrRead, SystemErrorText(code));
}

} // namespace

Status DescribeSource(const std::filesystem::path& path, SourceInfo& info) {
    info = SourceInfo{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // This reports the entry itself, so a final reparse point is described as a link rather than
    // followed.
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = GetLastError();
        return IsNotFound(code) ? Status::Ok() : ReadError(code);
    }
    Describe(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
             data.ftLastAccessTime, data.ftLastWriteTime, info);
    return Status::Ok();
}

Status DescribeLinkTarget(const std::filesystem::path& link, std::filesystem::path& target,
                          SourceInfo& info) {
    info = SourceInfo{};
    // On Windows the link itself is read by, since opening it goes through to what it leads to.
    target = link;
    // Opened for its attributes only, through the reparse point (folders need backup semantics).
    const HANDLE handle = CreateFileW(SystemPath(link).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return IsNotFound(code) ? Status::Ok() : ReadError(code);
    }
    BY_HANDLE_FILE_INFORMATION data{};
    const BOOL described = GetFileInformationByHandle(handle, &data);
    // The error code is taken at once, before GetFileType and CloseHandle can replace it.
    const DWORD code = GetLastError();
    const DWORD type = GetFileType(handle);
    CloseHandle(handle);
    if (!described) return ReadError(code);
    Describe(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
             data.ftLastAccessTime, data.ftLastWriteTime, info);
    // A link leading to a pipe or a device is not read as a file.
    if (type != FILE_TYPE_DISK) info.kind = SourceKind::Other;
    return Status::Ok();
}

SourceFile::~SourceFile() {
    Close();
}

Status SourceFile::Open(const std::filesystem::path& path) {
    Close();
    if (DeniedForTests(path)) return ReadError(ERROR_ACCESS_DENIED);
    // The file may be read and written by others while it is open, but sharing does not allow it
    // to be deleted or renamed.
    handle = CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ReadError(GetLastError());
    // Reset on each open, so a test's failure limit counts from the start of every file.
    position = 0;
    // A pipe or a device put in the file's place would block or never end.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        Close();
        return Status::Error(ErrRead, "no longer a regular file");
    }
    return Status::Ok();
}

Status SourceFile::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    got = 0;
    while (got < size) {
        const std::uint32_t asked = ReadableNow(size - got);
        // A test's failure limit has been reached. It is reported as a CRC error, the way a
        // damaged disk would report it.
        if (asked == 0) return ReadError(ERROR_CRC);
        DWORD n = 0;
        if (!ReadFile(handle, buffer + got, asked, &n, nullptr)) return ReadError(GetLastError());
        // Zero bytes means the end of the file. So the buffer is filled completely except at the
        // end, and got falls short of size only there.
        if (n == 0) break;
        got += n;
        position += n;
    }
    return Status::Ok();
}

void SourceFile::Close() {
    // Calling Close twice does nothing, which lets Open and the destructor both call it.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::filesystem::path* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        // Access 0 asks for attributes only; backup semantics lets folders be opened too.
        const HANDLE handle = CreateFileW(SystemPath(*paths[i]).c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // A path that cannot be opened or described never counts as the same file.
        if (handle == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = GetFileInformationByHandle(handle, &info[i]);
        CloseHandle(handle);
        if (!ok) return false;
    }
    // The file index is split into two halves, and both must match along with the volume.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}
