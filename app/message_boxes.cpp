/*
 * Loads strings from the text table into message boxes and into the question dialog used during
 * extraction. askQuestion and askQuestionOwned fill a QuestionRequest in their own stack frame,
 * pick a template from the button set and run the dialog modally. While the dialog is open,
 * questionDialogProc reads the request through g_questionRequest and clears that pointer on
 * WM_DESTROY, so only one question box can be open at a time. An owned box posts itself
 * kEnableOwner so that its owner can be enabled again after the modal loop has disabled it.
 */
#include "app/message_boxes.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

#include "common/text_format.h"
#include "settings/text_services.h"
#include "app/window_helpers.h"
#include "resources/resource_ids.h"
#include "string_ids.h"

namespace {

constexpr UINT kEnableOwner = WM_APP + 1; // posted to a question box to itself

constexpr DialogText kQuestionButtons[] = {
    {IDYES, kTextYes}, {IDC_YES_ALL, kTextYesAll}, {IDNO, kTextNo}, {IDC_NO_ALL, kTextNoAll}};
constexpr DialogText kFileErrorButtons[] = {
    {IDABORT, kTextAbort}, {IDRETRY, kTextRetry}, {IDIGNORE, kTextIgnore}};

// The open question box: one at a time, on the worker thread.
const QuestionRequest* g_questionRequest = nullptr;
// Bold heading font of the open question box, deleted on WM_DESTROY.
HFONT g_questionHeadingFont = nullptr;

// Formats into a fixed buffer; a longer result is cut, never written past the buffer.
void formatInto(char* buffer, std::size_t size, const char* format, va_list arguments) {
    FormatTextV(buffer, size, format, arguments);
}

} // namespace

int setDialogTexts(HWND dialog, const DialogText* pairs, int count, unsigned captionId) {
    char text[1024] = {};
    loadText(captionId, text, sizeof text);
    SetWindowTextA(dialog, text);
    for (int i = 0; i < count; ++i) {
        // Cleared before each load, so a load that writes nothing leaves an empty text instead of
        // the previous control's.
        text[0] = '\0';
        loadText(pairs[i].textId, text, sizeof text);
        SetDlgItemTextA(dialog, pairs[i].controlId, text);
    }
    return 0;
}

void showStringMessage(HWND owner, unsigned textId, unsigned captionId, unsigned type) {
    char caption[128] = {};
    char text[256] = {};
    loadText(captionId != 0 ? captionId : kTextProductCaption, caption, sizeof caption);
    loadText(textId, text, sizeof text);
    MessageBoxA(owner, text, caption, type);
}

int showFormattedMessage(void* owner, unsigned formatId, unsigned captionId, unsigned type, ...) {
    char format[1024] = {};
    char caption[256] = {};
    char text[1024] = {};
    loadText(formatId, format, sizeof format);
    loadText(captionId, caption, sizeof caption);
    va_list arguments;
    va_start(arguments, type);
    formatInto(text, sizeof text, format, arguments);
    va_end(arguments);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

int questionTemplateFor(int buttonSet) {
    // The file-error bits win. buttonSet 0x48 has 0x40 within 0x1C0 and selects IDD_FILE_ERROR,
    // 0x0C selects IDD_QUESTION, and 0x200 selects neither.
    if ((buttonSet & 0x1C0) != 0) return IDD_FILE_ERROR;
    if ((buttonSet & 0x3C) != 0) return IDD_QUESTION;
    return 0;
}

int askQuestion(int buttonSet, int captionId, int titleId, int textId, void* user, ...) {
    va_list arguments;
    va_start(arguments, user);
    // The variable arguments are handed on as a va_list. va_end runs only after askQuestionOwned
    // has formatted the message from them.
    const int answer = askQuestionOwned(nullptr, buttonSet, captionId, titleId, textId, arguments);
    va_end(arguments);
    return answer;
}

int askQuestionOwned(HWND owner, int buttonSet, int captionId, int titleId, int textId, va_list arguments) {
    // Zero-initialized, so caption, heading and message stay empty when their id is 0. The request
    // lives in this frame exactly as long as the modal dialog runs, which lets questionDialogProc
    // keep a pointer to it.
    QuestionRequest request{};
    request.instance = g_instance;
    request.templateId = questionTemplateFor(buttonSet);
    // No template: DialogBoxParamA could not create anything, so nothing is shown.
    if (request.templateId == 0) return -1;

    if (captionId != 0) loadText(static_cast<unsigned>(captionId), request.caption, sizeof request.caption);
    if (titleId != 0) loadText(static_cast<unsigned>(titleId), request.heading, sizeof request.heading);
    if (textId != 0) {
        char format[1024] = {};
        // The message format comes straight from request.instance through LoadStringA, unlike the
        // caption and heading, which go through loadText.
        LoadStringA(request.instance, static_cast<UINT>(textId), format, sizeof format);
        formatInto(request.message, sizeof request.message, format, arguments);
    }
    // The result is the id EndDialog received: the button's command id, IDCANCEL (2) for Esc, or 0
    // without a request. DialogBoxParamA itself returns -1 when the template cannot be created.
    return static_cast<int>(DialogBoxParamA(request.instance, MAKEINTRESOURCEA(request.templateId), owner,
                                            questionDialogProc, reinterpret_cast<LPARAM>(&request)));
}

INT_PTR CALLBACK questionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        g_questionRequest = reinterpret_cast<const QuestionRequest*>(lParam);
        if (g_questionRequest == nullptr) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        // Each template gets the captions of its own button table. The window caption set here is
        // replaced below by the request's caption.
        if (g_questionRequest->templateId == IDD_QUESTION) {
            setDialogTexts(dialog, kQuestionButtons, static_cast<int>(std::size(kQuestionButtons)),
                           kTextProductCaption);
        } else if (g_questionRequest->templateId == IDD_FILE_ERROR) {
            setDialogTexts(dialog, kFileErrorButtons, static_cast<int>(std::size(kFileErrorButtons)),
                           kTextProductCaption);
        }
        g_questionHeadingFont = createDialogFont(dialog, IDC_HEADING, "Arial", 12);
        SetWindowTextA(dialog, g_questionRequest->caption);
        SetDlgItemTextA(dialog, IDC_HEADING, g_questionRequest->heading);
        SetDlgItemTextA(dialog, IDC_MESSAGE, g_questionRequest->message);
        // GetParent of an owned dialog gives its owner; without an owner, centerWindow falls back
        // to the desktop.
        centerWindow(dialog, GetParent(dialog), 1);
        // The modal loop disables the owner after this point; the message comes back inside it.
        if (GetWindow(dialog, GW_OWNER) != nullptr) PostMessageA(dialog, kEnableOwner, 0, 0);
        return TRUE;
    }
    case kEnableOwner:
        // The progress dialog's Storno stays usable while a question is open.
        if (const HWND owner = GetWindow(dialog, GW_OWNER)) EnableWindow(owner, TRUE);
        return TRUE;
    case WM_COMMAND:
        // Any command ends the box with its control id, so whichever of the template's buttons was
        // pressed comes back to the caller as the answer.
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_DESTROY:
        if (g_questionHeadingFont != nullptr) DeleteObject(g_questionHeadingFont);
        g_questionHeadingFont = nullptr;
        // The request belongs to the caller's frame, which ends when DialogBoxParamA returns.
        g_questionRequest = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}
