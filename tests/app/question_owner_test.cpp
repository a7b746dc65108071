// The questions of a run belong to the progress dialog: they stay in front of it, and its button
// stays usable. Disabled by default (windows need a display); run by scripts/gui-check.sh under Xvfb.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "app/progress_controller.h"
#include "settings/text_services.h"

namespace {

// Shared with the worker thread: the worker writes answer, and the test reads it only after the
// thread has ended.
struct QuestionRun {
    ProgressController* controller;
    int buttonSet;
    int answer = 0;
};

// Asks the question on a worker thread while the main thread, which owns the dialog, keeps pumping
// messages.
DWORD WINAPI AskOnWorker(void* argument) {
    auto* run = static_cast<QuestionRun*>(argument);
    run->answer = askProgressQuestion(run->buttonSet, 46, 47, 48, run->controller, "C:\\Data\\a.txt");
    return 0;
}

// Stops the enumeration at the thread's first visible window and stores that window through found.
BOOL CALLBACK TakeVisibleWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Serves the main thread's messages (the owner lives here) for about milliseconds.
void Pump(DWORD milliseconds) {
    // The signed difference in the loop test keeps the end check right when GetTickCount wraps
    // around.
    const DWORD end = GetTickCount() + milliseconds;
    // Being a do-while, the loop serves the queue once even for Pump(0).
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(10);
    } while (static_cast<int>(end - GetTickCount()) > 0);
}

TEST(QuestionOwnerTest, DISABLED_QuestionsAreOwnedByTheProgressDialogAndLeaveItUsable) {
    g_instance = GetModuleHandleA(nullptr);
    const HWND dialog = CreateWindowExA(0, "STATIC", "progress", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                        200, nullptr, nullptr, g_instance, nullptr);
    ASSERT_NE(dialog, nullptr);
    ProgressController controller;
    controller.dialog = dialog;
    for (const int buttonSet : {0x3C, 0x1C0}) {
        SCOPED_TRACE(buttonSet);
        QuestionRun run{&controller, buttonSet};
        DWORD threadId = 0;
        const HANDLE thread = CreateThread(nullptr, 0, AskOnWorker, &run, 0, &threadId);
        ASSERT_NE(thread, nullptr);
        HWND question = nullptr;
        // Allows up to 300 rounds of about 20 ms, some 6 seconds, for the box to appear.
        for (int i = 0; i < 300 && question == nullptr; ++i) {
            Pump(20);
            EnumThreadWindows(threadId, TakeVisibleWindow, reinterpret_cast<LPARAM>(&question));
        }
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(GetWindow(question, GW_OWNER), dialog);
        // Gives the box time to run before checking that the dialog was not disabled.
        Pump(300);
        EXPECT_TRUE(IsWindowEnabled(dialog));
        // Posts the Cancel command, then waits for the worker, pumping whenever messages arrive,
        // until the worker ends or 5 seconds pass with no message.
        PostMessageA(question, WM_COMMAND, IDCANCEL, 0);
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, 5000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) Pump(0);
        CloseHandle(thread);
        EXPECT_EQ(run.answer, IDCANCEL);
    }
    controller.dialog = nullptr;
    DestroyWindow(dialog);
}

} // namespace
#endif
