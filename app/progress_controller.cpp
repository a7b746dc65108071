// One extraction run: the cancel event, the job and its callbacks, the worker thread and the
// progress dialog's commands.
#include "app/progress_controller.h"

#include "settings/archive_settings.h"
#include "app/message_boxes.h"
#include "settings/text_services.h"
#include "app/window_helpers.h"
#include "common/archive_entry.h"
#include "archive/extraction_job.h"
#include "pipeline/operation_context.h"
#include "resource_ids.h"
#include "string_ids.h"

#include <commctrl.h>
#include <process.h>

#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// Thread entry for _beginthreadex. The controller's exit paths wait for this thread before the
// controller or its job goes away.
unsigned __stdcall workerEntry(void* controller) {
    static_cast<ProgressController*>(controller)->runWorker();
    return 0;
}

// Sets a text only when it differs, so unchanged labels do not flicker.
void updateText(HWND window, const char* text) {
    char current[1024] = {};
    GetWindowTextA(window, current, sizeof current);
    if (std::strcmp(current, text) != 0) SetWindowTextA(window, text);
}

} // namespace

int refreshProgress(ProgressInfo* info, void* user) {
    auto* controller = static_cast<ProgressController*>(user);
    // Runs on the worker thread. Once onCancel or the end of runWorker has cleared running, it
    // returns 0 and leaves the dialog alone.
    if (info == nullptr || controller == nullptr || controller->running == 0) return 0;
    // Setting a text on another thread's window sends the message and waits for the UI thread.
    // That is why onCancel and ID_WORKER_DONE wait with a message pump instead of a plain wait.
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
    // A path that fits the buffer but not the control's width comes back as drive, "\..." and the
    // path's tail.
    fitPathToControl(pathControl, info->currentPath, fitted, sizeof fitted);
    SetWindowTextA(pathControl, fitted);

    // The bar's range, 0 to kProgressMax, is set in onInit.
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(info->position), 0);
    return 1;
}

int askProgressQuestion(int buttonSet, int captionId, int titleId, int textId, void* controller, ...) {
    // The box is owned by the progress dialog when a controller is given; without one it has no
    // owner.
    const HWND owner = controller != nullptr ? static_cast<ProgressController*>(controller)->dialog : nullptr;
    va_list arguments;
    va_start(arguments, controller);
    const int answer = askQuestionOwned(owner, buttonSet, captionId, titleId, textId, arguments);
    va_end(arguments);
    return answer;
}

ProgressController::ProgressController() = default;

ProgressController::~ProgressController() {
    // A run whose start failed half-way still holds the event or the job.
    finishExtraction();
    if (headingFont != nullptr) DeleteObject(headingFont);
    if (thread != nullptr) CloseHandle(thread);
}

int ProgressController::startExtraction(ArchiveSettings* settings, const char* modulePath) {
    const int result = ErrFailed;
    // Manual-reset and created unsignalled, so once it is set it stays set for every wait on it.
    // It is handed to the job below.
    cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // An early return keeps what was made so far; the destructor's finishExtraction closes it.
    if (cancelEvent == nullptr) return result;
    if (settings == nullptr || settings->sources == nullptr || modulePath == nullptr) return result;

    // The executable itself is the archive the job opens.
    WCHAR widePath[MAX_PATH + 1] = {};
    toWide(widePath, modulePath, MAX_PATH);
    std::unique_ptr<ArchiveEntry> self(new (std::nothrow) ArchiveEntry(widePath));
    // If Append fails, self still owns the entry and deletes it on return.
    if (self == nullptr || !settings->sources->Append(self.get())) return result;
    self.release(); // the list owns it now

    try {
        job = std::make_unique<ExtractionJob>(cancelEvent, settings, true);
    } catch (...) {
        return result;
    }
    job->SetCallbacks(refreshProgress, this, askProgressQuestion, this);
    // Returning 0 lets runExtraction show the progress dialog; any other result skips it.
    return 0;
}

