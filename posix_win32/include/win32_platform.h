// The one include for Win32 calls: the real API on Windows, our POSIX layer elsewhere.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mbstring.h>
#include <process.h>
#include <stdlib.h>
// UTF-16 literals: L"..." here, u"..." on POSIX.
#define WIDE_TEXT(s) L##s
#else
#include "posix_win32/api.h"
#endif

static_assert(sizeof(WCHAR) == 2, "WCHAR is one UTF-16 code unit");
