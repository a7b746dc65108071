/*
 * Holds the one global registry, and constructing or destroying it zeroes both of its tables
 * through Clear.
 */
#include "settings/service_registry.h"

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
