// What a component of a stored name may be: the rules both the archiver (before it writes a
// name) and the extractor (before it joins a name to the destination) apply, so every name an
// archive holds can be extracted on Windows.
#pragma once

#include "win32_platform.h"

#include <string_view>

// One component of a stored name, or a whole name; a view, so checking copies nothing.
using StoredTextView = std::basic_string_view<WCHAR>;

// A character Windows does not allow in a name: control characters and < > : " / | ? *.
// The backslash is the separator of stored names and is judged by the caller.
bool IsForbiddenNameUnit(WCHAR c);

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with ¹²³), CONIN$ and CONOUT$, with or without an
// extension: Windows opens the device instead of a file of that name.
bool IsDeviceName(StoredTextView component);

// Not empty, no forbidden character or backslash, not "." or "..", no trailing dot or space
// (Windows would silently drop them), not a device name.
bool IsSafeNameComponent(StoredTextView component);
