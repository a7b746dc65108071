/*
 * Fills the registry's two service tables. Each header gets version 1, the table's size, this
 * module as both resource and library module, and its initializer, which is then called with the
 * header. The text table is set up only after the cipher table succeeded. Clear zeroes both tables
 * at construction and destruction.
 */
#include "app/service_registry.h"

#include <cstring>

ServiceRegistry g_serviceRegistry;

ServiceRegistry::ServiceRegistry() {
    Clear();
}

ServiceRegistry::~ServiceRegistry() {
    Clear();
}

void ServiceRegistry::Clear() {
    std::memset(&cipherTable, 0, sizeof cipherTable);
    std::memset(&textTable, 0, sizeof textTable);
}

namespace {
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
