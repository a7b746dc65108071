#include "archiver/archive_output.h"

#include "archiver/random_bytes.h"
#include "archiver/system_error_text.h"

#include <cstdio>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// The folder part of a path as typed, with its separator: "" for a bare file name.
std::string FolderPart(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
#ifdef _WIN32
    if (separator == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
#endif
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

bool MarkExecutable(const std::string& path) {
#ifdef _WIN32
    (void)path; // the .exe name is what makes a Windows file runnable
    return true;
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    // Execute permission wherever read permission is granted, as "chmod +x" does under a usual umask.
    const mode_t mode = status.st_mode | ((status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    return chmod(path.c_str(), mode & 07777) == 0;
#endif
}

} // namespace

ArchiveOutput::~ArchiveOutput() {
    Discard();
}

std::string ArchiveOutput::Create(const std::string& target) {
    Discard();
    targetPath = target;
    position = 0;
    const std::string folder = FolderPart(target);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint8_t random[4] = {};
        if (!RandomBytes(random, sizeof random)) return "the system's random source failed";
        char name[32];
        std::snprintf(name, sizeof name, ".vnarc-%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                      random[3]);
        temporaryPath = folder + name;
        file = CreateFileA(temporaryPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return {};
        lastError = GetLastError();
        if (lastError != ERROR_FILE_EXISTS && lastError != ERROR_ALREADY_EXISTS) break;
    }
    temporaryPath.clear();
    return "cannot create a file in the archive's folder '" + (folder.empty() ? std::string(".") : folder) +
           "': " + SystemErrorText(lastError);
}

bool ArchiveOutput::Write(const void* data, std::uint32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, length, &written, nullptr) || written == 0) {
            lastError = GetLastError();
            if (lastError == 0) lastError = ERROR_WRITE_FAULT;
            return false;
        }
        bytes += written;
        length -= written;
        position += written;
    }
    return true;
}

std::string ArchiveOutput::Commit(bool executable) {
    std::string error;
    // On disk before the rename, so a crash cannot leave a renamed but empty archive.
    if (!FlushFileBuffers(file))
        error = "cannot write '" + temporaryPath + "': " + SystemErrorText(GetLastError());
    if (!CloseHandle(file) && error.empty())
        error = "cannot write '" + temporaryPath + "': " + SystemErrorText(GetLastError());
    file = INVALID_HANDLE_VALUE;
    if (error.empty() && executable && !MarkExecutable(temporaryPath))
        error = "cannot mark '" + temporaryPath + "' executable";
    if (error.empty() && !MoveFileExA(temporaryPath.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING))
        error = "cannot replace '" + targetPath + "': " + SystemErrorText(GetLastError());
    if (!error.empty()) {
        Discard();
        return error;
    }
    temporaryPath.clear();
    return {};
}

void ArchiveOutput::Discard() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!temporaryPath.empty()) DeleteFileA(temporaryPath.c_str());
    temporaryPath.clear();
}

ResultCode ArchiveFileSink::Write(const std::uint8_t* data, std::uint32_t length) {
    if (!output.Write(data, length)) return ErrWrite;
    totalWritten += length;
    callWritten += length;
    return 0;
}
