// Opening, reading, writing, seeking and sizing files as Windows does.
#include "scoped_handle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

using vntest::OpenFile;
using vntest::ScopedHandle;

namespace {

// One row of the CreateFile disposition table: whether the file exists beforehand, and what the
// open should do.
struct DispositionCase {
    const char* label;
    DWORD disposition;
    bool exists;
    bool succeeds;
    DWORD error;         // last error afterwards
    DWORD sizeAfterOpen; // of the file, when the call succeeds
};

TEST(Win32Files, DispositionsOnNewAndExistingFiles) {
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file but still set
    // ERROR_ALREADY_EXISTS. CREATE_ALWAYS empties the 5-byte file, and OPEN_ALWAYS keeps it.
    const DispositionCase cases[] = {
        {"CREATE_NEW on existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, 0},
        {"CREATE_NEW on new", CREATE_NEW, false, true, NO_ERROR, 0},
        {"CREATE_ALWAYS on existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {"CREATE_ALWAYS on new", CREATE_ALWAYS, false, true, NO_ERROR, 0},
        {"OPEN_ALWAYS on existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
        {"OPEN_ALWAYS on new", OPEN_ALWAYS, false, true, NO_ERROR, 0},
        {"OPEN_EXISTING on existing", OPEN_EXISTING, true, true, NO_ERROR, 5},
        {"OPEN_EXISTING on new", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {"TRUNCATE_EXISTING on existing", TRUNCATE_EXISTING, true, true, NO_ERROR, 0},
        {"TRUNCATE_EXISTING on new", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
    };
    vntest::TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("file" + std::to_string(index++));
        if (c.exists) {
            ASSERT_TRUE(vntest::WriteWholeFile(path, "12345"));
        }
        // Seeding 12345 shows that even a successful open sets the last error, to NO_ERROR or
        // ERROR_ALREADY_EXISTS.
        SetLastError(12345);
        ScopedHandle file(OpenFile(path, GENERIC_READ | GENERIC_WRITE, c.disposition));
        EXPECT_EQ(file.valid(), c.succeeds);
        EXPECT_EQ(GetLastError(), c.error);
        if (file.valid()) {
            // Starting at 7 proves that GetFileSize writes the high word.
            DWORD high = 7;
            EXPECT_EQ(GetFileSize(file.get(), &high), c.sizeAfterOpen);
            EXPECT_EQ(high, 0u);
        }
        // Afterwards the file exists only if it existed before or the open created it.
        EXPECT_EQ(vntest::Exists(path), c.exists || c.succeeds);
    }
}

TEST(Win32Files, BadNamesAndMissingFolders) {
    vntest::TempDir dir;
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("file.txt"), "x"));
    // A file used as a folder gives ERROR_PATH_NOT_FOUND. A trailing backslash gives
    // ERROR_INVALID_NAME, whether or not the file exists.
    const struct {
        std::string name;
        DWORD error;
    } cases[] = {
        {dir.file("no\\such.txt"), ERROR_PATH_NOT_FOUND},
        {dir.file("file.txt\\inside.txt"), ERROR_PATH_NOT_FOUND},
        {dir.file("file.txt\\"), ERROR_INVALID_NAME},
        {dir.file("new.txt\\"), ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ScopedHandle(OpenFile(c.name, GENERIC_WRITE, CREATE_ALWAYS)).valid());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Opening a folder as a file is refused with ERROR_ACCESS_DENIED, for reading and for writing
// alike.
TEST(Win32Files, FolderCannotBeOpenedAsFile) {
    vntest::TempDir dir;
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
        EXPECT_FALSE(ScopedHandle(OpenFile(dir.path(), access, OPEN_EXISTING)).valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

TEST(Win32Files, DataRoundTripAndEndOfFile) {
    vntest::TempDir dir;
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    ScopedHandle file(OpenFile(dir.file("data.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);

    // The read asks for 100 bytes more than the file holds and must return exactly the 300000
    // bytes written.
    std::string back(data.size() + 100, '\0');
    ASSERT_TRUE(ReadFile(file.get(), back.data(), static_cast<DWORD>(back.size()), &done, nullptr));
    EXPECT_EQ(done, data.size());
    back.resize(done);
    EXPECT_TRUE(back == data);
    // At the end: success with nothing read.
    char byte = 0;
    done = 99;
    EXPECT_TRUE(ReadFile(file.get(), &byte, 1, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // Cutting the file at the current position.
    EXPECT_EQ(SetFilePointer(file.get(), 1000, nullptr, FILE_BEGIN), 1000u);
    EXPECT_TRUE(SetEndOfFile(file.get()));
    EXPECT_EQ(GetFileSize(file.get(), nullptr), 1000u);
}

TEST(Win32Files, HandleWithoutWriteAccessRefusesWriting) {
    vntest::TempDir dir;
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("a.txt"), "abc"));
    ScopedHandle file(OpenFile(dir.file("a.txt"), GENERIC_READ, OPEN_EXISTING));
    ASSERT_TRUE(file.valid());
    // Starting at 5 shows that the failed WriteFile sets the count to 0.
    DWORD written = 5;
    EXPECT_FALSE(WriteFile(file.get(), "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(written, 0u);
}

TEST(Win32Files, SeekingBeyondFourGiBOnSparseFile) {
    vntest::TempDir dir;
    ScopedHandle file(OpenFile(dir.file("sparse.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    // 5 GiB = 0x1'4000'0000.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file.get(), 0x40000000, &high, FILE_BEGIN), 0x40000000u);
    EXPECT_EQ(high, 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "x", 1, &written, nullptr));

    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), 0x40000001u);
    EXPECT_EQ(sizeHigh, 1u);

    // Relative to the end, with a negative 64-bit distance: back onto the byte written.
    high = -1;
    // A high word of -1 with a low word of -1 is the 64-bit distance -1, so the pointer lands on
    // the one byte written.
    EXPECT_EQ(SetFilePointer(file.get(), -1, &high, FILE_END), 0x40000000u);
    EXPECT_EQ(high, 1);
    char byte = 0;
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file.get(), &byte, 1, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 'x');

    // Position 0xFFFFFFFF is a real position: the same value as the failure mark, but no error.
    high = 0;
    SetLastError(12345);
    EXPECT_EQ(SetFilePointer(file.get(), -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(high, 0);

    // The same for a size whose low word is 0xFFFFFFFF.
    high = 1;
    // A high word of 1 puts the pointer at 0x1'FFFF'FFFF, and SetEndOfFile makes that the file
    // size.
    EXPECT_EQ(SetFilePointer(file.get(), -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    SetLastError(12345);
    EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(sizeHigh, 1u);

    // The start of the file was never written, so the byte read there is zero.
    high = 0;
    EXPECT_EQ(SetFilePointer(file.get(), 0, &high, FILE_BEGIN), 0u);
    EXPECT_EQ(high, 0);
    ASSERT_TRUE(ReadFile(file.get(), &byte, 1, &got, nullptr));
    EXPECT_EQ(byte, '\0');
}

// Moving 11 bytes back from position 10 would reach -1. The call fails with ERROR_NEGATIVE_SEEK
// and leaves the pointer where it was.
TEST(Win32Files, SeekBeforeStartFails) {
    vntest::TempDir dir;
    ScopedHandle file(OpenFile(dir.file("a.bin"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(SetFilePointer(file.get(), 10, nullptr, FILE_BEGIN), 10u);
    EXPECT_EQ(SetFilePointer(file.get(), -11, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, FILE_CURRENT), 10u); // unchanged
}

// A second close of the same handle fails with ERROR_INVALID_HANDLE.
TEST(Win32Files, ClosedHandleIsInvalid) {
    vntest::TempDir dir;
    HANDLE file = OpenFile(dir.file("a.bin"), GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A single 300-character name is too long; either of the two errors is accepted.
TEST(Win32Files, OverlongNameFails) {
    vntest::TempDir dir;
    const std::string path = dir.file(std::string(300, 'n'));
    EXPECT_FALSE(ScopedHandle(OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS)).valid());
    const DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_PATH_NOT_FOUND) << error;
}

} // namespace
