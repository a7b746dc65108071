// The operations stored in the CipherServiceTable: DES-CBC whatever identifier is asked for.
#pragma once

#include "settings/service_registry.h"

// The cipher table's initializer that start-up installs: accepts only version 1.
int FillCipherTable(ServiceTableHeader* table);

// The table that stages use; filled by initializeServices (or EnsureCipherTable in tools).
CipherServiceTable& Ciphers();
// Fills the global cipher table's header and slots when they are still empty (command-line
// tools and tests that do not run the GUI entry sequence). 0 or FillCipherTable's error.
int EnsureCipherTable();
