// Inputs on Linux: names are bytes, times come from stat (no creation time there, so the
// creation time is the last-write time), and read-only means no write permission bit.
#include "archiver/source_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL; // 1970-01-01 in FILETIME ticks

FILETIME ToFileTime(const timespec& time) {
    const std::int64_t ticks = kUnixEpochTicks + static_cast<std::int64_t>(time.tv_sec) * 10000000 +
                               static_cast<std::int64_t>(time.tv_nsec) / 100;
    const auto value = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

Status ReadError(int error) {
    return Status::Error(ErrRead, std::strerror(error));
}

} // namespace

Status DescribeSource(const std::filesystem::path& path, SourceInfo& info) {
    info = SourceInfo{};
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
        return ReadError(errno);
    }
    if (S_ISLNK(status.st_mode)) {
        info.kind = SourceKind::SymbolicLink;
    } else if (S_ISDIR(status.st_mode)) {
        info.kind = SourceKind::Directory;
        // Folders carry no read-only mark: a read-only folder would refuse its own contents
        // when an extractor restores the attribute before filling it.
        info.attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(status.st_mode)) {
        info.kind = SourceKind::File;
        info.size = static_cast<std::uint64_t>(status.st_size);
        const bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        // Windows marks every new file for backup; a Linux file gets the same mark.
        info.attributes = FILE_ATTRIBUTE_ARCHIVE | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
    } else {
        info.kind = SourceKind::Other;
    }
    info.lastWriteTime = ToFileTime(status.st_mtim);
    info.lastAccessTime = ToFileTime(status.st_atim);
    info.creationTime = info.lastWriteTime;
    return Status::Ok();
}

Status DescribeLinkTarget(const std::filesystem::path& link, std::filesystem::path& target,
                          SourceInfo& info) {
    info = SourceInfo{};
    std::error_code ec;
    target = std::filesystem::canonical(link, ec);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return Status::Ok();
    if (ec) return Status::Error(ErrRead, ec.message());
    // Every link on the way is resolved: what the path names now is the target itself.
    return DescribeSource(target, info);
}

SourceFile::~SourceFile() {
    Close();
}

Status SourceFile::Open(const std::filesystem::path& path) {
    Close();
    if (DeniedForTests(path)) return ReadError(EACCES);
    // A file swapped after the scan for a link is not followed, and one swapped for a pipe or a
    // device does not block the open (O_NONBLOCK) and is refused. The flag stays: reads of a
    // regular file never block anyway, and clearing it would cost two calls per file.
    descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return ReadError(errno);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        Close();
        return Status::Error(ErrRead, "no longer a regular file");
    }
    sizeAtOpen = static_cast<std::uint64_t>(status.st_size);
    position = 0;
    return Status::Ok();
}

Status SourceFile::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& got) {
    got = 0;
    while (got < size) {
        const std::uint32_t asked = ReadableNow(size - got);
        if (asked == 0) return ReadError(EIO);
        const ssize_t n = read(descriptor, buffer + got, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadError(errno);
        }
        if (n == 0) break;
        got += static_cast<std::uint32_t>(n);
        position += static_cast<std::uint64_t>(n);
        // A short read of a regular file stops at its end: once as much as the file held when
        // it was opened has come, asking again would only be told so.
        if (static_cast<std::uint32_t>(n) < asked && position >= sizeAtOpen) break;
    }
    return Status::Ok();
}

void SourceFile::Close() {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {
    }, second{};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
