// The archive file being written: a temporary file beside the target that becomes the target
// only at the end, so a failure or a cancel never leaves a partial archive behind. On Linux the
// file has no name at all until then (O_TMPFILE, linked into place), so even a killed run leaves
// nothing; where the file system cannot do that, a hidden named file is renamed instead.
#pragma once

#include "common/secure_bytes.h"
#include "common/status.h"
#include "win32_platform.h"

#include <cstdint>
#include <string>

class ArchiveOutput {
public:
    ArchiveOutput() = default;
    // Deletes the temporary file unless it was committed.
    ~ArchiveOutput();
    ArchiveOutput(const ArchiveOutput&) = delete;
    ArchiveOutput& operator=(const ArchiveOutput&) = delete;

    // Creates a new, uniquely named temporary file in the folder of target (a path in the ANSI
    // code page, as typed).
    Status Create(const std::string& target);
    // Appends all bytes at the end. Small writes are gathered and reach the file in large
    // pieces, so a failure (ErrWrite) may show on a later call or on Commit.
    Status Write(const void* data, std::uint32_t length);
    // The absolute position of the next byte, which every stored position refers to.
    std::uint64_t Position() const { return position; }
    // Flushes and closes the file, marks it executable when asked, and puts it in place of the
    // target. After a failure the temporary file is gone.
    Status Commit(bool executable);
    // Closes and deletes the temporary file.
    void Discard();

    const std::string& TemporaryPath() const { return temporaryPath; }

    // Tests: writes fail as on a full disk once a file would grow past this many bytes (0: never).
    static void FailWritesBeyond(std::uint64_t bytes) { failWritesBeyond = bytes; }

private:
    // Writes straight to the file, past the gathering buffer.
    bool WriteThrough(const std::uint8_t* bytes, std::uint32_t length);
    bool FlushPending();
    // "cannot write" the target, for lastError.
    Status WriteError() const;

#ifndef _WIN32
    // The unnamed file in the target's folder; false when the file system cannot make one.
    bool CreateUnnamed();
    Status CommitUnnamed(bool executable);
    int unnamedFile = -1;
    std::string posixTarget; // targetPath with '/' separators, as the POSIX calls take it
#endif

    HANDLE file = INVALID_HANDLE_VALUE;
    std::string targetPath;
    std::string temporaryPath;
    std::uint64_t position = 0;
    DWORD lastError = 0;
    // Bytes written but not yet handed to the system: one system call per many small entries.
    static constexpr std::uint32_t kGatherSize = 256 * 1024;
    SecureBytes pending;
    static inline std::uint64_t failWritesBeyond = 0;
};
