// FormatMessageA for the system's error texts, and LocalFree for the buffers it allocates.
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace posix_win32;

namespace {

// Pairs an error code with the English text that FormatMessageA returns for it under
// FORMAT_MESSAGE_FROM_SYSTEM. The text is a string literal, so the pointer stays valid for the
// whole process.
struct SystemMessage {
    DWORD code;
    const char* text;
};

// FindMessage searches these rows in order, so the order does not matter, but if a code appeared
// twice the first row would win. A code with no row makes FROM_SYSTEM fail with
// ERROR_MR_MID_NOT_FOUND.
const SystemMessage kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_SEEK_ON_DEVICE, "The file pointer cannot be set on the specified device or file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
};

// Linear scan over kMessages that returns the stored literal, or nullptr when no row has the code.
const char* FindMessage(DWORD code) {
    for (const auto& message : kMessages)
        if (message.code == code) return message.text;
    return nullptr;
}

} // namespace

// Supports FROM_SYSTEM and FROM_STRING; inserts are never expanded, as if IGNORE_INSERTS were given.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD /*languageId*/, LPSTR buffer,
                     DWORD size, void* /*arguments*/) {
    // Both sources put their message here first, so the copy-out code below is shared by both.
    std::string text;
    // FROM_STRING is tested first, so when both source flags are set the caller's string is used
    // and messageId is ignored.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
        // Copies up to the terminator unchanged. Because inserts are not expanded, a "%1" in the
        // source comes back as "%1".
        text = static_cast<const char*>(source);
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        const char* message = FindMessage(messageId);
        if (message == nullptr) return Fail(ERROR_MR_MID_NOT_FOUND, DWORD{0});
        // Example: ERROR_ACCESS_DENIED gives "Access is denied.\r\n", which is 19 characters, and
        // 19 is the value returned in either output mode.
        text = std::string(message) + "\r\n"; // system texts end with a line break on Windows
    } else {
        return Fail(ERROR_INVALID_PARAMETER, DWORD{0});
    }
    // A null buffer is only rejected after the text has been found, so an unknown id still reports
    // ERROR_MR_MID_NOT_FOUND even when buffer is null.
    if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER, DWORD{0});

    // In this mode `buffer` is really the address of a char pointer, and that pointer receives a
    // new block.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // `size` is the least number of bytes to allocate; the caller frees with LocalFree.
        const std::size_t bytes = std::max<std::size_t>(text.size() + 1, size);
        // calloc zero-fills the block, so any bytes past the text are already terminators.
        // Example: a 19-character text with size 64 allocates 64 bytes and copies 20 of them.
        auto* memory = static_cast<char*>(std::calloc(bytes, 1));
        if (memory == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, DWORD{0});
        std::memcpy(memory, text.c_str(), text.size() + 1);
        // Writes the block's address into the caller's pointer byte by byte, so nothing depends on
        // how `buffer` is aligned.
        std::memcpy(buffer, &memory, sizeof memory);
        // The returned count leaves out the terminator, the same as in the fixed-buffer path.
        return static_cast<DWORD>(text.size());
    }
    // `size` counts the terminator. A 19-character text needs size 20 or more; otherwise nothing
    // is written and the call fails.
    if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD{0});
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

// Releases blocks from FormatMessageA's calloc with the matching std::free, and std::free does
// nothing for nullptr. Returning nullptr tells the caller the block was freed.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
