// Behaviour that exists only in the POSIX layer: how drive letters map onto the POSIX tree, and
// the ANSI code page being UTF-8. Under Windows the drives and code page are the machine's own.
#ifndef _WIN32

#include "scoped_handle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <unistd.h>

namespace {

TEST(PosixLayerPaths, DriveZIsTheRootAndOtherDrivesDoNotExist) {
    vntest::TempDir dir;
    ASSERT_EQ(dir.path().substr(0, 3), "Z:\\");
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("f.txt"), "x"));
    std::string posix = dir.path().substr(2);
    for (char& c : posix)
        if (c == '\\') c = '/';

    const std::string spellings[] = {"z:" + posix + "/f.txt", posix + "\\f.txt",
                                     dir.path() + "\\.\\sub\\..\\f.txt",
                                     "Z:\\..\\..\\" + dir.path().substr(3) + "\\f.txt"};
    for (const auto& name : spellings) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetFileAttributesA(name.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    }
    EXPECT_TRUE(GetFileAttributesA("Z:\\") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(GetFileAttributesA("\\") & FILE_ATTRIBUTE_DIRECTORY);

    for (const char* name : {"C:\\", "c:\\tmp", "Q:\\x\\y.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
    EXPECT_FALSE(vntest::ScopedHandle(vntest::OpenFile(dir.file("a*b"), GENERIC_WRITE, CREATE_NEW)).valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(PosixLayerPaths, ReturnedPathsUseWindowsForm) {
    char path[MAX_PATH + 1] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
    EXPECT_EQ(std::string(path).substr(0, 3), "Z:\\");
    EXPECT_EQ(std::strchr(path, '/'), nullptr);

    ASSERT_GT(GetCurrentDirectoryA(sizeof path, path), 0u);
    EXPECT_EQ(std::string(path).substr(0, 3), "Z:\\");

    const char* saved = std::getenv("TMPDIR");
    const std::string savedValue = saved ? saved : "";
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(GetTempPathA(sizeof path, path), 11u);
    EXPECT_STREQ(path, "Z:\\var\\tmp\\");
    unsetenv("TMPDIR");
    GetTempPathA(sizeof path, path);
    EXPECT_STREQ(path, "Z:\\tmp\\");
    if (saved) setenv("TMPDIR", savedValue.c_str(), 1);
}

TEST(PosixLayerPaths, NameLengthLimit) {
    vntest::TempDir dir;
    // MAX_PATH counts the terminator: 259 characters are the most a name may have.
    const std::string base = dir.path() + "\\";
    const std::string fits = base + std::string(MAX_PATH - 1 - base.size(), 'a');
    const std::string tooLong = fits + "a";
    EXPECT_TRUE(vntest::ScopedHandle(vntest::OpenFile(fits, GENERIC_WRITE, CREATE_NEW)).valid());
    EXPECT_FALSE(vntest::ScopedHandle(vntest::OpenFile(tooLong, GENERIC_WRITE, CREATE_NEW)).valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(PosixLayerText, MultibyteCopiesNeverSplitACharacter) {
    const char* czech = "\xC5\x99\xC5\x99"; // "řř": two bytes each
    char copy[8];
    EXPECT_STREQ(lstrcpynA(copy, czech, 4), "\xC5\x99"); // room for 3 bytes: one whole letter
    EXPECT_STREQ(lstrcpynA(copy, czech, 2), "");

    unsigned char bytes[4];
    std::memset(bytes, 'X', sizeof bytes);
    _mbsnbcpy(bytes, reinterpret_cast<const unsigned char*>(czech), 3);
    EXPECT_EQ(std::memcmp(bytes, "\xC5\x99\0X", 4), 0);

    char narrow[8];
    EXPECT_EQ(LoadStringA(nullptr, 22, narrow, 8), 6); // "Souborů": ů would need bytes 7 and 8
    EXPECT_STREQ(narrow, "Soubor");

    EXPECT_EQ(_mbsicmp(reinterpret_cast<const unsigned char*>("\xC5\x98"),
                       reinterpret_cast<const unsigned char*>("\xC5\x99")),
              0);
}

// Windows refuses days that the month does not have; Wine 8 does not check them.
TEST(PosixLayerTimes, DayMustExistInTheMonth) {
    FILETIME time{};
    const SYSTEMTIME february29{2001, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&february29, &time));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    const SYSTEMTIME leapDay{2004, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_TRUE(SystemTimeToFileTime(&leapDay, &time));
}

// Stored times beyond what Windows accepts (above INT64_MAX ticks) end at the latest time, never
// wrapped into a time before 1970; the local-time conversion of the extremes does not overflow.
TEST(PosixLayerTimes, TimesBeyondTheRangeAreClamped) {
    vntest::TempDir dir;
    const std::string path = dir.file("t.bin");
    vntest::ScopedHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr std::uint64_t kYear2030 = 0x1E0F6C0A005C000ull;
    for (const std::uint64_t stored : {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xF000000000000000ull}) {
        SCOPED_TRACE(stored);
        const FILETIME extreme{static_cast<DWORD>(stored), static_cast<DWORD>(stored >> 32)};
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, &extreme, &extreme));
        FILETIME access{}, write{};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, &access, &write));
        EXPECT_GT(ticks(write), kYear2030);
        EXPECT_GT(ticks(access), kYear2030);
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&extreme, &local));
        EXPECT_LE(local.dwHighDateTime, 0x7FFFFFFFu);
    }
}