int ProgressController::finishExtraction() {
    // The job must not go while the worker still runs it (a wait that failed in onCancel).
    if (thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT)
        WaitForSingleObject(thread, INFINITE);
    if (cancelEvent != nullptr) {
        CloseHandle(cancelEvent);
        cancelEvent = nullptr;
    }
    // The job is reset after the wait, so the worker never keeps running a destroyed job. A second
    // call finds nothing left to do.
    job.reset();
    return 0;
}

int ProgressController::onInit() {
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, kProgressMax);
    createDialogFont(GetDlgItem(dialog, IDC_PROGRESS_HEADING), "Arial", 12, &headingFont);
    char button[128] = {};
    loadText(kTextCancel, button, sizeof button);
    SetDlgItemTextA(dialog, IDCANCEL, button);
    // Set before the worker starts, so the first progress callbacks already reach the dialog.
    running = 1;
    // Posted instead of starting the thread here, so the thread begins once WM_INITDIALOG has
    // returned and the modal loop is running.
    PostMessageA(dialog, WM_COMMAND, ID_START_WORKER, 0);
    return 1;
}

int ProgressController::onCommand(WPARAM wParam, LPARAM /*lParam*/) {
    if (wParam == ID_START_WORKER) {
        // Ignores a second start command.
        if (thread == nullptr) {
            unsigned id = 0;
            thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, workerEntry, this, 0, &id));
            threadId = id;
        }
    } else if (wParam == ID_WORKER_DONE) {
        // The worker posts ID_WORKER_DONE just before returning, so this wait is short. Pumping
        // messages keeps it from blocking on any text the worker still sends.
        waitWithMessagePump(&thread, 1, dialog, FALSE);
        CloseHandle(thread);
        thread = nullptr;
        EndDialog(dialog, 0);
    }
    return 1;
}

int ProgressController::onCancel() {
    // Cleared first, so refreshProgress stops touching the dialog before the wait begins.
    running = 0;
    if (job != nullptr) job->RequestCancel();
    // The worker's updates of the dialog are served while this waits.
    if (thread != nullptr) waitWithMessagePump(&thread, 1, dialog, FALSE);
    // Also reached through the Close button after a failed run, whose worker has already ended.
    // The dialog then ends with 2 as well.
    EndDialog(dialog, 2);
    return 1;
}

void ProgressController::runWorker() {
    if (job == nullptr) return;
    ProgressInfo& info = job->record;

    // extract runs only after a clean prepare, while finish always runs and gets the first result.
    int first = job->prepare();
    if (first == 0) first = job->extract();
    if (first != 0) errorToText(first, info.heading, sizeof info.heading);
    // An error from finish replaces the first error's text in the heading.
    const int second = job->finish(first);
    if (second != 0) errorToText(second, info.heading, sizeof info.heading);

    const bool succeeded = first == 0 && second == 0;
    if (succeeded) {
        std::memset(info.action, 0, sizeof info.action);
        std::memset(info.currentPath, 0, sizeof info.currentPath);
        loadText(kTextSuccess, info.heading, sizeof info.heading);
    }
    // Shows the final state only while running is still set; after a cancel this call does
    // nothing.
    refreshProgress(&info, this);

    char button[256] = {};
    loadText(kTextClose, button, sizeof button);
    // The button becomes Close. Pressing it goes through onCancel and ends the dialog with 2.
    SetDlgItemTextA(dialog, IDCANCEL, button);
    running = 0;

    // After a failure the dialog stays open with the error text until the user closes it.
    if (!succeeded) return;
    // The completion box is owned by the progress dialog and holds the worker until it is closed;
    // the option bit skips it.
    if (job->settings == nullptr || (job->settings->options & kOptionNoCompletionBox) == 0) {
        char caption[128] = {};
        loadText(kTextProductCaption, caption, sizeof caption);
        MessageBoxA(dialog, info.heading, caption, MB_OK);
    }
    // Posted only after success; the UI thread then waits for this thread and ends the dialog with
    // 0.
    PostMessageA(dialog, WM_COMMAND, ID_WORKER_DONE, 0);
}
