// Module handles and the program's own file name.
#include "win32_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Win32Modules, HandlesAndOwnFileName) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_NE(GetModuleHandleA("kernel32.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), GetModuleHandleA("Kernel32.DLL"));
    EXPECT_EQ(GetModuleHandleA("no-such-module-here.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::strlen(path), length);
    EXPECT_NE(std::string(path).find("posix_win32_tests"), std::string::npos) << path;
    EXPECT_EQ(GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    char same[MAX_PATH + 1] = {};
    EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), same, sizeof same), length);
    EXPECT_STREQ(same, path);

    // Too small: the buffer is filled, the result is its size, and the error says so.
    char small[6] = {};
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), static_cast<DWORD>(sizeof small));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::memcmp(small, path, sizeof small - 1), 0);
}

} // namespace
