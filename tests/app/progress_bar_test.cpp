// The progress bar of dialog 106 follows the job's bytes for any 64-bit total, also above 2 GiB.
// Disabled by default (windows need a display); run by scripts/gui-check.sh under Xvfb.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "app/progress_controller.h"
#include "pipeline/operation_context.h"
#include "resources/resource_ids.h"
#include "settings/text_services.h"

#include <commctrl.h>

#include <cstdint>

namespace {

// Handles no message, so the test drives the dialog only through SendDlgItemMessageA.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST(ProgressBarTest, DISABLED_TheBarIsHalfFullHalfWayForAnyTotal) {
    InitCommonControls();
    g_instance = GetModuleHandleA(nullptr);
    const HWND dialog =
        CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, QuietDialog, 0);
    ASSERT_NE(dialog, nullptr);
    // With a range of 0 to 0x7FFFFFFF, half way lies near 0x3FFFFFFF.
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, 0x7FFFFFFF);
    ProgressController controller;
    controller.dialog = dialog;
    controller.running = 1;
    // The totals are 1 MiB, 1.5 GiB, 3 GiB and 1 TiB, so two of them lie above 2 GiB.
    for (const std::uint64_t total :
         {std::uint64_t{1} << 20, std::uint64_t{3} << 29, std::uint64_t{3} << 30, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(total);
        OperationContext context;
        context.SetCallbacks(refreshProgress, &controller, nullptr, nullptr);
        context.SetTotal(total);
        context.AddProgress(total / 2);
        const auto position =
            static_cast<std::int64_t>(SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0));
        // The tolerance is 0.1% of the range.
        EXPECT_NEAR(position, 0x3FFFFFFF, 0x7FFFFFFF / 1000);
    }
    // The controller lets go of the dialog before the dialog is destroyed.
    controller.running = 0;
    controller.dialog = nullptr;
    DestroyWindow(dialog);
}

} // namespace
#endif
