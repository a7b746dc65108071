// Read-only attribute, file times and the single-name look-up.
#include "scoped_handle.h"
#include "support/temp_dir.h"
#include "support/wine_probe.h"

#include <gtest/gtest.h>

#include <cstring>

using vntest::OpenFile;
using vntest::ScopedHandle;

namespace {

// Turns calendar fields into a FILETIME. A failed conversion is flagged by EXPECT_TRUE, but the
// zeroed time is still returned, so the calling test goes on.
FILETIME MakeTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME system{};
    system.wYear = year;
    system.wMonth = month;
    system.wDay = day;
    system.wHour = hour;
    system.wMinute = minute;
    system.wSecond = second;
    system.wMilliseconds = ms;
    FILETIME time{};
    EXPECT_TRUE(SystemTimeToFileTime(&system, &time));
    return time;
}

// Compares both 32-bit halves, so the times must match to the single 100-nanosecond tick.
bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A freshly written file carries only FILE_ATTRIBUTE_ARCHIVE. The folder is checked only under the
// directory and read-only mask.
TEST(Win32Attributes, PlainFileAndFolder) {
    vntest::TempDir dir;
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("plain.txt"), "x"));
    EXPECT_EQ(GetFileAttributesA(dir.file("plain.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA(dir.path().c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // A missing last name gives ERROR_FILE_NOT_FOUND. A missing folder further up the path gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA(dir.file("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(dir.file("none\\x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Attributes, ReadOnlyBlocksWritingAndDeleting) {
    vntest::TempDir dir;
    const std::string path = dir.file("locked.txt");
    {
        // Created read-only, yet the creating handle may write.
        ScopedHandle file(OpenFile(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
        ASSERT_TRUE(file.valid());
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file.get(), "data", 4, &written, nullptr));
    }
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);

    // Each pair would write to the file or truncate it, so each must be refused on a read-only
    // file.
    const struct {
        DWORD access;
        DWORD disposition;
    } refused[] = {{GENERIC_WRITE, OPEN_EXISTING},
                   {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                   {GENERIC_WRITE, CREATE_ALWAYS},
                   {GENERIC_READ, CREATE_ALWAYS},
                   {GENERIC_WRITE, TRUNCATE_EXISTING}};
    for (const auto& r : refused) {
        // When vntest::IsWineRunByRoot() is true, the refusal checks are skipped.
        if (vntest::IsWineRunByRoot()) break;
        SCOPED_TRACE(r.disposition);
        EXPECT_FALSE(ScopedHandle(OpenFile(path, r.access, r.disposition)).valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The contents are unchanged after each refusal, so even a refused CREATE_ALWAYS or
        // TRUNCATE_EXISTING has not emptied the file.
        EXPECT_EQ(vntest::ReadWholeFile(path), "data");
    }
    // Deleting is refused as well, with the same error as opening for writing.
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Back to writable: the attribute is gone and the file can be deleted.
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
    // Setting only FILE_ATTRIBUTE_ARCHIVE drops the read-only bit, which is what lets the delete
    // below succeed.
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(vntest::Exists(path));

    // Setting attributes on a missing file reports ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(SetFileAttributesA(dir.file("none").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A read-only attribute on a folder does not stop files being created inside it; the attribute is
// cleared again at the end.
TEST(Win32Attributes, ReadOnlyFolderStillTakesNewFiles) {
    vntest::TempDir dir;
    const std::string sub = dir.file("sub");
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(vntest::WriteWholeFile(sub + "\\inside.txt", "x"));
    EXPECT_TRUE(SetFileAttributesA(sub.c_str(), FILE_ATTRIBUTE_NORMAL));
}

// DeleteFileA on a folder is refused with ERROR_ACCESS_DENIED. Missing names follow the same
// file-versus-path error rule as GetFileAttributesA.
TEST(Win32Attributes, DeleteFileErrors) {
    vntest::TempDir dir;
    EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA(dir.file("none").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA(dir.file("none\\x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Times, SetFileTimeRoundTripAndLookUp) {
    vntest::TempDir dir;
    const std::string path = dir.file("timed.txt");
    // The two times differ in every field, so a swap of the access and write times would show.
    const FILETIME written = MakeTime(2003, 4, 5, 6, 7, 8, 900);
    const FILETIME accessed = MakeTime(2010, 12, 31, 23, 59, 58, 1);
    {
        ScopedHandle file(OpenFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
        ASSERT_TRUE(file.valid());
        DWORD count = 0;
        ASSERT_TRUE(WriteFile(file.get(), "12345", 5, &count, nullptr));
        // SetFileTime takes the creation, last-access and last-write times in that order; creation
        // is left alone here.
        EXPECT_TRUE(SetFileTime(file.get(), nullptr, &accessed, &written));
    }
    {
        // Opening the file again after the first handle closes shows that the times were stored,
        // not just held by the handle.
        ScopedHandle file(OpenFile(path, GENERIC_READ, OPEN_EXISTING));
        ASSERT_TRUE(file.valid());
        FILETIME access{}, write{};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, &access, &write));
        EXPECT_TRUE(SameTime(write, written));
        EXPECT_TRUE(SameTime(access, accessed));
    }
    // A null time leaves that time alone.
    {
        ScopedHandle file(OpenFile(path, GENERIC_WRITE, OPEN_EXISTING));
        const FILETIME later = MakeTime(2020, 2, 29, 12, 0, 0, 0);
        EXPECT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &later));
        FILETIME access{}, write{};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, &access, &write));
        EXPECT_TRUE(SameTime(write, later));
        EXPECT_TRUE(SameTime(access, accessed));
    }

    WIN32_FIND_DATAA found;
    // Filling the structure with 0x55 means every checked field must have been written by
    // FindFirstFileA; none can pass by being zero already.
    std::memset(&found, 0x55, sizeof found);
    HANDLE find = FindFirstFileA(path.c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(find));
    EXPECT_STREQ(found.cFileName, "timed.txt");
    EXPECT_EQ(found.nFileSizeLow, 5u);
    EXPECT_EQ(found.nFileSizeHigh, 0u);
    // The look-up reports the last write time set through the second handle.
    EXPECT_TRUE(SameTime(found.ftLastWriteTime, MakeTime(2020, 2, 29, 12, 0, 0, 0)));
    EXPECT_FALSE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Looking up a folder by its own name finds it and marks it as a directory; missing names give the
// same two errors as the other look-ups.
TEST(Win32Find, FolderAndMissingNames) {
    vntest::TempDir dir;
    ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA(dir.file("sub").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(find));
    EXPECT_STREQ(found.cFileName, "sub");
    EXPECT_TRUE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_EQ(FindFirstFileA(dir.file("none.txt").c_str(), &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA(dir.file("none\\x.txt").c_str(), &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Times, SystemTimeConversions) {
    const struct {
        // Brace order is wYear, wMonth, wDayOfWeek, wDay and so on, so the third value is the day
        // of the week and the fourth the day.
        SYSTEMTIME system; // wDayOfWeek is what FileTimeToSystemTime gives back
        // Ticks are 100-nanosecond intervals since 1601-01-01, which is why the first case is 0.
        ULONGLONG ticks;
    } cases[] = {
        {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ULL},
        {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
        {{2000, 2, 2, 29, 23, 59, 59, 999}, 125963423999990000ULL},
        {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system.wYear);
        FILETIME time{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.system, &time));
        EXPECT_EQ((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime, c.ticks);
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &back));
        // The whole structure is compared, so the day of the week that comes back must match too.
        EXPECT_EQ(std::memcmp(&back, &c.system, sizeof back), 0);
    }
    // Month 13 must make the conversion fail.
    SYSTEMTIME invalid{2001, 13, 0, 1, 0, 0, 0, 0};
    FILETIME time{};
    EXPECT_FALSE(SystemTimeToFileTime(&invalid, &time));

    FILETIME now{}, local{};
    GetSystemTimeAsFileTime(&now);
    EXPECT_GT(now.dwHighDateTime, 0x01D00000u); // after 2015
    EXPECT_TRUE(FileTimeToLocalFileTime(&now, &local));
}

} // namespace
