/*
 * Checks the cipher service table. FillCipherTable writes seven operation slots into a table whose
 * header says version 1, and EnsureCipherTable fills the global table behind Ciphers(). The tests
 * compare whole tables with memcmp against a snapshot, so any byte written outside the expected
 * slots shows up. The filled table reports the same key, block and schedule sizes for every
 * identifier tried. Its setKey builds the same schedule DesSetKey builds from the first eight key
 * bytes.
 */
#include "crypto/cipher_table.h"
#include "crypto/des.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

CipherServiceTable FilledTable() {
    // Value-initialisation zeroes every slot. Only the version is set, because FillCipherTable
    // checks it.
    CipherServiceTable table{};
    table.header.version = 1;
    EXPECT_EQ(FillCipherTable(&table.header), 0);
    return table;
}

TEST(CipherTable, FillStoresTheSevenOperationsOnly) {
    CipherServiceTable table;
    std::memset(&table, 0, sizeof table);
    table.header.version = 1;
    // A size set by the caller must survive the fill untouched, as the memcmp below shows.
    table.header.size = 144;
    const CipherServiceTable before = table;
    ASSERT_EQ(FillCipherTable(&table.header), 0);

    EXPECT_NE(table.listCipherNames, nullptr);
    EXPECT_NE(table.listCipherIds, nullptr);
    EXPECT_NE(table.keyLength, nullptr);
    EXPECT_NE(table.blockSize, nullptr);
    EXPECT_NE(table.scheduleSize, nullptr);
    EXPECT_NE(table.setKey, nullptr);
    EXPECT_EQ(table.cryptBuffer, &CryptBuffer);
    // Header and every other slot as they were.
    table.listCipherNames = nullptr;
    table.listCipherIds = nullptr;
    table.keyLength = nullptr;
    table.blockSize = nullptr;
    table.scheduleSize = nullptr;
    table.setKey = nullptr;
    table.cryptBuffer = nullptr;
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
}

TEST(CipherTable, FillRejectsAWrongVersionAndANullTable) {
    CipherServiceTable table;
    std::memset(&table, 0, sizeof table);
    table.header.version = 2;
    const CipherServiceTable before = table;
    // A rejected version leaves every byte, slots included, as it was.
    EXPECT_EQ(FillCipherTable(&table.header), ErrTableVersion);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
    EXPECT_EQ(FillCipherTable(nullptr), ErrNullTable);
}

TEST(CipherTable, EveryIdentifierGetsDesCbcSizes) {
    const CipherServiceTable table = FilledTable();
    // Identifiers 5 and 8 appear in the lists below, while 0 and 255 do not. All four get the same
    // sizes: key 16, block 8, schedule 132.
    for (int id : {0, 5, 8, 255}) {
        const auto cipherId = static_cast<std::uint8_t>(id);
        EXPECT_EQ(table.keyLength(cipherId), 16) << id;
        EXPECT_EQ(table.blockSize(cipherId), 8) << id;
        EXPECT_EQ(table.scheduleSize(cipherId), 132) << id;
    }
}

TEST(CipherTable, NameAndIdentifierListsPairUp) {
    const CipherServiceTable table = FilledTable();
    const char* const* names = table.listCipherNames();
    const std::int32_t* ids = table.listCipherIds();
    EXPECT_STREQ(names[0], "CAST128");
    EXPECT_STREQ(names[1], "Rijndael");
    // The name list ends with a null pointer and the identifier list with -1, and the two lists
    // pair up by index.
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 8);
    EXPECT_EQ(ids[2], -1);
}

TEST(CipherTable, SetKeyUsesTheFirstEightKeyBytes) {
    const CipherServiceTable table = FilledTable();
    // Only the first eight bytes are given; the loop below overwrites bytes 8 to 15 with each fill
    // value.
    std::uint8_t key[16] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    std::vector<std::uint8_t> expected(132);
    DesSetKey(key, expected.data());

    for (std::uint8_t fill : {0x00, 0x5A, 0xFF}) {
        std::memset(key + 8, fill, 8);
        // Pre-filling with 0xCC shows any schedule byte that setKey leaves unwritten.
        std::vector<std::uint8_t> schedule(132, 0xCC);
        EXPECT_EQ(table.setKey(key, 5, schedule.data(), 16, 0, 0), 0);
        EXPECT_EQ(schedule, expected) << "tail byte " << int{fill};
    }
}

TEST(CipherTable, EnsureFillsTheGlobalTableOnce) {
    ASSERT_EQ(EnsureCipherTable(), 0);
    CipherServiceTable& table = Ciphers();
    EXPECT_EQ(&table, &g_serviceRegistry.cipherTable);
    EXPECT_EQ(table.header.version, 1);
    EXPECT_EQ(table.header.size, static_cast<std::int32_t>(sizeof(CipherServiceTable)));
    // Both module handles are the running executable's own.
    EXPECT_EQ(table.header.resourceModule, GetModuleHandleA(nullptr));
    EXPECT_EQ(table.header.libraryModule, GetModuleHandleA(nullptr));
    EXPECT_EQ(table.header.initialize, &FillCipherTable);
    EXPECT_EQ(table.cryptBuffer, &CryptBuffer);

    // A second EnsureCipherTable must leave the already-filled table byte for byte as it was.
    const CipherServiceTable before = table;
    EXPECT_EQ(EnsureCipherTable(), 0);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
}

} // namespace
