// What the archiver reads from the file system: the description of an input (kind, size,
// attributes, times) and the contents of input files.
#pragma once

#include "common/status.h"
#include "win32_platform.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

enum class SourceKind { Missing, File, Directory, SymbolicLink, Other };

struct SourceInfo {
    SourceKind kind = SourceKind::Missing;
    std::uint64_t size = 0;
    // Win32 attributes as stored: READONLY, HIDDEN, SYSTEM, DIRECTORY, ARCHIVE, NORMAL.
    std::uint32_t attributes = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
};

// Describes path without following a final symbolic link. An error (ErrRead, the system's reason)
// only when the system cannot tell; a path that does not exist gives SourceKind::Missing.
Status DescribeSource(const std::filesystem::path& path, SourceInfo& info);

// Describes what the symbolic link (on Windows: reparse point) at link leads to, for an input the
// user named. target is the path to read it by: on Linux the resolved path (files are opened
// without following a final link), on Windows the link itself (the system follows it). A link
// to nothing gives SourceKind::Missing; an error (ErrRead) when the system cannot tell.
Status DescribeLinkTarget(const std::filesystem::path& link, std::filesystem::path& target, SourceInfo& info);

// One input file opened for reading.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Errors are ErrRead with the system's reason.
    Status Open(const std::filesystem::path& path);
    // Reads up to size bytes; got 0 at the end of the file, and fewer than size only there.
    Status Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got);
    void Close();

    // Tests: a read fails, as on a damaged disk, once a file has given this many bytes (0: never).
    static void FailReadsBeyond(std::uint64_t bytes) { failReadsBeyond = bytes; }
    // Tests: opening these files and listing these folders is refused as another user's would
    // be (root reads whatever its permissions say, so they cannot show it). Empty: none.
    static void DenyForTests(std::vector<std::filesystem::path> paths) { deniedForTests = std::move(paths); }
    static bool DeniedForTests(const std::filesystem::path& path) {
        for (const auto& denied : deniedForTests)
            if (denied.lexically_normal() == path.lexically_normal()) return true;
        return false;
    }

private:
    // The part of size bytes that may be read before the failure a test asked for.
    std::uint32_t ReadableNow(std::uint32_t size) const {
        if (failReadsBeyond == 0) return size;
        return position >= failReadsBeyond
                   ? 0
                   : static_cast<std::uint32_t>(std::min<std::uint64_t>(size, failReadsBeyond - position));
    }

#ifdef _WIN32
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int descriptor = -1;
    std::uint64_t sizeAtOpen = 0;
#endif
    std::uint64_t position = 0; // bytes read so far
    static inline std::uint64_t failReadsBeyond = 0;
    static inline std::vector<std::filesystem::path> deniedForTests;
};

// True when both paths name the same existing file (same volume and file number).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
