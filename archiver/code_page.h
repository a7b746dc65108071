// Whether text survives the ANSI code page of the Windows machine that extracts an archive: the
// extractor converts stored names (and its dialog the typed password) through that code page.
#pragma once

#include "archiver/entry_name.h"

inline constexpr UINT kProductCodePage = 1250; // Central European, the product's own
inline constexpr UINT kAnyTextCodePage = CP_UTF8;

// Whether this system converts text to and from codePage (on Linux: 1250, 1252 and 65001).
bool CodePageAvailable(UINT codePage);

// Whether every character of text has its own byte form in codePage and converts back to itself:
// no default character, no look-alike ("best fit") substitute. Always true for CP_UTF8 (the
// text is well-formed UTF-16 already).
bool RepresentableInCodePage(const WideString& text, UINT codePage);
