// The folder an entry is written into, reached from the destination through handles and held
// open, so that what was checked is what is used: a folder swapped for a link by another program
// meanwhile cannot lead the entry, or the removal of a failed file, outside the destination.
// (Linux: every level is opened relative to the one above, never through a link. Windows: the
// levels are checked by path, and every folder and file opened is checked to lie below the
// destination by its final path, where the system can tell it.)
#pragma once

#include "win32_platform.h"

class OutputFolder {
public:
    // Only the first character of the paths is set: they are built whole before they are read,
    // and an entry's folder is constructed for every file.
    OutputFolder() {
        reachedPath[0] = 0;
#ifdef _WIN32
        destinationFinal[0] = 0;
#endif
    }
    ~OutputFolder() {
        Close();
    }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Opens the destination (ANSI, at most MAX_PATH - 1 bytes, ending in a backslash) as it is
    // named: it may itself be a link. Reach("") is then ready.
    bool OpenDestination(const char* destination);
    void Close();

    enum class Walk { Ready, Missing, Link, Failed };
    // Reaches folder (ANSI: the destination, with or without its final backslash, followed by
    // names separated by backslashes) from the destination. Missing: a level does not exist and create is
    // false. With create, missing levels are made, and the folder is then proved writable with a temporary
    // "VNX" file, which is removed again. Link: a level is a link or other reparse point. Failed:
    // a level is no folder, or cannot be made or proved writable. The folder reached stays open
    // until the next Reach of another folder.
    Walk Reach(const char* folder, bool create);

    // In the folder reached; name is one component. Nothing is reached through a link.
    // Find: false when nothing is there; a link there reports FILE_ATTRIBUTE_REPARSE_POINT.
    bool Find(const char* name, WIN32_FIND_DATAA& found);
    // Access GENERIC_READ | GENERIC_WRITE (0 only to identify the file), sharing read and write,
    // FILE_ATTRIBUTE_NORMAL. Fails with ERROR_CANT_RESOLVE_FILENAME when name is a link or
    // (Windows) the file opened lies outside the destination: a file this call created there is
    // deleted through its handle again, an existing one is left as it was.
    HANDLE Open(const char* name, DWORD access, DWORD disposition);
    // Deletes the file name (whatever its attributes); true when it is gone.
    bool Remove(const char* name);
    // name "" sets the attributes of the folder reached itself.
    bool SetAttributes(const char* name, DWORD attributes);

private:
    void CloseReached();
    // What the platform learns of the destination once it is open.
    void DestinationOpened();
    // The part of folder below the destination ("" for the destination itself), or null when
    // folder does not lie in it.
    const char* RelativePart(const char* folder) const;
#ifdef _WIN32
    DWORD FinalPathOf(HANDLE opened, WCHAR* out, DWORD units) const;
    bool DeleteThroughHandle(HANDLE opened) const;
    bool IsBelowDestination(HANDLE opened) const;
    // reachedPath, a separator where needed, and name.
    bool PathOf(const char* name, char (&path)[MAX_PATH + 1]) const;
#endif

    HANDLE destination = INVALID_HANDLE_VALUE;
    HANDLE reached = INVALID_HANDLE_VALUE; // the destination, or a folder below it
    bool reachedValid = false;
    char reachedPath[MAX_PATH + 1]; // the destination followed by the relative path reached
    unsigned destinationLength = 0; // the destination's part of reachedPath, backslash included
#ifdef _WIN32
    static constexpr unsigned kFinalPathUnits = 1024;
    WCHAR destinationFinal[kFinalPathUnits]; // "" when the system cannot tell
    // Looked up at run time (Vista and later); null where the system lacks them.
    FARPROC finalPathCall = nullptr;      // GetFinalPathNameByHandleW
    FARPROC setInformationCall = nullptr; // SetFileInformationByHandle
#endif
};
