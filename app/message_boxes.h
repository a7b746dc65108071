// Message boxes and the question box of the extraction job.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "win32_platform.h"

// One control of a dialog and the string that becomes its text.
struct DialogText {
    int controlId;
    unsigned textId;
};

// What the question dialog shows: filled by askQuestion, kept by the dialog while it is open.
struct QuestionRequest {
    std::int32_t templateId; // 121, 1540, or 0 when the button set selects neither
    char caption[128];
    char heading[256];
    char message[1024];
    HINSTANCE instance; // where the dialog and the message format come from
};

// Caption from captionId, then each listed control's text. Returns 0.
int setDialogTexts(HWND dialog, const DialogText* pairs, int count, unsigned captionId);

// MessageBoxA with the text of textId; captionId 0 means string 46.
void showStringMessage(HWND owner, unsigned textId, unsigned captionId, unsigned type);

// MessageBoxA with the printf-style format formatId filled with the further arguments (the text
// is cut at 1023 characters). Returns the MessageBoxA result.
int showFormattedMessage(void* owner, unsigned formatId, unsigned captionId, unsigned type, ...);

// The job's question callback: shows question box 121 (buttonSet & 0x3C) or file error box 1540
// (buttonSet & 0x1C0, which wins) with the heading titleId and the message textId formatted with
// the further arguments. Returns the pressed button's id, 2 for Esc, -1 when buttonSet selects
// neither box. user is not used.
int askQuestion(int buttonSet, int captionId, int titleId, int textId, void* user, ...);

// askQuestion owned by owner (null: none), with the further arguments as a va_list. An owned box
// stays in front of its owner; the owner is left enabled, so that its own button still works.
int askQuestionOwned(HWND owner, int buttonSet, int captionId, int titleId, int textId, va_list arguments);

// The template askQuestion uses for a button set: 121, 1540 or 0.
int questionTemplateFor(int buttonSet);

// The dialog procedure of both question templates (lParam of WM_INITDIALOG: the QuestionRequest).
INT_PTR CALLBACK questionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
