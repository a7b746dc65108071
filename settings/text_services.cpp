/*
 * Supplies the text operations: loading strings from g_instance, mapping result codes to text ids
 * and their texts, and FillTextTable, which writes these functions into a text table whose header
 * version is 1 or 2. The message box function comes from setFormattedMessageBox and reaches the
 * table only when FillTextTable runs, so it must be set first. LoadUiText uses the table's
 * loadText once the table is filled, and calls loadText directly before that.
 */
#include "settings/text_services.h"
#include "string_ids.h"

HINSTANCE g_instance = nullptr;

namespace {
ShowFormattedMessageFn g_formattedMessageBox = nullptr;
}

void setFormattedMessageBox(ShowFormattedMessageFn show) {
    g_formattedMessageBox = show;
}

int loadText(unsigned id, char* buffer, int size) {
    LoadStringA(g_instance, id, buffer, size);
    return 0;
}

int loadTextWide(unsigned id, WCHAR* buffer, int size) {
    LoadStringW(g_instance, id, buffer, size);
    return 0;
}

int LoadUiText(unsigned id, char* buffer, int size) {
    const LoadTextFn load = g_serviceRegistry.textTable.loadText;
    return load != nullptr ? load(id, buffer, size) : loadText(id, buffer, size);
}

int errorToTextId(ResultCode code) {
    switch (code) {
    case ResultAborted:
        return kTextAborted;
    case ErrNoSpace:
        return kTextNoSpace;
    case ErrCrc:
        return kTextCrcError;
    case ErrDecrypt:
        return kTextDecryptError;
    case ErrException:
    case ErrData:
    // These three codes share the data-error text.
    case ErrCatalogueTooLarge:
        return kTextDataError;
    case ErrBadPassword:
        return kTextBadPassword;
    case ErrWrite:
        return kTextWriteError;
    case ErrCreateFile:
        return kTextCreateFileError;
    default:
        return kTextUnknownError;
    }
}

int errorToText(ResultCode code, char* buffer, int size) {
    return loadText(static_cast<unsigned>(errorToTextId(code)), buffer, size);
}

int FillTextTable(ServiceTableHeader* header) {
    if (header == nullptr) return ErrNullTable;
    // Any other version, or a null header, leaves the table unfilled and returns an error code.
    if (header->version != 1 && header->version != 2) return ErrTableVersion;
    auto* table = reinterpret_cast<TextServiceTable*>(header);
    table->loadText = loadText;
    table->loadTextAgain = loadText;
    table->loadTextWide = loadTextWide;
    table->errorToTextId = errorToTextId;
    table->errorToText = errorToText;
    table->showFormattedMessage = g_formattedMessageBox; // empty where no dialogs are linked
    return 0;
}
