// Dialog 106: the progress window shown while the worker extracts.
#pragma once

#include "win32_platform.h"

struct ProgressInfo;

// Shown with DialogBoxParamA(instance, 106, no owner, progressDialogProc, controller). Ends with 0
// after success, 2 after the button or Esc, 0 when started without a controller.
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The job's progress callback (controller as user data): copies the record into the dialog's
// controls while the run is live. False when there is no record or the dialog is no longer updated.
int refreshProgress(ProgressInfo* info, void* controller);
