// Dialog 106: its procedure and the progress callback that fills its controls from the worker.
#include "app/progress_dialog.h"

#include "app/progress_controller.h"
#include "app/window_helpers.h"
#include "pipeline/operation_context.h"
#include "resource_ids.h"

#include <commctrl.h>

#include <cstring>

namespace {

ProgressController* g_controller = nullptr;

// Sets a text only when it differs, so unchanged labels do not flicker.
void updateText(HWND window, const char* text) {
    char current[1024] = {};
    GetWindowTextA(window, current, sizeof current);
    if (std::strcmp(current, text) != 0) SetWindowTextA(window, text);
}

} // namespace

int refreshProgress(ProgressInfo* info, void* user) {
    auto* controller = static_cast<ProgressController*>(user);
    if (info == nullptr || controller == nullptr || controller->running == 0) return 0;
    HWND dialog = controller->dialog;

    const struct {
        int control;
        const char* text;
    } rows[] = {
        {IDC_FILES_LABEL, info->label1},       {IDC_FILES_VALUE, info->value1},
        {IDC_SIZE_LABEL, info->label2},        {IDC_SIZE_VALUE, info->value2},
        {IDC_RATIO_LABEL, info->label3},       {IDC_RATIO_VALUE, info->value3},
        {IDC_STATUS, info->statusLine},        {IDC_ACTION, info->action},
        {IDC_PROGRESS_HEADING, info->heading},
    };
    updateText(dialog, info->caption);
    for (const auto& row : rows) updateText(GetDlgItem(dialog, row.control), row.text);

    // A path too long for the buffer shows as empty.
    char fitted[MAX_PATH + 1] = {};
    HWND pathControl = GetDlgItem(dialog, IDC_PATH);
    fitPathToControl(pathControl, info->currentPath, fitted, sizeof fitted);
    SetWindowTextA(pathControl, fitted);

    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(info->position), 0);
    return 1;
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (lParam == 0) {
            EndDialog(dialog, 0);
            return 0;
        }
        g_controller = reinterpret_cast<ProgressController*>(lParam);
        g_controller->dialog = dialog;
        centerWindow(dialog, GetDesktopWindow(), 1);
        g_controller->onInit();
        return 0;
    case WM_COMMAND:
        if (g_controller == nullptr) return 0;
        if (LOWORD(wParam) == IDCANCEL) {
            g_controller->onCancel();
            return 1;
        }
        return g_controller->onCommand(wParam, lParam);
    case WM_DESTROY:
        g_controller = nullptr;
        return 0;
    default:
        return 0;
    }
}
