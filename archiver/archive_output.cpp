/*
 * Writes the archive into a temporary file in the target's folder, and that file replaces the
 * target only in Commit. On POSIX builds, Create first tries an O_TMPFILE file that has no name,
 * and CommitUnnamed links it to the target through its /proc/self/fd entry. Otherwise, and on
 * Windows, a dot-prefixed file with a random name is created with CREATE_NEW and then renamed over
 * the target. Write gathers small writes in pending and counts them into position at once, and
 * WriteThrough advances position as bytes reach the system. Every failure in Commit goes through
 * Discard, which closes and deletes whichever temporary file exists.
 */
#include "archiver/archive_output.h"

#include "archiver/random_bytes.h"
#include "archiver/system_error_text.h"
#include "common/secure_memory.h"

#include <cstdio>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The folder part of a path as typed, with its separator: "" for a bare file name.
std::string FolderPart(const std::string& path) {
    // Either separator counts, so "out/sub\\a.arc" gives "out/sub\\", keeping the separator for
    // the temporary name to follow.
    const std::size_t separator = path.find_last_of("/\\");
#ifdef _WIN32
    // "C:a.arc" has no separator but keeps its drive "C:", so the temporary file is made on that
    // drive rather than in the current folder of another.
    if (separator == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
#endif
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// True on success; on Windows there is nothing to change.
bool MarkExecutable(const std::string& path) {
#ifdef _WIN32
    (void)path; // the .exe name is what makes a Windows file runnable
    return true;
#else
    struct stat status {};
    // A failed stat leaves the permissions as they were and reports failure to Commit.
    if (stat(path.c_str(), &status) != 0) return false;
    // Execute permission wherever read permission is granted, as "chmod +x" does under a usual umask.
    const mode_t mode = status.st_mode | ((status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    // For mode 0644 the read bits 0444 shifted right by two give 0111, so the file becomes 0755;
    // the 07777 mask drops the file-type bits of st_mode.
    return chmod(path.c_str(), mode & 07777) == 0;
#endif
}

#ifndef _WIN32
// A path as typed, in the form the POSIX calls take: the layer's drive "Z:" is the root and
// backslashes separate folders there too.
std::string PosixForm(std::string path) {
    // Only a leading "Z:" or "z:" is dropped, so "Z:\\tmp\\a.arc" becomes "/tmp/a.arc" while
    // "C:\\x" keeps its drive letter and becomes "C:/x".
    if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Returns empty when the random source fails, which CommitUnnamed reports as a failure to replace.
std::string HiddenName(const std::string& folder) {
    std::uint8_t random[4] = {};
    if (!RandomBytes(random, sizeof random)) return {};
    // 32 bytes hold the fixed pattern, its eight hex digits and the terminator.
    char name[32];
    std::snprintf(name, sizeof name, ".vnarc-%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                  random[3]);
    return folder + name;
}
#endif

} // namespace

// An uncommitted temporary file is deleted here; after a successful Commit the handle and path are
// already cleared, so nothing is deleted.
ArchiveOutput::~ArchiveOutput() {
    Discard();
}

Status ArchiveOutput::Create(const std::string& target) {
    // A second Create on the same object first drops the previous temporary file.
    Discard();
    targetPath = target;
    position = 0;
#ifndef _WIN32
    // When the unnamed file cannot be made, the named temporary file below is tried instead.
    if (CreateUnnamed()) return Status::Ok();
#endif
    const std::string folder = FolderPart(target);
    // Up to 16 random names; only a name that already exists leads to another try, and any other
    // error stops at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[4] = {};
        if (!RandomBytes(random, sizeof random))
            return Status::Error(ErrSystem, "the system's random source failed");
        char name[32];
        std::snprintf(name, sizeof name, ".vnarc-%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                      random[3]);
        temporaryPath = folder + name;
        // CREATE_NEW fails instead of overwriting a file that already has this name.
        file = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return Status::Ok();
        lastError = GetLastError();
        if (lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS) break;
    }
    // Cleared so that Discard does not delete a file of the same name that this object never
    // created.
    temporaryPath.clear();
    return Status::Error(ErrCreateFile, "cannot create a file in the archive's folder '" +
                                            (folder.empty() ? std::string(".") : folder) +
                                            "': " + SystemErrorText(lastError));
}

Status ArchiveOutput::Write(const void* data, std::uint32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With 200 KiB gathered and 100 KiB coming, 300 KiB exceeds kGatherSize, so the gathered bytes
    // go out first and the new 100 KiB is then gathered.
    if (pending.Size() + length > kGatherSize && !FlushPending()) return WriteError();
    // Here pending is empty: gathered bytes plus at least kGatherSize more exceed the limit and
    // were flushed above, so byte order is kept.
    if (length >= kGatherSize) return WriteThrough(bytes, length) ? Status::Ok() : WriteError();
    // The whole gather size is reserved once, so later appends do not reallocate; a failure is
    // reported as a write error with an out-of-memory code.
    if (!pending.Reserve(kGatherSize) || !pending.Append(bytes, length)) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return WriteError();
    }
    // Gathered bytes count at once, so Position() is the logical end of the archive.
    position += length;
    return Status::Ok();
}

Status ArchiveOutput::WriteError() const {
    return Status::Error(ErrWrite, "cannot write '" + targetPath + "': " + SystemErrorText(lastError));
}

bool ArchiveOutput::FlushPending() {
    if (pending.Empty()) return true;
    const auto length = static_cast<std::uint32_t>(pending.Size());
    // WriteThrough adds back each byte that reaches the system, so on success position is
    // unchanged, and on failure it covers only what was written.
    position -= length; // counted when gathered
    const bool written = WriteThrough(pending.Data(), length);
    // The buffer is emptied even after a failure; the caller gets the error and the archive is
    // discarded.
    pending.Clear();
    return written;
}

bool ArchiveOutput::WriteThrough(const std::uint8_t* bytes, std::uint32_t length) {
    // With a limit of 1000, position 900 and 300 bytes, the first 100 bytes are written by the
    // recursive call and the rest fail with ERROR_DISK_FULL.
    if (failWritesBeyond != 0 && position + length > failWritesBeyond) {
        const std::uint64_t fits = position < failWritesBeyond ? failWritesBeyond - position : 0;
        if (fits != 0 && !WriteThrough(bytes, static_cast<std::uint32_t>(fits))) return false;
        lastError = ERROR_DISK_FULL;
        return false;
    }
#ifndef _WIN32
    // Loops over partial writes; when the descriptor is in use, length reaches zero here and the
    // WriteFile loop below does nothing.
    while (unnamedFile >= 0 && length > 0) {
        const ssize_t written = write(unnamedFile, bytes, length);
        // A write interrupted by a signal is retried.
        if (written < 0 && errno == EINTR) continue; // Ctrl+C is seen between blocks
        if (written <= 0) {
            // A full disk or quota maps to ERROR_DISK_FULL, so the message matches the one from
            // the WriteFile path.
            lastError = errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
            return false;
        }
        bytes += written;
        length -= static_cast<std::uint32_t>(written);
        position += static_cast<std::uint64_t>(written);
    }
#endif
    while (length > 0) {
        DWORD written = 0;
        // A write of zero bytes counts as a failure, as the loop would otherwise never end.
        if (!WriteFile(file, bytes, length, &written, nullptr) || written == 0) {
            lastError = GetLastError();
            // A failure always carries a nonzero code, so the error message has a reason to print.
            if (lastError == 0) lastError = ERROR_WRITE_FAULT;
            return false;
        }
        bytes += written;
        length -= written;
        position += written;
    }
    return true;
}

Status ArchiveOutput::Commit(bool executable) {
    // Gathered bytes reach the file before it is flushed to disk and moved into place.
    if (!FlushPending()) {
        Discard();
        return WriteError();
    }
#ifndef _WIN32
    if (unnamedFile >= 0) return CommitUnnamed(executable);
#endif
    // Only the first failure is kept, and the steps after it are skipped, but the handle is closed
    // in every case.
    std::string error;
    // On disk before the rename, so a crash cannot leave a renamed but empty archive.
    if (!FlushFileBuffers(file))
        error = "cannot write '" + temporaryPath + "': " + SystemErrorText(GetLastError());
    if (!CloseHandle(file) && error.empty())
        error = "cannot write '" + temporaryPath + "': " + SystemErrorText(GetLastError());
    // Cleared, so Discard does not close the handle a second time.
    file = INVALID_HANDLE_VALUE;
    if (error.empty() && executable && !MarkExecutable(temporaryPath))
        error = "cannot mark '" + temporaryPath + "' executable";
    // The temporary file was created in the target's folder, so the move is a rename on the same
    // volume, and MOVEFILE_REPLACE_EXISTING lets it take the place of an existing archive.
    if (error.empty() && !MoveFileExA(temporaryPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = "cannot replace '" + targetPath + "': " + SystemErrorText(GetLastError());
    if (!error.empty()) {
        Discard();
        return Status::Error(ErrWrite, error);
    }
    // The file now has the target's name, so the destructor's Discard must not delete it.
    temporaryPath.clear();
    return Status::Ok();
}

// Each step resets its field, so repeated calls do nothing more.
void ArchiveOutput::Discard() {
    pending.Clear();
#ifndef _WIN32
    if (unnamedFile >= 0) close(unnamedFile); // the system frees an unnamed file with its last descriptor
    unnamedFile = -1;
#endif
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    // The result of DeleteFileA is not checked; Discard has no way to report it.
    if (!temporaryPath.empty()) DeleteFileA(temporaryPath.c_str());
    temporaryPath.clear();
}

#ifndef _WIN32

// On success, unnamedFile stays open until CommitUnnamed or Discard.
bool ArchiveOutput::CreateUnnamed() {
    posixTarget = PosixForm(targetPath);
    const std::size_t separator = posixTarget.find_last_of('/');
    // "a.arc" gives ".", "/a.arc" gives "/", and "/tmp/a.arc" gives "/tmp".
    const std::string folder = separator == std::string::npos ? std::string(".")
                               : separator == 0               ? std::string("/")
                                                              : posixTarget.substr(0, separator);
    // O_TMPFILE makes a file without a name in that folder's file system; mode 0666 is reduced by
    // the umask.
    unnamedFile = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamedFile < 0) return false;
    // Linking it into place needs the descriptor's name below /proc.
    if (access(("/proc/self/fd/" + std::to_string(unnamedFile)).c_str(), F_OK) != 0) {
        // Without that name the file could never be linked, so it is closed and the named fallback
        // is used.
        close(unnamedFile);
        unnamedFile = -1;
        return false;
    }
    return true;
}

Status ArchiveOutput::CommitUnnamed(bool executable) {
    // The Status and its errno text are built before Discard, whose close can change errno.
    const auto failure = [this](const char* what) {
        const Status error =
            Status::Error(ErrWrite, std::string(what) + " '" + targetPath + "': " + std::strerror(errno));
        Discard();
        return error;
    };
    // On disk before it has a name, so a crash cannot leave a named but empty archive.
    if (fsync(unnamedFile) != 0) return failure("cannot write");
    // The execute bits are set through the descriptor, using the same arithmetic as
    // MarkExecutable.
    if (executable) {
        struct stat status {};
        if (fstat(unnamedFile, &status) != 0) return failure("cannot mark executable");
        const mode_t mode = status.st_mode | ((status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
        if (fchmod(unnamedFile, mode & 07777) != 0) return failure("cannot mark executable");
    }
    // Linking this path with AT_SYMLINK_FOLLOW gives the descriptor's file a name.
    const std::string self = "/proc/self/fd/" + std::to_string(unnamedFile);
    // A link never replaces an existing name, so an existing target makes this fail with EEXIST.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, posixTarget.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno != EEXIST) return failure("cannot create");
        // An existing archive is replaced in one step: link under a hidden name, rename over it.
        const std::size_t separator = posixTarget.find_last_of('/');
        // The hidden name is in the target's folder, so the rename below stays within one file
        // system.
        const std::string hidden =
            HiddenName(separator == std::string::npos ? std::string() : posixTarget.substr(0, separator + 1));
        if (hidden.empty()) return failure("cannot replace");
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return failure("cannot replace");
        // The rename replaces the target in one step; on failure the hidden link is removed and
        // errno is restored, so the message gives the rename's reason.
        if (rename(hidden.c_str(), posixTarget.c_str()) != 0) {
            const int saved = errno;
            unlink(hidden.c_str());
            errno = saved;
            return failure("cannot replace");
        }
    }
    // The close result is checked, as a write error may only show here.
    const int closed = close(unnamedFile);
    unnamedFile = -1;
    if (closed != 0) return failure("cannot write");
    return Status::Ok();
}

#endif
