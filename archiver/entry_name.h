// Names between the file system, the command line and the archive: stored names are UTF-16
// with backslashes; the command line and messages use the ANSI code page (UTF-8 on Linux).
#pragma once

#include "win32_platform.h"

#include <filesystem>
#include <string>

using WideString = std::basic_string<WCHAR>;

inline constexpr std::size_t kMaxStoredNameUnits = 259; // the record's path field less its terminator

// One file-system name (a single component) as UTF-16. False when it is not valid text: not
// UTF-8 on Linux, an unpaired surrogate on Windows.
bool NameComponentToWide(const std::filesystem::path& component, WideString& wide);

// A character that Windows does not accept in a file name (control characters and <>:"/\|?*);
// a backslash would also split the stored name into folders.
bool HasForbiddenCharacter(const WideString& name);

// Text in the ANSI code page (or UTF-8) as UTF-16; false when it is not valid text there.
bool AnsiToWide(const char* text, std::size_t length, WideString& wide, UINT codePage = CP_ACP);
inline bool AnsiToWide(const std::string& text, WideString& wide) {
    return AnsiToWide(text.data(), text.size(), wide);
}

// A path typed on the command line (ANSI code page) as a file-system path; false when not text.
bool PathFromAnsi(const std::string& text, std::filesystem::path& path);

// A path for messages: as typed where possible, undecodable bytes shown as \xNN.
std::string DisplayPath(const std::filesystem::path& path);
// The same in single quotes.
std::string QuotedPath(const std::filesystem::path& path);
