// Dialog 106: the progress window shown while the worker extracts.
#pragma once

#include "win32_platform.h"

// Shown with DialogBoxParamA(instance, 106, no owner, progressDialogProc, controller). Ends with 0
// after success, 2 after the button or Esc, 0 when started without a controller.
INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
