// Folders, moving files, the current folder, temporary names and free space.
#include "scoped_handle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Compares the first prefix.size() characters after std::tolower on each, so "Z:\\Tmp\\VNX"
// matches "z:\\tmp\\vnx". The unsigned char cast keeps bytes above 0x7F from reaching tolower as
// negative values. An empty prefix matches any text.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix cannot start with it, and this check also keeps text[i]
    // inside the string.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Runs the prefix test on the tail. For "C1.TMP" and ".tmp" the tail starts at 6 - 4 = 2, giving
// ".TMP", which matches ignoring case. The size check must come first, since text.size() -
// suffix.size() would wrap around for a shorter text.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           StartsWithIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// CreateDirectoryA must refuse an existing name and a missing parent. A trailing backslash must
// still create the folder. RemoveDirectoryA must refuse a folder until its last file is gone.
TEST(Win32Folders, CreateAndRemove) {
    vntest::TempDir dir;
    const std::string sub = dir.file("sub");
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only one level is made per call, so "none\\deeper" fails because "none" was never created.
    EXPECT_FALSE(CreateDirectoryA(dir.file("none\\deeper").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A trailing backslash names the same folder.
    EXPECT_TRUE(CreateDirectoryA((dir.file("other") + "\\").c_str(), nullptr));
    EXPECT_TRUE(GetFileAttributesA(dir.file("other").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    // The file makes sub non-empty, so removal must fail. After the file is deleted, the same
    // RemoveDirectoryA succeeds and the name no longer resolves.
    ASSERT_TRUE(vntest::WriteWholeFile(sub + "\\f.txt", "x"));
    EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(DeleteFileA((sub + "\\f.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
    EXPECT_FALSE(vntest::Exists(sub));
}

TEST(Win32Folders, MoveFileEx) {
    vntest::TempDir dir;
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
    ASSERT_TRUE(vntest::WriteWholeFile(a, "first"));
    ASSERT_TRUE(vntest::WriteWholeFile(b, "second"));
    // Without MOVEFILE_REPLACE_EXISTING, a move onto an existing file fails and both files stay.
    // With the flag, b takes a's content "first" and a disappears.
    EXPECT_FALSE(MoveFileExA(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(vntest::Exists(a));
    EXPECT_EQ(vntest::ReadWholeFile(b), "first");
    // A move to a free name needs no flag. Once b has moved back to a, moving b again fails with
    // ERROR_FILE_NOT_FOUND, even with replacing allowed.
    EXPECT_TRUE(MoveFileExA(b.c_str(), a.c_str(), 0));
    EXPECT_EQ(vntest::ReadWholeFile(a), "first");
    EXPECT_FALSE(MoveFileExA(b.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32Folders, CurrentDirectory) {
    vntest::TempDir dir;
    // The process-wide current folder is saved first so the last step can put it back. Every
    // relative name in the process resolves against it. The length must be below the buffer size,
    // which shows the whole path fitted.
    char saved[MAX_PATH + 1] = {};
    const DWORD savedLength = GetCurrentDirectoryA(sizeof saved, saved);
    ASSERT_GT(savedLength, 0u);
    ASSERT_LT(savedLength, sizeof saved);

    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    char current[MAX_PATH + 1] = {};
    // On success the count excludes the terminator, so it equals the path's length.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof current, current), dir.path().size());
    EXPECT_EQ(std::string(current), dir.path());
    // Too small: the size needed, terminator included.
    char small[4] = {};
    // For a 20-character path the result is 21.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), dir.path().size() + 1);
    // Relative names now resolve in that folder.
    ASSERT_TRUE(vntest::WriteWholeFile("relative.txt", "r"));
    EXPECT_TRUE(vntest::Exists(dir.file("relative.txt")));
    EXPECT_TRUE(CreateDirectoryA("sub", nullptr));
    EXPECT_TRUE(SetCurrentDirectoryA("sub"));
    EXPECT_EQ(vntest::ReadWholeFile("..\\relative.txt"), "r");

    // A missing last component gives ERROR_FILE_NOT_FOUND. A missing folder before the last
    // component gives ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(SetCurrentDirectoryA(dir.file("none").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetCurrentDirectoryA(dir.file("none\\x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(SetCurrentDirectoryA(saved));
}

// The temporary path must end in a backslash and name an existing folder. With number 0,
// GetTempFileNameA creates a new empty file on each call, named from the folder, the prefix, a
// hexadecimal number and ".tmp".
TEST(Win32TempNames, UniqueFilesAndFormedNames) {
    char tempPath[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof tempPath, tempPath);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(tempPath[length - 1], '\\');
    EXPECT_TRUE(GetFileAttributesA(tempPath) & FILE_ATTRIBUTE_DIRECTORY);
    // A 2-byte buffer cannot hold the path, so the result is the size needed: the length plus one
    // for the terminator.
    EXPECT_EQ(GetTempPathA(2, tempPath), length + 1);

    vntest::TempDir dir;
    char first[MAX_PATH] = {}, second[MAX_PATH] = {};
    const UINT a = GetTempFileNameA(dir.path().c_str(), "VNXYZ", 0, first);
    const UINT b = GetTempFileNameA(dir.path().c_str(), "VNXYZ", 0, second);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_STRNE(first, second);
    for (const char* name : {first, second}) {
        SCOPED_TRACE(name);
        // Only the first three letters of the prefix "VNXYZ" appear in the name, which is why the
        // check uses "VNX".
        EXPECT_TRUE(StartsWithIgnoringCase(name, dir.file("VNX")));
        EXPECT_TRUE(EndsWithIgnoringCase(name, ".tmp"));
        // If dir.file("VNX") is 30 characters and the name is 36, then digits = 36 - 30 - 4 = 2.
        const std::size_t digits = std::strlen(name) - dir.file("VNX").size() - 4; // hexadecimal number
        EXPECT_TRUE(digits >= 1 && digits <= 4) << digits;
        EXPECT_EQ(GetFileAttributesA(name) & FILE_ATTRIBUTE_DIRECTORY, 0u); // an existing, empty file
        EXPECT_EQ(vntest::ReadWholeFile(name), "");
    }

    // With a number given, only the name is formed.
    char formed[MAX_PATH] = {};
    // The number comes back as the result and is written in hexadecimal after the prefix, so
    // 0x1A2B yields "VNX1A2B.tmp". No file may exist afterwards.
    EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "VNX", 0x1A2B, formed), 0x1A2Bu);
    EXPECT_TRUE(StartsWithIgnoringCase(formed, dir.file("VNX1A2B.tmp")));
    EXPECT_FALSE(vntest::Exists(formed));

    // A folder that does not exist makes the call return 0 and set ERROR_DIRECTORY.
    EXPECT_EQ(GetTempFileNameA(dir.file("none").c_str(), "VNX", 0, formed), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

// GetDiskFreeSpaceExA is reached through GetProcAddress on the loaded KERNEL32.DLL and cast to its
// four-argument WINAPI signature, so the export lookup is tested along with the call. An unknown
// export gives nullptr and ERROR_PROC_NOT_FOUND.
TEST(Win32DiskSpace, ThroughKernel32LookUp) {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    ASSERT_NE(kernel, nullptr);
    const auto getFree =
        reinterpret_cast<BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
    ASSERT_NE(getFree, nullptr);
    EXPECT_EQ(GetProcAddress(kernel, "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    vntest::TempDir dir;
    // Every name passed to getFree ends in a backslash. The existing folder, the missing folder
    // and the file cases then differ only in what the path leads to.
    const std::string folder = dir.path() + "\\";
    ULARGE_INTEGER caller{}, total{}, free{};
    ASSERT_TRUE(getFree(folder.c_str(), &caller, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // Neither the space free to the caller nor the free space overall can exceed the total.
    EXPECT_LE(caller.QuadPart, total.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // Only the caller's figure is asked for here. The other two outputs may be nullptr.
    EXPECT_FALSE(getFree((dir.file("none") + "\\").c_str(), &caller, nullptr, nullptr));
    // A file is no folder to ask about, nor a way to one.
    ASSERT_TRUE(vntest::WriteWholeFile(dir.file("plain.txt"), "x"));
    EXPECT_FALSE(getFree((dir.file("plain.txt") + "\\").c_str(), &caller, nullptr, nullptr));
    EXPECT_FALSE(getFree((dir.file("plain.txt") + "\\inner\\").c_str(), &caller, nullptr, nullptr));

    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(folder.c_str(), &sectors, &bytes, &freeClusters, &clusters));
    // Sectors per cluster times bytes per sector is the cluster size, so it must be nonzero.
    EXPECT_GT(sectors * bytes, 0u);
    EXPECT_LE(freeClusters, clusters);
}

} // namespace
