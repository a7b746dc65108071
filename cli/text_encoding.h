// The tool's text is UTF-8 on every build: the words of its command line, the stored names and
// everything it prints. The layers below it (the extraction job, the archiver, the ANSI Win32
// calls) take and give text in the ANSI code page, so text is converted where it crosses: into
// the ANSI code page only when it converts back to exactly the same characters, out of it always.
// Where the ANSI code page is UTF-8 (Linux) both directions leave the bytes as they are.
#pragma once

#include "archiver/entry_name.h"
#include "common/status.h"

#include <string>
#include <string_view>

// UTF-8 as UTF-16; false when it is not valid UTF-8.
bool Utf8ToWide(std::string_view text, WideString& wide);
// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
std::string WideToUtf8(const WCHAR* text, std::size_t units);

// Text from the ANSI code page as UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-16 in the ANSI code page when every character has its own form there (no default
// character, no look-alike "best fit"); false otherwise.
bool WideToAnsiExactly(const WideString& wide, std::string& ansi);

// A name or path typed on the command line (UTF-8) for the ANSI calls. Fails (ErrFailed) with a
// one-line reason naming it: not valid text, or "'NAME': the name cannot be written in the ANSI
// code page N".
Status Utf8ToAnsiExactly(const std::string& text, std::string& ansi);
// The failure above for text that converted to wide but not back.
Status NotInAnsiCodePage(const std::string& text);
