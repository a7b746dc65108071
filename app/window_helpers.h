// Small stateless functions shared by the dialogs: placement, fonts, path fitting, the folder
// picker, ANSI/UTF-16 copies, backslash handling and a wait that keeps the window responsive.
#pragma once

#include <cstddef>

#include "win32_platform.h"

// Places window over reference (null: the desktop) inside the work area; bit 0 of flags puts it
// a little above the middle.
void centerWindow(HWND window, HWND reference, int flags);

// Bold font of the given face and size for a control, sent to it with WM_SETFONT and stored in
// *out (null on failure). 0 on success, 1 on failure. The caller deletes the font.
int createDialogFont(HWND control, const char* face, int points, HFONT* out);
// The same for a dialog's control by id; returns the font (null on failure).
HFONT createDialogFont(HWND dialog, int controlId, const char* face, int points);

// Writes path into out, shortened to "<drive>\...<tail>" when it is wider than the control.
// 1 when out was written, 0 when path or out is null or path does not fit capacity.
int fitPathToControl(HWND control, const char* path, char* out, int capacity);
// The shortening itself, for a path of which the first fit characters fit the control.
void shortenPath(const char* path, int fit, char* out, int capacity);

// The shell's folder picker. path: at least 261 bytes, zeroed; receives the chosen folder
// ending in a backslash. True when a folder was chosen.
bool browseForFolder(HWND owner, char* path);

// ANSI -> UTF-16: at most count units, padded with zeros like wcsncpy (no terminator when the
// text has count units or more).
void toWide(WCHAR* destination, const char* source, int count);
// UTF-16 -> ANSI: at most count bytes, never splitting a double-byte character. Returns destination.
char* toNarrow(char* destination, const WCHAR* source, int count);

// Drops the trailing backslash of a folder path, keeping the one of a drive root. Returns path.
char* stripTrailingSeparator(char* path);
// Appends a backslash unless the path already ends in one (the buffer has room for it).
void appendSeparator(char* path);

// Waits for the handles while dispatching window's messages. Index of the signalled (or
// abandoned) handle, or -1 when the wait fails.
int waitWithMessagePump(const HANDLE* handles, DWORD count, HWND window, BOOL waitAll);

// Zero-filled heap block (null when memory is short); wipeAndFree zeroes size bytes, then frees.
void* allocateBuffer(std::size_t size);
void wipeAndFree(void* memory, std::size_t size);
