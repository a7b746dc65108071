// Dialog 101: asks for the destination, the overwrite mode and the password, checks and creates
// the destination, and stores the answers in the settings record.
#include "app/main_dialog.h"

#include "settings/archive_settings.h"
#include "app/message_boxes.h"
#include "settings/service_registry.h"
#include "settings/text_services.h"
#include "app/window_helpers.h"
#include "archive/destination_paths.h"
#include "common/text_format.h"
#include "resource_ids.h"
#include "string_ids.h"
#include "vn_version.h"

#include <cstring>
#include <iterator>

namespace {

// Captions each listed control gets from the string table; the destination and password edits and
// the version label are left out because initDialog fills them itself.
constexpr DialogText kTexts[] = {
    {IDC_HEADING, kTextSfxTitle},
    {IDC_DESTINATION_LABEL, kTextDestinationLabel},
    {IDC_OVERWRITE_GROUP, kTextOverwriteModeGroup},
    {IDC_MODE_ASK, kTextModeAsk},
    {IDC_MODE_OVERWRITE, kTextModeOverwrite},
    {IDC_MODE_SKIP, kTextModeSkip},
    {IDC_PASSWORD_LABEL, kTextPasswordLabel},
    {IDOK, kTextOk},
    {IDCANCEL, kTextCancel},
};

// The overwrite-mode radio buttons, in id order: CheckRadioButton takes them as a range.
struct ModeButton {
    int control;
    OverwriteMode mode;
};
constexpr ModeButton kModeButtons[] = {
    {IDC_MODE_ASK, OverwriteMode::Ask},
    {IDC_MODE_OVERWRITE, OverwriteMode::OverwriteAll},
    {IDC_MODE_SKIP, OverwriteMode::SkipExisting},
};
// Fails the build unless the checked range starts at IDC_MODE_ASK and spans as many ids as
// kModeButtons has rows, since initDialog checks the buttons by that range.
static_assert(IDC_MODE_FIRST == IDC_MODE_ASK && IDC_MODE_LAST - IDC_MODE_FIRST + 1 == std::size(kModeButtons),
              "the mode buttons must be one run of consecutive ids");

// Returns the mode of the first checked button in table order; with none checked it falls back to
// Ask.
OverwriteMode checkedMode(HWND dialog) {
    for (const ModeButton& button : kModeButtons)
        if (IsDlgButtonChecked(dialog, button.control) == BST_CHECKED) return button.mode;
    return OverwriteMode::Ask;
}

constexpr int kDestinationMaxChars = 259; // leaves room for the separator appendSeparator adds
constexpr int kPasswordMaxChars = 256;

// The record passed at WM_INITDIALOG. confirm writes into it, and WM_DESTROY clears it so that OK
// does nothing once the dialog is gone.
ArchiveSettings* g_settings = nullptr;
// Bold fonts for the heading and the version label. They stay owned here and are deleted on
// WM_DESTROY, since WM_SETFONT leaves ownership with the caller.
HFONT g_titleFont = nullptr;
HFONT g_versionFont = nullptr;

// Names in the destination must not hold characters Windows forbids in file names; the colon of a
// drive part is allowed. Shows the invalid-name message with the text (a beep without the text table).
bool checkPathCharacters(HWND dialog, const char* text, bool backslashAllowed) {
    // Skips a leading drive part so that its colon passes: "C:\Out" checks "\Out", while "C:\a:b"
    // is refused at the second colon.
    const char* rest = text[0] != '\0' && text[1] == ':' ? text + 2 : text;
    bool valid = true;
    for (const char* c = rest; *c != '\0' && valid; ++c)
        valid = std::strchr("\"*/:<>?|", *c) == nullptr && (backslashAllowed || *c != '\\');
    if (valid) return true;
    // showFormattedMessage stays null until the text table has been initialized, hence the beep
    // fallback.
    if (g_serviceRegistry.textTable.showFormattedMessage != nullptr)
        g_serviceRegistry.textTable.showFormattedMessage(dialog, kTextInvalidFileName, kTextProductCaption,
                                                         MB_OK, text);
    else
        MessageBeep(MB_ICONEXCLAMATION);
    return false;
}

// A drive part ("C:") or a UNC prefix (two backslashes); forward slashes were refused before.
bool isAbsolutePath(const char* text) {
    // Only the first two characters decide: "D:Files\" passes as well as "D:\Files\", while
    // "Files\" and "\Files\" fail.
    if (text[0] != '\0' && text[1] == ':') return true;
    return text[0] == '\\' && text[1] == '\\';
}

void focusDestination(HWND dialog) {
    SetFocus(GetDlgItem(dialog, IDC_DESTINATION));
}

void initDialog(HWND dialog, ArchiveSettings* settings) {
    setDialogTexts(dialog, kTexts, static_cast<int>(std::size(kTexts)), kTextMainDialogCaption);
    createDialogFont(GetDlgItem(dialog, IDC_HEADING), "Arial", 14, &g_titleFont);
    createDialogFont(GetDlgItem(dialog, IDC_VERSION), "Arial", 6, &g_versionFont);

    char format[256] = {};
    loadText(kTextVersionFormat, format, sizeof format);
    char version[512] = {};
    FormatText(version, sizeof version, format, VN_VERSION_MAJOR, VN_VERSION_MINOR, VN_VERSION_PATCH,
               VN_VERSION_BUILD);
    SetDlgItemTextA(dialog, IDC_VERSION, version);

    g_settings = settings;

    char destination[MAX_PATH + 1] = {};
    // The stored destination ends in a backslash and is shown without it, so "C:\Tools\" appears
    // as "C:\Tools" while "C:\" keeps its backslash. confirm adds the separator back.
    toNarrow(destination, settings->destination, MAX_PATH);
    stripTrailingSeparator(destination);
    SetDlgItemTextA(dialog, IDC_DESTINATION, destination);

    // Ask is checked each time the dialog opens; the record's options are not read back into the
    // buttons.
    CheckRadioButton(dialog, IDC_MODE_FIRST, IDC_MODE_LAST, IDC_MODE_ASK);
    SendDlgItemMessageA(dialog, IDC_PASSWORD, EM_LIMITTEXT, kPasswordMaxChars, 0);
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
    // Flag 1 places the dialog somewhat above the vertical centre of the desktop, then keeps it
    // inside the work area.
    centerWindow(dialog, GetDesktopWindow(), 1);
}

// The OK button: every failed check leaves the dialog open with the focus on the destination.
void confirm(HWND dialog) {
    ArchiveSettings* settings = g_settings;
    // Runs before the checks. Every field confirm writes is filled again on each attempt, so
    // nothing from a rejected try reaches an accepted one.
    settings->reset();

    char text[MAX_PATH + 1] = {};
    // GetDlgItemTextA counts the terminator, so at most 259 characters arrive. appendSeparator may
    // add one more, giving 260 plus the terminator in the 261-byte buffer.
    GetDlgItemTextA(dialog, IDC_DESTINATION, text, kDestinationMaxChars + 1);
    if (!checkPathCharacters(dialog, text, true)) return focusDestination(dialog);
    // The separator is added before the absolute test: "C:" becomes "C:\" and "\\server\share"
    // becomes "\\server\share\". An empty text becomes "\" and is refused.
    appendSeparator(text);
    if (!isAbsolutePath(text)) {
        MessageBeep(MB_ICONEXCLAMATION);
        return focusDestination(dialog);
    }
    // Stored as wide text and converted back for EnsureFolder, so the folder that is created is
    // the one the record names after the round trip through the ANSI code page.
    toWide(settings->destination, text, MAX_PATH);

    char folder[MAX_PATH + 1] = {};
    toNarrow(folder, settings->destination, MAX_PATH);
    // A nonzero result keeps the dialog open with the unreachable-place message; the destination
    // has already been written to the record by then.
    if (EnsureFolder(folder) != 0) {
        showStringMessage(dialog, kTextPlaceUnreachable, kTextProductCaption, MB_OK);
        return focusDestination(dialog);
    }

    char password[kPasswordMaxChars + 1] = {};
    // The edit was limited to 256 characters, and the 257-byte buffer holds them with the
    // terminator.
    GetDlgItemTextA(dialog, IDC_PASSWORD, password, sizeof password);
    toWide(settings->password, password, kPasswordMaxUnits);
    // The narrow copy is wiped once the wide copy is in the record. SecureZeroMemory is not
    // dropped by the optimizer, as a plain memset of a dead buffer can be.
    SecureZeroMemory(password, sizeof password);

    // The checked mode's bits joined with kOptionCreateFolders; this replaces any earlier options
    // value entirely.
    settings->options = OptionBitsOf(checkedMode(dialog)) | kOptionCreateFolders;
    // The result 1 is the only one on which WinMain starts the extraction.
    EndDialog(dialog, 1);
}

void browse(HWND dialog) {
    // browseForFolder needs MAX_PATH + 1 bytes and returns the path with a trailing backslash,
    // which is stripped here to match how initDialog shows the destination.
    char path[MAX_PATH + 1] = {};
    if (browseForFolder(dialog, path)) {
        stripTrailingSeparator(path);
        SetDlgItemTextA(dialog, IDC_DESTINATION, path);
    }
    // The focus returns to the password whether or not a folder was chosen.
    SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
}

} // namespace

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        // Without a record the dialog closes at once with 0, which WinMain treats as not
        // confirmed.
        if (lParam == 0) {
            EndDialog(dialog, 0);
            return 1;
        }
        initDialog(dialog, reinterpret_cast<ArchiveSettings*>(lParam));
        return 0; // the focus was set explicitly
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // g_settings is null only before a successful WM_INITDIALOG or after WM_DESTROY, so OK
            // then does nothing.
            if (g_settings != nullptr) confirm(dialog);
            return 1;
        case IDCANCEL:
            // The Cancel button and Esc both arrive as IDCANCEL and end the dialog with 2.
            EndDialog(dialog, 2);
            return 1;
        case IDC_BROWSE:
            browse(dialog);
            return 1;
        default:
            return 0;
        }
    case WM_DESTROY:
        // Clearing the globals lets a later showing of the dialog start from null handles and a
        // null record.
        if (g_titleFont != nullptr) DeleteObject(g_titleFont);
        if (g_versionFont != nullptr) DeleteObject(g_versionFont);
        g_titleFont = nullptr;
        g_versionFont = nullptr;
        g_settings = nullptr;
        return 0;
    default:
        return 0;
    }
}
