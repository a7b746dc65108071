// The text operations behind the TextServiceTable: string loading and error texts.
#pragma once

#include "common/result_codes.h"
#include "settings/service_registry.h"
#include "win32_platform.h"

// The program's instance: every string and dialog resource is loaded from it.
extern HINSTANCE g_instance;

int loadText(unsigned id, char* buffer, int size);
int loadTextWide(unsigned id, WCHAR* buffer, int size);
int errorToTextId(ResultCode code);
int errorToText(ResultCode code, char* buffer, int size);

// Loads a string through the text table when start-up has filled it, else directly (tools and
// tests that never run the start-up sequence).
int LoadUiText(unsigned id, char* buffer, int size);

// The formatted message box of slot 10 belongs to the dialogs, above this layer: the program
// hands it over before start-up fills the text table.
void setFormattedMessageBox(ShowFormattedMessageFn show);
