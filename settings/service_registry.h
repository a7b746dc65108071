// The two static tables of operations filled at start-up: the cipher operations and the text
// operations. Both begin with the same header; the whole-table sizes are those of the 32-bit
// product build (144 and 68 bytes).
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

struct ServiceTableHeader;
using ServiceTableInitializer = int (*)(ServiceTableHeader* table);

struct ServiceTableHeader {
    std::int32_t version;
    std::int32_t size; // of the whole table, in bytes
    HMODULE resourceModule;
    HMODULE libraryModule;
    ServiceTableInitializer initialize; // fills the remaining slots; 0 or an error code
};

// Cipher identifiers are the archive's identifier byte; every operation ignores it.
using ListCipherNamesFn = const char* const* (*)();
using ListCipherIdsFn = const std::int32_t* (*)();
using CipherSizeFn = int (*)(std::uint8_t cipherId);
using SetKeyFn = int (*)(const std::uint8_t* key, std::uint8_t cipherId, std::uint8_t* schedule,
                         std::int16_t keyLength, int reserved1, int reserved2);
using CryptBufferFn = void (*)(const std::uint8_t* schedule, std::uint8_t* chainingVector, std::uint8_t* data,
                               std::int32_t length, int decrypt);

struct CipherServiceTable {
    ServiceTableHeader header;         // words 1-5
    ListCipherNamesFn listCipherNames; // 6
    ListCipherIdsFn listCipherIds;     // 7
    void* unused8to16[9];
    CipherSizeFn keyLength; // 17
    void* unused18to26[9];
    CipherSizeFn blockSize;    // 27
    CipherSizeFn scheduleSize; // 28
    SetKeyFn setKey;           // 29
    void* unused30;
    CryptBufferFn cryptBuffer; // 31
    void* unused32to36[5];
};

using LoadTextFn = int (*)(unsigned id, char* buffer, int size);
using LoadTextWideFn = int (*)(unsigned id, WCHAR* buffer, int size);
using ErrorToTextIdFn = int (*)(ResultCode code);
using ErrorToTextFn = int (*)(ResultCode code, char* buffer, int size);
using ShowFormattedMessageFn = int (*)(void* owner, unsigned formatId, unsigned captionId, unsigned type,
                                       ...);
using ErrorTextHookFn = int (*)(ResultCode code, const char* text, int reserved);

struct TextServiceTable {
    ServiceTableHeader header;                   // words 1-5
    LoadTextFn loadText;                         // slot 1
    LoadTextFn loadTextAgain;                    // slot 2, the same function
    LoadTextWideFn loadTextWide;                 // slot 3
    ErrorToTextIdFn errorToTextId;               // slot 4
    ErrorToTextFn errorToText;                   // slot 5
    void* unused6to9[4];                         // slots 6-9
    ShowFormattedMessageFn showFormattedMessage; // slot 10
    void* unused11;                              // slot 11
    ErrorTextHookFn errorTextHook;               // slot 12, left empty by the program
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(CipherServiceTable) == 144, "cipher table is 36 words on the product build");
static_assert(sizeof(TextServiceTable) == 68, "text table is 17 words on the product build");
#endif

// Owns the two tables; zeroes them when constructed (before the entry point) and at exit.
class ServiceRegistry {
public:
    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    void Clear();

    CipherServiceTable cipherTable;
    TextServiceTable textTable;
};

extern ServiceRegistry g_serviceRegistry;

// The text table's initializer that start-up installs (the cipher table's is in crypto/).
int FillTextTable(ServiceTableHeader* table);
