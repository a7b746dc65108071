// Standard output and standard error of the process. The tool writes UTF-8; a console is written
// UTF-16 (its own code page would garble every letter outside it), a pipe or a file gets the UTF-8
// bytes unchanged (so extract -c passes contents through as they are).
#pragma once

#include "archiver/entry_name.h"

#include <streambuf>
#include <string>
#include <string_view>

// UTF-8 arriving in pieces as UTF-16 for a console. A character cut between two pieces waits for
// the next one; a byte that starts no valid UTF-8 sequence is read as a character of the ANSI code
// page (a file in that code page written with -c).
class ConsoleTextDecoder {
public:
    // Appends what bytes complete to units.
    void Decode(std::string_view bytes, WideString& units);
    // Appends an unfinished character left at the end, byte by byte as above.
    void Finish(WideString& units);

private:
    std::string pending;
};

#ifdef _WIN32
// A stream buffer over a standard handle: UTF-16 through WriteConsoleW when it is a console,
// else the bytes through WriteFile (no line-end translation).
class StandardHandleBuffer : public std::streambuf {
public:
    explicit StandardHandleBuffer(HANDLE handle);
    ~StandardHandleBuffer() override;
    StandardHandleBuffer(const StandardHandleBuffer&) = delete;
    StandardHandleBuffer& operator=(const StandardHandleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool WriteOut(const char* bytes, std::size_t size);
    bool WriteUnits(const WideString& units);

    HANDLE handle;
    bool console = false;
    ConsoleTextDecoder decoder;
    char buffer[4096];
};
#endif
