/*
 * Win32 helpers the dialogs share: window placement, bold fonts, fitting a path into a label, the
 * folder browser, ANSI and wide conversion, backslash handling at a path's end, and a wait that
 * keeps dispatching messages. The conversions go through a SecureBlock scratch copy, since one of
 * the texts they carry is the password. Every function writes into caller-owned buffers and keeps
 * no state between calls.
 */
#include "app/window_helpers.h"

#include <mbstring.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "settings/text_services.h"
#include "common/secure_block.h"
#include "string_ids.h"

namespace {

RECT workArea() {
    RECT area{};
    // Falls back to the whole primary screen when the work area cannot be read.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    return area;
}

// Length of the drive part ("C:"; none for a UNC or relative path).
std::size_t driveLength(const char* path) {
    return path[0] != '\0' && path[1] == ':' ? 2 : 0;
}

} // namespace

void centerWindow(HWND window, HWND reference, int flags) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;

    const RECT area = workArea();
    // A null reference falls back to the desktop, and a rectangle that cannot be read falls back
    // to the work area.
    if (reference == nullptr) reference = GetDesktopWindow();
    RECT ref{};
    if (!GetWindowRect(reference, &ref)) ref = area;
    const int refWidth = ref.right - ref.left;
    const int refHeight = ref.bottom - ref.top;

    int x = ref.left + (refWidth - w) / 2;
    // Flag bit 1 places the dialog 5/13 of the way down instead of half. With a 1000-pixel
    // reference and a 300-pixel dialog, y = top + 384 - 115 = top + 269 instead of top + 350.
    int y = (flags & 1) != 0 ? ref.top + (refHeight * 5) / 13 - (h * 5) / 13 : ref.top + (refHeight - h) / 2;

    // Each axis is clamped once, so a window that fits the work area ends up wholly inside it.
    if (x < area.left)
        x = area.left;
    else if (x + w > area.right)
        x = area.right - w;
    if (y < area.top)
        y = area.top;
    else if (y + h > area.bottom)
        y = area.bottom - h;

    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

int createDialogFont(HWND control, const char* face, int points, HFONT* out) {
    HDC dc = GetDC(control);
    if (dc == nullptr) return 1;
    LOGFONTA font{};
    // A negative height asks for a character height: 12 points at 96 dpi give -MulDiv(12, 96, 72)
    // = -16 pixels.
    font.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfWeight = FW_BOLD;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_DEVICE_PRECIS;
    font.lfClipPrecision = 0;
    font.lfQuality = ANTIALIASED_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    lstrcpynA(font.lfFaceName, face, LF_FACESIZE);
    HFONT handle = CreateFontIndirectA(&font);
    // out is written even on failure, then with null. The caller deletes the font once the control
    // is gone, since WM_SETFONT leaves ownership with it.
    if (out != nullptr) *out = handle;
    if (handle == nullptr) {
        ReleaseDC(control, dc);
        return 1;
    }
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(handle), TRUE);
    ReleaseDC(control, dc);
    return 0;
}

// The same font for a control found by id; returns the handle, or null on failure.
HFONT createDialogFont(HWND dialog, int controlId, const char* face, int points) {
    HFONT font = nullptr;
    createDialogFont(GetDlgItem(dialog, controlId), face, points, &font);
    return font;
}

// Builds the drive part, "\..." and the last fit - 4 characters, all cut to capacity - 1. For
// example, "C:\data\archive\file.txt" with fit 12 gives "C:\...file.txt".
void shortenPath(const char* path, int fit, char* out, int capacity) {
    if (capacity <= 0) return;
    const std::size_t length = std::strlen(path);
    const std::size_t limit = static_cast<std::size_t>(capacity) - 1;
    std::size_t used = std::min(driveLength(path), limit);
    std::memcpy(out, path, used);
    const char ellipsis[] = "\\...";
    const std::size_t dots = std::min(sizeof ellipsis - 1, limit - used);
    std::memcpy(out + used, ellipsis, dots);
    used += dots;
    // The tail keeps the end of the path; it is cut from the front so the result always fits.
    std::size_t tail = fit > 4 ? static_cast<std::size_t>(fit - 4) : 0;
    tail = std::min({tail, length, limit - used});
    std::memcpy(out + used, path + length - tail, tail);
    out[used + tail] = '\0';
}

int fitPathToControl(HWND control, const char* path, char* out, int capacity) {
    if (path == nullptr || out == nullptr || capacity <= 0) return 0;
    const int length = lstrlenA(path);
    // A path that does not fit the buffer is refused with 0 and leaves out untouched.
    if (length >= capacity) return 0;
    if (length == 0) {
        out[0] = '\0';
        return 1;
    }
    RECT rect{};
    GetWindowRect(control, &rect);
    int fit = length;
    SIZE extent{};
    HDC dc = GetDC(control);
    if (dc != nullptr) {
        // fit receives how many leading characters fit into the control's width; on failure the
        // path is copied whole.
        if (!GetTextExtentExPointA(dc, path, length, rect.right - rect.left, &fit, nullptr, &extent)) {
            fit = length;
        }
        ReleaseDC(control, dc);
    }
    if (fit >= length) {
        std::memcpy(out, path, static_cast<std::size_t>(length) + 1);
    } else {
        shortenPath(path, fit, out, capacity);
    }
    return 1;
}

