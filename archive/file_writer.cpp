#include "archive/file_writer.h"

#include "settings/archive_settings.h"
#include "archive/overwrite_policy.h"
#include "common/file_io.h"
#include "archive/file_sinks.h"
#include "archive/output_folder.h"
#include "archive/stream_decode.h"
#include "archive/stream_prefetch.h"
#include "common/secure_memory.h"
#include "pipeline/stage_chain.h"
#include "pipeline/stream_stage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The folder part of path with its trailing backslash ("C:\a\b\" for "C:\a\b\f.txt").
void FolderOfFile(const char* path, char* folder) {
    char drive[_MAX_DRIVE] = {};
    char dir[_MAX_DIR] = {};
    _splitpath(path, drive, dir, nullptr, nullptr);
    _makepath(folder, drive, dir, nullptr, nullptr);
}

// The name part of a full path.
const char* NameOf(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// Whether an open file is the archive being read: one file, whatever names it has. Unknown counts
// as the archive, which is then kept rather than risked.
bool IsSameFile(HANDLE file, HANDLE archive) {
    BY_HANDLE_FILE_INFORMATION fileInfo = {}, archiveInfo = {};
    if (!GetFileInformationByHandle(file, &fileInfo) || !GetFileInformationByHandle(archive, &archiveInfo))
        return true;
    return fileInfo.dwVolumeSerialNumber == archiveInfo.dwVolumeSerialNumber &&
           fileInfo.nFileIndexHigh == archiveInfo.nFileIndexHigh &&
           fileInfo.nFileIndexLow == archiveInfo.nFileIndexLow;
}

} // namespace

