// Dialog 106: its procedure, which hands the dialog's events to the controller.
#include "app/progress_dialog.h"

#include "app/progress_controller.h"
#include "app/window_helpers.h"
#include "resource_ids.h"

namespace {
// The controller of the open progress dialog, set on WM_INITDIALOG and cleared on WM_DESTROY, so
// only one progress dialog works at a time.
ProgressController* g_controller = nullptr;
} // namespace

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (lParam == 0) {
            EndDialog(dialog, 0);
            return 0;
        }
        g_controller = reinterpret_cast<ProgressController*>(lParam);
        // Set before onInit, which sends its setup messages to controller->dialog.
        g_controller->dialog = dialog;
        centerWindow(dialog, GetDesktopWindow(), 1);
        g_controller->onInit();
        return 0;
    case WM_COMMAND:
        if (g_controller == nullptr) return 0;
        // The button and Esc both arrive as IDCANCEL; the private commands go on to onCommand.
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
