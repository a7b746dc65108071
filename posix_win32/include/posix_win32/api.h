// The Win32 calls and types that the non-GUI code makes, provided on POSIX systems.
// Semantics follow what the callers expect of Windows: drive Z: is the POSIX root, backslash
// is the separator, paths are limited to MAX_PATH bytes, and UTF-8 is the ANSI code page.
//
// Paths: "Z:\a", "z:/a" and "\a" name /a; names without a drive are relative to the current folder;
// "." and ".." are resolved by name, as Windows does; other drives do not exist
// (ERROR_PATH_NOT_FOUND); network names give ERROR_BAD_NETPATH; names of MAX_PATH bytes or more give
// ERROR_FILENAME_EXCED_RANGE; characters Windows forbids in names (< > : " | ? * and controls) give
// ERROR_INVALID_NAME. Names are case-sensitive. Paths handed back are in "Z:\..." form.
// Not modelled: sharing modes, named events, trailing dots and spaces being dropped from names.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#error "posix_win32 is for POSIX builds only"
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY

using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using CHAR = char;
using WCHAR = char16_t; // UTF-16 code unit, as on Windows
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;
using PLONG = LONG*;
using LPLONG = LONG*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using HMODULE = struct PosixModule*;
using HINSTANCE = HMODULE;
using HLOCAL = void*;
using FARPROC = void (*)();

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

// Access, sharing and creation.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// File attributes. Only read-only and directory are kept on POSIX.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001u

// Error codes.
#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_SEEK_ON_DEVICE 132L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_DIRECTORY 267L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_IO_DEVICE 1117L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// Waiting.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Console control events (no console sends them here; the tool's handler logic is tested with them).
#define CTRL_C_EVENT 0u
#define CTRL_BREAK_EVENT 1u
#define CTRL_CLOSE_EVENT 2u
#define CTRL_LOGOFF_EVENT 5u
#define CTRL_SHUTDOWN_EVENT 6u

// Text conversion.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// Message formatting.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

// C runtime path-splitting limits.
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

using GetDiskFreeSpaceExAProc = BOOL (*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);

// Errors.
DWORD GetLastError();
void SetLastError(DWORD code);

// Files.
// FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link as the last component is not followed; the call fails
// (ERROR_CANT_RESOLVE_FILENAME) instead of opening the link itself as Windows would.
// FILE_FLAG_BACKUP_SEMANTICS with OPEN_EXISTING and no GENERIC_WRITE opens a folder too: a handle for
// the handle-relative calls below and GetFileInformationByHandle, which cannot be read or written.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// The volume serial number is folded from the device number and the file index is the inode, so two
// handles name the same file exactly when both agree.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
// Folders report FILE_ATTRIBUTE_DIRECTORY, every other file FILE_ATTRIBUTE_ARCHIVE, and either adds
// FILE_ATTRIBUTE_READONLY when it has no write permission bit. Setting read-only on a file clears its
// write bits and clearing it gives the owner writing back; folders keep their permissions. A symbolic
// link is not followed: it reports FILE_ATTRIBUTE_REPARSE_POINT, with FILE_ATTRIBUTE_DIRECTORY when
// it leads to a folder, as Windows reports its links.
DWORD GetFileAttributesA(LPCSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
// One exact name: wildcards give ERROR_INVALID_NAME. There is no FindNextFileA.
HANDLE FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);
BOOL DeleteFileA(LPCSTR name);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR name);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempName);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);

// Handle-relative calls (POSIX only; Windows reaches the same through the root handle of its native
// calls, which this program does not use). folder is an open folder (CreateFileA or CreateFileAtA with
// FILE_FLAG_BACKUP_SEMANTICS), name one component in it: no separator, not "." or "..". A symbolic
// link at name is never followed: opening one fails with ERROR_CANT_RESOLVE_FILENAME (as a folder
// through FILE_FLAG_BACKUP_SEMANTICS too; something else than a folder gives ERROR_DIRECTORY), the
// look-up reports it as a reparse point, deleting removes the link itself, and its attributes are not
// set. The rules of the path calls (read-only files, folders) hold as they stand. A file just made
// through CreateFileAtA is not looked up again by the calls that follow on its name until a call of
// this layer may have changed it; its mode is taken from the umask, which is read once at start-up
// (the program must not change it).
HANDLE CreateFileAtA(HANDLE folder, LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
HANDLE FindFirstFileAtA(HANDLE folder, LPCSTR name, LPWIN32_FIND_DATAA data);
BOOL CreateDirectoryAtA(HANDLE folder, LPCSTR name);
BOOL DeleteFileAtA(HANDLE folder, LPCSTR name);
// An empty name: the folder itself (whose permissions stay as they are, as for SetFileAttributesA).
BOOL SetFileAttributesAtA(HANDLE folder, LPCSTR name, DWORD attributes);

// Modules: null or the program's file name gives the program, "kernel32.dll" (any case) a stand-in
// whose GetProcAddress knows the file calls looked up at run time. The stand-in has no file name.
HMODULE GetModuleHandleA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Times.
// Uses the zone offset in force at the given moment, not today's offset as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME system);
BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

// Events and waiting.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Threads, as the C runtime starts them. The thread runs detached: its handle can be closed but
// not waited for (WaitForSingleObject takes events only); callers signal their own end.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlags, unsigned* threadId);

// The processor count is the only field filled; the others are 0.
struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
void GetSystemInfo(LPSYSTEM_INFO info);

// Text: CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 are all UTF-8. Ill-formed input becomes U+FFFD
// per maximal ill-formed part unless MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS ask for
// ERROR_NO_UNICODE_TRANSLATION. Code pages 1250 and 1252 convert exactly, one byte per UTF-16
// unit; a unit they lack becomes the default character ('?') and sets *usedDefault (this layer
// never substitutes a look-alike, so WC_NO_BEST_FIT_CHARS changes nothing). Other code pages give
// ERROR_INVALID_PARAMETER. lstrcmpiA and _mbsicmp fold case for Latin, Greek and Cyrillic and
// order by code point; lstrcpynA, LoadStringA and _mbsnbcpy never cut a character in two.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, LPBOOL usedDefault);
// The ANSI code page: CP_UTF8 here.
UINT GetACP();
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int size);
int lstrcmpiA(LPCSTR a, LPCSTR b);

// Messages and string resources. FormatMessageA knows the system texts (in English) of the error
// codes this layer sets, and FORMAT_MESSAGE_FROM_STRING; inserts are never expanded. The string
// table is the program's own whatever the instance; LoadStringW with size 0 stores a pointer to the
// read-only, terminated text in the buffer and returns its length.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
HLOCAL LocalFree(HLOCAL memory);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);

// C runtime pieces of the Microsoft library.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);
int _mbsicmp(const unsigned char* a, const unsigned char* b);
unsigned char* _mbsnbcpy(unsigned char* dest, const unsigned char* source, std::size_t count);

// UTF-16 literals: L"..." on Windows, u"..." here.
#define WIDE_TEXT(s) u##s