ResultCode TargetFileCheck::CheckFreeSpace(const char* folder, std::uint64_t needed) {
    std::uint64_t freeBytes = 0;
    using FreeSpaceEx = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Through the generic function-pointer type: the looked-up address has its real signature.
    const auto freeSpaceEx = kernel != nullptr ? reinterpret_cast<FreeSpaceEx>(reinterpret_cast<void (*)()>(
                                                     GetProcAddress(kernel, "GetDiskFreeSpaceExA")))
                                               : nullptr;
    if (freeSpaceEx != nullptr) {
        ULARGE_INTEGER toCaller = {};
        ULARGE_INTEGER total = {};
        ULARGE_INTEGER totalFree = {};
        // A failed call leaves the count at 0.
        if (freeSpaceEx(folder, &toCaller, &total, &totalFree)) freeBytes = toCaller.QuadPart;
    } else {
        DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
        if (!GetDiskFreeSpaceA(folder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
            return ErrFailed;
        freeBytes = static_cast<std::uint32_t>(bytesPerSector * sectorsPerCluster * freeClusters);
    }
    return needed > freeBytes ? ErrNoSpace : 0;
}

bool FileWriter::Verify(const std::uint8_t* expected, std::uint16_t formatVersion) {
    if (settings == nullptr || expected == nullptr) return false;
    std::uint8_t digest[16] = {};
    // Without memory for the hash the all-zero digest is compared, and so refused.
    settings->PasswordDigest(digest, formatVersion);
    const bool same = std::memcmp(expected, digest, sizeof digest) == 0;
    WipeBytes(digest, sizeof digest);
    return same;
}

ResultCode FileWriter::WriteEntry(const char* path, std::uint64_t streamOffset, const EntryHeader* header) {
    lastOutputCreated = false;
    lastOutputRefused = false;
    // Nothing is created without everything the run needs; a handle that another call left
    // open is not ours to close.
    if (header == nullptr || path == nullptr || settings == nullptr || chain == nullptr ||
        transferBuffer == nullptr || settings->outputFile != INVALID_HANDLE_VALUE)
        return ErrEntryFailed;

    const std::uint64_t storedSize = header->storedSize;
    char folderPath[MAX_PATH + 1]; // FolderOfFile fills it, terminator included
    FolderOfFile(path, folderPath);
    OutputFolder ownFolder;
    OutputFolder* folder = outputFolder;
    if (folder == nullptr) {
        if (!ownFolder.OpenDestination(folderPath)) {
            ReportSystemError(ErrCreate);
            return ErrCreate;
        }
        folder = &ownFolder;
    }
    const char* name = NameOf(path);

    HANDLE file = INVALID_HANDLE_VALUE;
    if (missingFileCreator != nullptr)
        file = missingFileCreator->CreateMissing(*folder, name, folderPath, header->fileSize);
    WIN32_FIND_DATAA existing;
    const bool exists = file == INVALID_HANDLE_VALUE && folder->Find(name, existing);
    // A link in the entry's place is never followed, nor replaced: refused like a bad name.
    if (exists && (existing.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        lastOutputRefused = true;
        return ErrFailed;
    }
    if (exists) {
        WIN32_FIND_DATAA incoming;
        FillFindData(*header, &incoming);
        if (CheckExistingFile(path, &existing, &incoming, settings->options) != 0) {
            AddProgress(storedSize);
            ++keptFiles;
            return 0;
        }
        // Read-only, hidden and system files can be replaced once their attributes are cleared.
        folder->SetAttributes(name, 0);
    }

    ResultCode result = 0;
    if (file == INVALID_HANDLE_VALUE) {
        result = CheckFreeSpace(folderPath, header->fileSize);
        if (result != 0) return result;
        // Opened without truncating, so that the file found there can be told from the archive
        // itself (a hard link to it, say) on the very handle that is then written.
        file = folder->Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
    }
    bool isArchive = false;
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_CANT_RESOLVE_FILENAME) {
            lastOutputRefused = true;
            return ErrFailed;
        }
        // Windows refuses writing to the open archive; only its identity tells that it is.
        if (error == ERROR_SHARING_VIOLATION) {
            const HANDLE other = folder->Open(name, 0, OPEN_EXISTING);
            if (other != INVALID_HANDLE_VALUE) {
                isArchive = IsSameFile(other, settings->archiveFile);
                CloseHandle(other);
            }
        }
        if (!isArchive) {
            SetLastError(error);
            ReportSystemError(ErrCreate);
            return ErrCreate;
        }
    } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        isArchive = IsSameFile(file, settings->archiveFile);
        if (!isArchive && (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(file))) {
            ReportSystemError(ErrCreate);
            CloseHandle(file);
            return ErrCreate;
        }
    }
    if (isArchive) {
        // The archive's own file is never written, as when the entry has its name.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (exists) folder->SetAttributes(name, existing.dwFileAttributes);
        AddProgress(storedSize);
        return 0;
    }
    settings->outputFile = file;
    lastOutputCreated = true;

    result = [&]() -> ResultCode {
        std::unique_ptr<CrcFileSink> sink;
        if (largeFileSinks != nullptr) sink = largeFileSinks->SinkFor(settings->outputFile, header->fileSize);
        if (sink == nullptr)
            sink.reset(new (std::nothrow) CrcFileSink(settings->outputFile, header->fileSize));
        if (sink == nullptr) return ErrEntryFailed;
        ResultCode code = DecodeStream(streamOffset, storedSize, *sink);
        // A write that failed behind the run came before whatever stopped the run later.
        const ResultCode written = sink->Flush();
        if (written != 0) code = written;
        // More bytes than declared stopped the sink already; fewer are as wrong.
        if (code == 0 && sink->decoded != header->fileSize) code = ErrData;
        if (code == 0 && (header->entryFlags & kEntryCrcValid) != 0 && sink->crc != header->crc)
            code = ErrCrc;
        return code;
    }();

    const FILETIME creation = header->creationTime;
    const FILETIME lastAccess = header->lastAccessTime;
    const FILETIME lastWrite = header->lastWriteTime;
    SetFileTime(settings->outputFile, &creation, &lastAccess, &lastWrite);
    CloseHandle(settings->outputFile);
    settings->outputFile = INVALID_HANDLE_VALUE;
    // Only a good file takes the stored attributes: a damaged one made read-only could neither
    // be removed nor replaced by a retry.
    if (result == 0) folder->SetAttributes(name, header->attributes);
    return result;
}

bool FileWriter::RemoveCreatedOutput(const char* path) {
    if (!lastOutputCreated) return true;
    if (outputFolder != nullptr) return outputFolder->Remove(NameOf(path));
    if (DeleteFileA(path)) return true;
    // Something (another program, a former attribute) left it read-only: clear that and retry.
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}

ResultCode FileWriter::DecodeStream(std::uint64_t streamOffset, std::uint64_t storedSize, BlockSink& sink) {
    if (settings == nullptr || chain == nullptr || transferBuffer == nullptr) return ErrEntryFailed;
    if (prefetch != nullptr) {
        if (const PrefetchedStream* ready = prefetch->Take(streamOffset, storedSize)) {
            // Decoded cleanly ahead of time: the sink takes it as the chain would have given it.
            sink.Open();
            ResultCode code = CheckCancel();
            if (code == 0 && ready->length != 0) code = sink.Write(ready->data, ready->length);
            if (code == 0) AddProgress(storedSize);
            if (code == 0) code = CheckCancel();
            prefetch->Release();
            return code;
        }
    }
    const auto blockLimit =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kDefaultBlockSize, transferBufferSize));
    return DecodeStoredStream(
        *chain, settings->archiveFile, transferBuffer, blockLimit, streamOffset, storedSize, sink, *this,
        [](void* self, std::uint32_t read) { static_cast<FileWriter*>(self)->AddProgress(read); }, this);
}
