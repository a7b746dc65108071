// The system's text for a Win32 error code, for one-line messages.
#pragma once

#include "win32_platform.h"

#include <string>

// The text without its trailing line break; "error N" when the system has none.
std::string SystemErrorText(DWORD code);
