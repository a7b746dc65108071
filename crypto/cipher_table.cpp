#include "crypto/cipher_table.h"

#include "crypto/des.h"

#include <cstddef>

namespace {

// Whatever identifier an archive names, the one cipher built in is DES-CBC; the identifier
// arguments are accepted for the table's shape and ignored.

constexpr const char* kCipherNames[] = {"CAST128", "Rijndael", nullptr};
constexpr std::int32_t kCipherIds[] = {5, 8, -1};

const char* const* ListCipherNames() {
    return kCipherNames;
}

const std::int32_t* ListCipherIds() {
    return kCipherIds;
}

int KeyLength(std::uint8_t /*cipherId*/) {
    return 16;
}

int BlockSize(std::uint8_t /*cipherId*/) {
    return kDesBlockSize;
}

int ScheduleSize(std::uint8_t /*cipherId*/) {
    return kDesScheduleSize;
}

int SetKey(const std::uint8_t* key, std::uint8_t /*cipherId*/, std::uint8_t* schedule,
           std::int16_t /*keyLength*/, int /*reserved1*/, int /*reserved2*/) {
    DesSetKey(key, schedule);
    return 0;
}

} // namespace

int FillCipherTable(ServiceTableHeader* table) {
    if (table == nullptr) return ErrNullTable;
    if (table->version != 1) return ErrTableVersion;

    // The header is the table's first member, so the pointer is the table's own address.
    static_assert(offsetof(CipherServiceTable, header) == 0);
    auto* cipher = reinterpret_cast<CipherServiceTable*>(table);
    cipher->listCipherNames = ListCipherNames;
    cipher->listCipherIds = ListCipherIds;
    cipher->keyLength = KeyLength;
    cipher->blockSize = BlockSize;
    cipher->scheduleSize = ScheduleSize;
    cipher->setKey = SetKey;
    cipher->cryptBuffer = CryptBuffer;
    return ResultOk;
}

CipherServiceTable& Ciphers() {
    return g_serviceRegistry.cipherTable;
}

int EnsureCipherTable() {
    CipherServiceTable& table = Ciphers();
    if (table.header.version == 0) {
        const HMODULE self = GetModuleHandleA(nullptr);
        table.header.version = 1;
        table.header.size = sizeof(CipherServiceTable);
        table.header.resourceModule = self;
        table.header.libraryModule = self;
        table.header.initialize = FillCipherTable;
    }
    if (table.cryptBuffer != nullptr) return ResultOk;
    return table.header.initialize != nullptr ? table.header.initialize(&table.header)
                                              : FillCipherTable(&table.header);
}
