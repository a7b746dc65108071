// Shared pieces of the POSIX layer: handle objects, path translation and error mapping.
#pragma once

#include "posix_win32/api.h"

#include <memory>
#include <string>
#include <sys/stat.h>

namespace posix_win32 {

// Every HANDLE is the address of one of these; the registry keeps them alive while in use.
struct HandleObject {
    enum class Kind { File, Event, Find, Thread };
    explicit HandleObject(Kind k) : kind(k) {}
    virtual ~HandleObject() = default;
    const Kind kind;
};

// Registers a new object and returns its handle.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The live object behind a handle when it has the wanted kind; otherwise null and ERROR_INVALID_HANDLE.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle, HandleObject::Kind kind);
// Calls read with the live object behind a handle of the wanted kind while the registry holds
// it, without taking a reference: for a quick look that ends with the call. False and
// ERROR_INVALID_HANDLE when there is none.
bool ReadHandle(HANDLE handle, HandleObject::Kind kind, void (*read)(const HandleObject&, void*),
                void* context);
// Drops the registry's reference to a find handle (findHandle) or to a file or event; false and
// ERROR_INVALID_HANDLE when the handle is not live or of the other group.
bool ReleaseHandle(HANDLE handle, bool findHandle);

// Turns a Windows-form path into a POSIX path. Sets the last error and returns false when the name
// is too long, names another drive or a network share, or holds characters Windows rejects.
bool ToPosixPath(LPCSTR name, std::string& posixPath);
// "Z:\..." for an absolute POSIX path.
std::string ToWindowsPath(const std::string& posixPath);
// Copies text into a caller's buffer the way the Get*PathA calls do: the length without the
// terminator on success, the size needed including it when the buffer is too small.
DWORD CopyPathOut(const std::string& text, DWORD size, LPSTR buffer);

// The Win32 code for an errno value, without looking at the file system.
DWORD ErrorFromErrno(int error);
// Sets the last error for a failed call on a path; ENOENT becomes ERROR_PATH_NOT_FOUND when a
// parent folder is missing and ERROR_FILE_NOT_FOUND otherwise.
void SetErrorForPath(int error, const std::string& posixPath);
// Sets the last error and returns the given failure value.
template <typename T> T Fail(DWORD code, T result) {
    SetLastError(code);
    return result;
}

// Read-only means no write permission bit at all; root bypasses permissions, so callers check it.
inline bool IsReadOnlyMode(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
DWORD AttributesFromMode(mode_t mode);

// Counts the calls of this layer that may change a file's mode or what a name leads to; a note
// taken before one of them is not trusted after it.
std::uint64_t ModeEpoch();
void BumpModeEpoch();
// The process's file-creation mask, read once at start-up (the program never changes it).
mode_t CreationMask();

// FILETIME (100 ns since 1601-01-01 UTC) and POSIX time.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;
FILETIME FileTimeFromTimespec(const timespec& time);
timespec TimespecFromFileTime(const FILETIME& time);
// fstatat(dirFd, path, info, flags) and the creation time in one call (statx where the kernel has
// it): the birth time where the file system keeps one, else the earlier of the change and
// modification times. False with errno set as fstatat sets it.
bool StatWithCreation(int dirFd, const char* path, int flags, struct stat& info, FILETIME& creation);

// Decodes one UTF-8 sequence at text[0..length) (length > 0): its byte count and code point when
// well formed, else minus the length of the maximal ill-formed part, which is replaced as one unit.
int DecodeUtf8(const unsigned char* text, std::size_t length, char32_t& codePoint);
// Lower-case folding for the case-insensitive comparisons (ASCII, Latin, Greek, Cyrillic).
char32_t FoldCase(char32_t c);
// Case-insensitive comparison of two NUL-terminated UTF-8 texts; -1, 0 or 1.
int CompareUtf8IgnoringCase(const unsigned char* a, const unsigned char* b);
// Length of the longest prefix of text[0..limit) that does not end inside a UTF-8 sequence.
std::size_t Utf8BoundaryBefore(const char* text, std::size_t limit);

// Code pages 1250 and 1252, the single-byte code pages the conversions know besides UTF-8.
bool IsSingleByteCodePage(UINT codePage);
char16_t SingleByteToWide(UINT codePage, unsigned char byte);
// The byte of a UTF-16 unit in the code page, or -1 when the code page has no such character.
int WideToSingleByte(UINT codePage, char16_t unit);

} // namespace posix_win32
