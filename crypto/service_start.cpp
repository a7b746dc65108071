/*
 * Fills the header of each service table in the global registry and runs its initializer: the
 * cipher table first, and the text table only if the cipher table's initializer returned 0.
 */
#include "crypto/service_start.h"

#include "crypto/cipher_table.h"
#include "settings/service_registry.h"

namespace {
// Both module fields get the handle of the running executable, which is what GetModuleHandleA
// returns when given null.
void FillHeader(ServiceTableHeader& header, std::int32_t size, ServiceTableInitializer initialize) {
    const HMODULE self = GetModuleHandleA(nullptr);
    header.version = 1;
    header.size = size;
    header.resourceModule = self;
    header.libraryModule = self;
    header.initialize = initialize;
}
} // namespace

int initializeServices() {
    CipherServiceTable& cipher = g_serviceRegistry.cipherTable;
    FillHeader(cipher.header, sizeof(CipherServiceTable), FillCipherTable);
    int result = cipher.header.initialize(&cipher.header);
    if (result != 0) return result;

    TextServiceTable& text = g_serviceRegistry.textTable;
    FillHeader(text.header, sizeof(TextServiceTable), FillTextTable);
    return text.header.initialize(&text.header);
}