// Symbolic links show as reparse points and are not followed when the caller says so.
TEST(PosixLayerLinks, LinksAreReparsePointsAndOpenReparsePointDoesNotFollowThem) {
    vntest::TempDir dir;
    const std::string target = dir.file("target.txt");
    ASSERT_TRUE(vntest::WriteWholeFile(target, "old"));
    ASSERT_TRUE(CreateDirectoryA(dir.file("folder").c_str(), nullptr));
    std::string posixDir = dir.path().substr(2);
    for (char& c : posixDir)
        if (c == '\\') c = '/';
    ASSERT_EQ(symlink((posixDir + "/target.txt").c_str(), (posixDir + "/file-link").c_str()), 0);
    ASSERT_EQ(symlink((posixDir + "/folder").c_str(), (posixDir + "/folder-link").c_str()), 0);
    ASSERT_EQ(symlink((posixDir + "/missing").c_str(), (posixDir + "/dangling").c_str()), 0);

    EXPECT_EQ(GetFileAttributesA(dir.file("file-link").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA(dir.file("folder-link").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA((dir.file("folder-link") + "\\").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(dir.file("dangling").c_str()),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE);

    for (const char* name : {"file-link", "dangling"}) {
        SCOPED_TRACE(name);
        for (const DWORD disposition :
             {DWORD{CREATE_ALWAYS}, DWORD{OPEN_EXISTING}, DWORD{TRUNCATE_EXISTING}}) {
            vntest::ScopedHandle file(
                CreateFileA(dir.file(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            EXPECT_FALSE(file.valid()) << disposition;
        }
    }
    EXPECT_EQ(vntest::ReadWholeFile(target), "old");
    EXPECT_EQ(GetFileAttributesA(dir.file("missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The handle-relative calls act on a name in an open folder and never through a link, whatever
// the link leads to; the folder handle stays valid when its folder is renamed.
TEST(PosixLayerRelativeCalls, NamesInAnOpenFolderAreNeverReachedThroughALink) {
    vntest::TempDir dir;
    ASSERT_TRUE(CreateDirectoryA(dir.file("real").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(dir.file("outside").c_str(), nullptr));
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("outside\\f.txt"), "old"));
    std::string posix = dir.path().substr(2);
    for (char& c : posix)
        if (c == '\\') c = '/';
    ASSERT_EQ(symlink((posix + "/outside").c_str(), (posix + "/real/d").c_str()), 0);
    ASSERT_EQ(symlink((posix + "/outside/f.txt").c_str(), (posix + "/real/f.txt").c_str()), 0);

    vntest::ScopedHandle folder(CreateFileA((dir.path() + "\\real\\").c_str(), 0, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder.valid());
    // The folder is renamed: names stay relative to it.
    ASSERT_TRUE(MoveFileExA(dir.file("real").c_str(), dir.file("moved").c_str(), 0));

    const auto open = [&](const char* name, DWORD access, DWORD disposition, DWORD flags) {
        return vntest::ScopedHandle(CreateFileAtA(folder.get(), name, access, 0, disposition, flags));
    };
    for (const char* name : {"d", "f.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(open(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL).valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
        EXPECT_FALSE(open(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS).valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
        WIN32_FIND_DATAA found{};
        const HANDLE find = FindFirstFileAtA(folder.get(), name, &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        FindClose(find);
        EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
        EXPECT_FALSE(SetFileAttributesAtA(folder.get(), name, FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_FALSE(CreateDirectoryAtA(folder.get(), "d"));
    EXPECT_TRUE(DeleteFileAtA(folder.get(), "f.txt")); // the link, not what it leads to
    EXPECT_EQ(vntest::ReadWholeFile(dir.file("outside\\f.txt")), "old");
    EXPECT_EQ(GetFileAttributesA(dir.file("outside\\f.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

    // A folder and a file made in it; names that are not one name.
    ASSERT_TRUE(CreateDirectoryAtA(folder.get(), "sub"));
    vntest::ScopedHandle sub(open("sub", 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    ASSERT_TRUE(sub.valid());
    ASSERT_TRUE(vntest::ScopedHandle(
                    CreateFileAtA(sub.get(), "new.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL))
                    .valid());
    EXPECT_EQ(GetFileAttributesA(dir.file("moved\\sub\\new.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(SetFileAttributesAtA(sub.get(), "new.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileAtA(sub.get(), "new.txt")); // read-only, as on Windows
    EXPECT_TRUE(SetFileAttributesAtA(sub.get(), "new.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileAtA(sub.get(), "new.txt"));
    for (const char* name : {"", ".", "..", "sub\\x", "sub/x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(open(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL).valid());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
}

// A file made in an open folder is not looked up again by the calls that follow on its name, but
// only while no call may have changed it: a read-only attribute set by path since still counts.
TEST(PosixLayerRelativeCalls, AFileJustMadeIsLookedUpAgainOnceAnotherCallChangedIt) {
    vntest::TempDir dir;
    vntest::ScopedHandle folder(
        CreateFileA(dir.path().c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder.valid());
    const auto make = [&](const char* name) {
        return vntest::ScopedHandle(
                   CreateFileAtA(folder.get(), name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL))
            .valid();
    };
    ASSERT_TRUE(make("a.txt"));
    ASSERT_TRUE(SetFileAttributesA(dir.file("a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileAtA(folder.get(), "a.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(SetFileAttributesAtA(folder.get(), "a.txt", FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA(dir.file("a.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

    // The attributes of a file just made, and of the open folder itself.
    ASSERT_TRUE(make("b.txt"));
    EXPECT_TRUE(SetFileAttributesAtA(folder.get(), "b.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(dir.file("b.txt").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(DeleteFileAtA(folder.get(), "b.txt"));
    EXPECT_TRUE(SetFileAttributesAtA(folder.get(), "b.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileAtA(folder.get(), "b.txt"));
    EXPECT_FALSE(DeleteFileAtA(folder.get(), "b.txt"));
    EXPECT_TRUE(SetFileAttributesAtA(folder.get(), "", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(make("c.txt")); // the folder still takes files
}

// The layer's tables of code pages 1250 and 1252 against the C library's converter, an
// independent reading of the same published mappings; the bytes it leaves undefined are the C1
// controls of the same value here, as on Windows.
TEST(PosixLayerText, SingleByteCodePagesMatchTheCLibrary) {
    for (const auto& [codePage, name] : {std::pair<UINT, const char*>{1250, "CP1250"}, {1252, "CP1252"}}) {
        const iconv_t converter = iconv_open("UTF-16LE", name);
        if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no " << name << " in the C library";
        int defined = 0;
        for (int value = 0x80; value <= 0xFF; ++value) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(value));
            char byte = static_cast<char>(value);
            unsigned char utf16[4] = {};
            char* in = &byte;
            char* out = reinterpret_cast<char*>(utf16);
            std::size_t inLeft = 1, outLeft = sizeof utf16;
            const bool known = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
            WCHAR unit = 0;
            ASSERT_EQ(MultiByteToWideChar(codePage, 0, &byte, 1, &unit, 1), 1);
            if (known) {
                ++defined;
                EXPECT_EQ(sizeof utf16 - outLeft, 2u);
                EXPECT_EQ(unit, static_cast<WCHAR>(utf16[0] | (utf16[1] << 8)));
            } else {
                EXPECT_EQ(unit, static_cast<WCHAR>(value));
            }
        }
        EXPECT_GE(defined, 123);
        iconv_close(converter);
    }
}

} // namespace

#endif
