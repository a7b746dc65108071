#include "settings/text_services.h"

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
        return 51;
    case ErrNoSpace:
        return 178;
    case ErrCrc:
        return 52;
    case ErrDecrypt:
        return 43;
    case ErrException:
    case ErrData:
    case ErrCatalogueTooLarge:
        return 62;
    case ErrBadPassword:
        return 41;
    case ErrWrite:
        return 180;
    case ErrCreateFile:
        return 53;
    default:
        return 42;
    }
}

int errorToText(ResultCode code, char* buffer, int size) {
    return loadText(static_cast<unsigned>(errorToTextId(code)), buffer, size);
}

int FillTextTable(ServiceTableHeader* header) {
    if (header == nullptr) return ErrNullTable;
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
