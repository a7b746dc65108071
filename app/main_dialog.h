// Dialog 101: password, destination folder and overwrite mode.
#pragma once

#include "win32_platform.h"

// Shown with DialogBoxParamA(instance, 101, no owner, mainDialogProc, settings). Ends with 1 when
// the user confirmed and the settings record is complete, 2 when cancelled, 0 without a record.
INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
