// Ties the progress dialog, the worker thread, the cancel event and the extraction job
// together for one run.
#pragma once

#include "win32_platform.h"

#include <atomic>
#include <cstdint>
#include <memory>

class ArchiveSettings;
class ArchiveTask;

// Private commands the progress dialog receives as WM_COMMAND with lParam 0.
inline constexpr WPARAM ID_START_WORKER = 0x8B03; // posted by onInit: start the worker once
inline constexpr WPARAM ID_WORKER_DONE = 0x8B04;  // posted by the worker after success

struct ProgressInfo;

// The job's progress callback (controller as user data): copies the record into the progress
// dialog's controls while the run is live. False when there is no record or the dialog is no
// longer updated.
int refreshProgress(ProgressInfo* info, void* controller);

// The job's question callback (controller as user data): the question boxes are owned by the
// progress dialog, so that a click on the dialog cannot hide them behind it.
int askProgressQuestion(int buttonSet, int captionId, int titleId, int textId, void* controller, ...);

class ProgressController {
public:
    ProgressController();
    virtual ~ProgressController();
    ProgressController(const ProgressController&) = delete;
    ProgressController& operator=(const ProgressController&) = delete;

    virtual int onInit();
    virtual int onCancel();
    virtual int onCommand(WPARAM wParam, LPARAM lParam);

    // Creates the cancel event, adds the executable as the single source and builds the job
    // with its callbacks. 0, or ErrFailed (-15) when anything is missing.
    int startExtraction(ArchiveSettings* settings, const char* modulePath);
    // Closes the cancel event and destroys the job. Always 0.
    int finishExtraction();

    // The worker's whole run: prepare, extract, finish, result text and completion box.
    void runWorker();

    std::unique_ptr<ArchiveTask> job;
    HWND dialog = nullptr;
    HANDLE thread = nullptr;
    std::uint32_t threadId = 0;
    HFONT headingFont = nullptr;
    HANDLE cancelEvent = nullptr;
    std::atomic<std::uint8_t> running = 0; // gates dialog updates; written by both threads
};
