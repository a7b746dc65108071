// Output paths of entries and the folders that must exist before they are written.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

class ArchiveSettings;
class OperationContext;

enum class FolderCheck { Ready, Declined, Failed };

// Asks whether the missing folder may be created: true for Yes and Yes to all (which this
// form does not record; DecideCreateFolder does).
bool AskCreateFolder(OperationContext& context, const char* folder);

// Whether a missing folder is to be created: by options bit 3 or 4, else by asking; Yes to all
// and No to all set bit 3 or 4 for the rest of the job.
bool DecideCreateFolder(OperationContext& context, ArchiveSettings& settings, const char* folder);

// Creates every missing level of an absolute folder path ending in a backslash and proves the
// folder writable with a temporary "VNX" file, which is removed again. 0 or ErrFailed. The
// current directory is never changed.
ResultCode EnsureFolder(const char* pathEndingWithBackslash);

// The destination folder: present, or created (its last level only) when the decision allows.
FolderCheck EnsureDestinationFolder(OperationContext& context, ArchiveSettings& settings);

// The folder of an entry: present (a folder; a file of its name fails), or created at any depth
// when the decision allows.
FolderCheck EnsureEntryFolder(OperationContext& context, ArchiveSettings& settings, const char* folder);

// The destination followed by relativePath, in ANSI, into out (MAX_PATH + 1 bytes). ErrFailed,
// with out empty, for a name that could reach outside the destination or name something else
// than it says: empty, not terminated within the record's field, with a drive, a colon, a leading
// separator, a forward slash, an empty, "." or ".." component, a component ending in a dot or a
// space, a character Windows forbids in names, a device name (CON, NUL, COM1...), a character the
// ANSI code page cannot hold exactly, or a joined path of more than MAX_PATH - 1 bytes. A folder
// entry may end in one backslash, which the joined path leaves out.
ResultCode BuildOutputPath(const ArchiveSettings& settings, const WCHAR* relativePath, char* out,
                           bool isFolder = false);

// The folder to check for an entry (MAX_PATH + 1 bytes): the path itself for a folder, else the
// drive and directory of the file without the trailing backslash, unless that is a root ("C:\").
void EntryFolderOf(const char* outputPath, bool isFolder, char* folder);