bool browseForFolder(HWND owner, char* path) {
    LPITEMIDLIST root = nullptr;
    // Browsing starts at the drives node; if that location cannot be got, root stays null and the
    // browser starts at the desktop.
    SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &root);
    char title[256] = {};
    loadText(kTextChooseFolder, title, sizeof title);

    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = root;
    // path serves first as the display-name buffer and then as the full path, which is why callers
    // pass MAX_PATH + 1 bytes.
    info.pszDisplayName = path;
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (chosen != nullptr) {
        // A display-name buffer of MAX_PATH + 1 leaves room for the backslash.
        if (SHGetPathFromIDListA(chosen, path)) appendSeparator(path);
    }

    IMalloc* allocator = nullptr;
    // Both item lists come from the shell allocator and are given back to it.
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
        if (root != nullptr) allocator->Free(root);
        if (chosen != nullptr) allocator->Free(chosen);
        allocator->Release();
    }
    return chosen != nullptr;
}

void toWide(WCHAR* destination, const char* source, int count) {
    if (destination == nullptr || source == nullptr || count <= 0) return;
    const std::size_t units = static_cast<std::size_t>(lstrlenA(source)) + 1;
    // The source may be the password: the copy is zero-filled and wiped.
    SecureBlock copy(units * sizeof(WCHAR));
    if (!copy.Valid()) return;
    auto* wide = copy.As<WCHAR>();
    MultiByteToWideChar(CP_ACP, 0, source, -1, wide, static_cast<int>(units));
    wide[units - 1] = 0;
    int i = 0;
    // Exactly count units are written: the converted text, then zeros up to count. A text of count
    // units or more fills all of them, so callers pass a buffer one unit longer than count.
    for (; i < count && wide[i] != 0; ++i) destination[i] = wide[i];
    for (; i < count; ++i) destination[i] = 0;
}

char* toNarrow(char* destination, const WCHAR* source, int count) {
    if (destination == nullptr || source == nullptr || count <= 0) return destination;
    // Two bytes per wide unit plus the terminator, the most that an ANSI code page with
    // double-byte characters can need.
    const std::size_t bytes = 2 * static_cast<std::size_t>(lstrlenW(source)) + 2;
    SecureBlock copy(bytes);
    if (!copy.Valid()) return destination;
    auto* narrow = copy.As<char>();
    WideCharToMultiByte(CP_ACP, 0, source, -1, narrow, static_cast<int>(bytes), nullptr, nullptr);
    narrow[bytes - 1] = '\0';
    // At most count bytes are copied into destination.
    _mbsnbcpy(reinterpret_cast<unsigned char*>(destination), reinterpret_cast<const unsigned char*>(narrow),
              static_cast<std::size_t>(count));
    return destination;
}

char* stripTrailingSeparator(char* path) {
    if (path == nullptr) return path;
    // The directory part runs from after the drive to the last separator.
    const char* directory = path + driveLength(path);
    const char* lastSeparator = nullptr;
    for (const char* p = directory; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') lastSeparator = p;
    }
    // Cuts at the last backslash unless that backslash is the root's. "C:\Tools\" becomes
    // "C:\Tools" and "C:\" stays; without a trailing backslash the last name goes too, so "C:\a\b"
    // becomes "C:\a".
    if (lastSeparator == directory && *directory == '\\') return path; // a root keeps its backslash
    if (char* last = std::strrchr(path, '\\')) *last = '\0';
    return path;
}

void appendSeparator(char* path) {
    if (path == nullptr) return;
    const std::size_t length = std::strlen(path);
    // Adds one backslash unless one is already last, so the buffer needs two bytes beyond the
    // text. An empty path becomes "\".
    if (length == 0 || path[length - 1] != '\\') {
        path[length] = '\\';
        path[length + 1] = '\0';
    }
}

int waitWithMessagePump(const HANDLE* handles, DWORD count, HWND window, BOOL waitAll) {
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjects(count, handles, waitAll, INFINITE, 0xFF);
        if (result == WAIT_FAILED) return -1;
        // Returns the index of the handle that ended the wait, whether signalled or abandoned, and
        // -1 on failure or any other result.
        if (result < WAIT_OBJECT_0 + count) return static_cast<int>(result - WAIT_OBJECT_0);
        if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count) {
            return static_cast<int>(result - WAIT_ABANDONED_0);
        }
        if (result != WAIT_OBJECT_0 + count) return -1; // nothing else is expected without a time-out
        MSG message;
        // Only messages for window and its children are dispatched here. Messages sent from other
        // threads are delivered inside PeekMessageA whatever the filter, so a worker setting this
        // window's texts is not left waiting.
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

void* allocateBuffer(std::size_t size) {
    return AllocZeroed(size);
}

void wipeAndFree(void* memory, std::size_t size) {
    WipeAndFree(memory, size);
}
