// Text conversion and the narrow string helpers.
#include "win32_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#ifndef WC_ERR_INVALID_CHARS
#define WC_ERR_INVALID_CHARS 0x80 // Vista and later; hidden by the XP target of the Windows build
#endif

namespace {

using Wide = std::basic_string<WCHAR>;

// "Příliš žluťoučký kůň" and a grinning face (U+1F600, outside the BMP).
const WCHAR kCzech[] = WIDE_TEXT("P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148");
// kCzech in UTF-8. Its 20 characters, 9 of them accented at two bytes each, take 29 bytes plus the
// terminator.
const char kCzechUtf8[] =
    "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";
// U+1F600 as a high and low surrogate plus terminator. kFaceUtf8 is its four-byte UTF-8 form.
const WCHAR kFace[] = {0xD83D, 0xDE00, 0};
const char kFaceUtf8[] = "\xF0\x9F\x98\x80";

// The first call, with a null buffer and length -1, returns the size including the terminator. The
// second fills a string of that size, and pop_back drops the terminator. kFace gives size 5 and a
// 4-byte result.
std::string ToUtf8(const WCHAR* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr), size);
    out.pop_back();
    return out;
}

// Same two-call pattern for UTF-16. kFaceUtf8 gives 3 units, then the 2 surrogates after pop_back.
Wide FromMultiByte(UINT codePage, const char* text) {
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    Wide out(static_cast<std::size_t>(size), 0);
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, text, -1, out.data(), size), size);
    out.pop_back();
    return out;
}

// Converts through the ANSI code page into a zeroed 256-byte buffer, which the short texts here
// fit with their terminator.
std::string ToAnsi(const WCHAR* text) {
    char buffer[256] = {};
    EXPECT_GT(WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr), 0);
    return buffer;
}

TEST(Win32Text, Utf8BothWays) {
    EXPECT_EQ(ToUtf8(kCzech), kCzechUtf8);
    EXPECT_TRUE(FromMultiByte(CP_UTF8, kCzechUtf8) == kCzech);
    EXPECT_EQ(ToUtf8(kFace), kFaceUtf8);
    EXPECT_TRUE(FromMultiByte(CP_UTF8, kFaceUtf8) == kFace);
    // The ANSI code page round trip keeps Czech letters.
    EXPECT_TRUE(FromMultiByte(CP_ACP, ToAnsi(kCzech).c_str()) == kCzech);
}

TEST(Win32Text, SizesAndShortBuffers) {
    // 20 letters plus the terminator give 21 units.
    const int czechUnits = static_cast<int>(sizeof kCzech / sizeof kCzech[0]); // with the terminator
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kCzechUtf8, -1, nullptr, 0), czechUnits);
    // The first three bytes are "P" (one byte) and ř (two), so they make two units.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kCzechUtf8, 3, nullptr, 0), 2); // "P" and "ř"
    // 29 bytes plus the terminator equal sizeof kCzechUtf8, which is 30.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kCzech, -1, nullptr, 0, nullptr, nullptr),
              static_cast<int>(sizeof kCzechUtf8));
    // Two surrogates without a terminator become four UTF-8 bytes, and those four bytes give back
    // two units.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kFace, 2, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kFaceUtf8, 4, nullptr, 0), 2);

    WCHAR wide[4];
    // The string needs 21 units but only 4 fit, so the call returns 0 rather than a partial count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, kCzechUtf8, -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kCzech, -1, narrow, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The face needs 4 bytes and 3 are given. The call fails instead of writing part of the
    // character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, kFace, 2, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32Text, InvalidInput) {
    // Each string contains bytes that are not valid UTF-8.
    const char* invalid[] = {"a\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "x\x80y", "\xFF"};
    for (const char* text : invalid) {
        SCOPED_TRACE(text);
        WCHAR out[8];
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, 8), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        // Without the flag the bad bytes become U+FFFD and the rest survives.
        const int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, out, 8);
        // The count includes the terminator, and out has room for 8 units.
        ASSERT_GT(count, 0);
        EXPECT_NE(Wide(out, static_cast<std::size_t>(count)).find(static_cast<WCHAR>(0xFFFD)), Wide::npos);
    }
    // A high surrogate with no low surrogate after it.
    const WCHAR lone[] = {'a', 0xD800, 'b', 0};
    char out[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, out, sizeof out, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Without the flag the surrogate becomes U+FFFD, three bytes EF BF BD. So 'a' (1) + 3 + 'b'
    // (1) + terminator (1) = 6.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, out, sizeof out, nullptr, nullptr), 6);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD"
                      "b");
}

TEST(Win32Text, LengthsCopiesAndComparisons) {
    // A null string counts as length 0. kFace counts two units because each surrogate is counted.
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenW(kFace), 2);

    char copy[8];
    std::memset(copy, 'X', sizeof copy);
    // The count 4 includes the terminator, so "abc" is copied and terminated, and the destination
    // pointer is returned.
    EXPECT_EQ(lstrcpynA(copy, "abcdef", 4), copy);
    EXPECT_STREQ(copy, "abc");
    // A shorter source is copied whole, terminator included.
    EXPECT_STREQ(lstrcpynA(copy, "ab", 8), "ab");

    EXPECT_EQ(lstrcmpiA("Hello", "hELLO"), 0);
    EXPECT_LT(lstrcmpiA("abc", "ABD"), 0);
    EXPECT_GT(lstrcmpiA("abd", "ABC"), 0);
    // Both Czech strings pass through the ANSI code page, so lstrcmpiA must fold case for their
    // non-ASCII letters as well.
    const std::string upper = ToAnsi(WIDE_TEXT("\u0158E\u0158ICHA \u017dLU\u0164OU\u010cK\u00c1"));
    const std::string lower = ToAnsi(WIDE_TEXT("\u0159e\u0159icha \u017elu\u0165ou\u010dk\u00e1"));
    EXPECT_EQ(lstrcmpiA(upper.c_str(), lower.c_str()), 0);

    EXPECT_EQ(_mbsicmp(reinterpret_cast<const unsigned char*>("Archive.EXE"),
                       reinterpret_cast<const unsigned char*>("archive.exe")),
              0);
    EXPECT_NE(_mbsicmp(reinterpret_cast<const unsigned char*>("a.exe"),
                       reinterpret_cast<const unsigned char*>("b.exe")),
              0);

    // _mbsnbcpy copies exactly `count` bytes (no terminator added) and pads a shorter source.
    unsigned char bytes[8];
    std::memset(bytes, 'X', sizeof bytes);
    // With count 3 of "abcdef", bytes[3] stays 'X'. With "ab" and count 5, bytes 2 to 4 become
    // zero and bytes[5] stays 'X'.
    _mbsnbcpy(bytes, reinterpret_cast<const unsigned char*>("abcdef"), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "abcX");
    _mbsnbcpy(bytes, reinterpret_cast<const unsigned char*>("ab"), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), std::string("ab\0\0\0X", 6));
}

TEST(Win32Strings, LoadStringNarrowAndWide) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    WCHAR wide[64];
    // The count excludes the terminator: "Veltrane" (8) + 1 + "Archive" (7) + 1 + "Encryption"
    // (10) = 27.
    EXPECT_EQ(LoadStringW(self, 46, wide, 64), 27);
    EXPECT_TRUE(Wide(wide) == WIDE_TEXT("Veltrane Archive Encryption"));
    EXPECT_EQ(LoadStringW(self, 22, wide, 64), 7);
    EXPECT_TRUE(Wide(wide) == WIDE_TEXT("Soubor\u016f"));
    // Cut to the buffer, terminator included.
    EXPECT_EQ(LoadStringW(self, 22, wide, 4), 3);
    EXPECT_TRUE(Wide(wide) == WIDE_TEXT("Sou"));
    // Size 0: a read-only pointer to the text itself.
    const WCHAR* text = nullptr;
    // With size 0, the buffer argument receives a pointer to the resource text. That text is read
    // with the returned length 7, not up to a terminator.
    EXPECT_EQ(LoadStringW(self, 22, reinterpret_cast<LPWSTR>(&text), 0), 7);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(Wide(text, 7) == WIDE_TEXT("Soubor\u016f"));

    char narrow[64];
    EXPECT_EQ(LoadStringA(self, 46, narrow, 64), 27);
    EXPECT_STREQ(narrow, "Veltrane Archive Encryption");
    // How many bytes ů takes depends on the ANSI code page, so only success is checked and the
    // text is converted back for comparison.
    EXPECT_GT(LoadStringA(self, 22, narrow, 64), 0);
    EXPECT_TRUE(FromMultiByte(CP_ACP, narrow) == WIDE_TEXT("Soubor\u016f"));
    // A buffer of 9 holds the 8 letters of "Veltrane" and the terminator.
    EXPECT_EQ(LoadStringA(self, 46, narrow, 9), 8);
    EXPECT_STREQ(narrow, "Veltrane");

    // A string number with no resource returns 0 in both forms.
    EXPECT_EQ(LoadStringW(self, 9999, wide, 64), 0);
    EXPECT_EQ(LoadStringA(self, 9999, narrow, 64), 0);
}

TEST(Win32Strings, SystemMessageText) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text and store its pointer
    // through the address passed, which is why &text is cast. LocalFree returns nullptr on
    // success.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_FILE_NOT_FOUND, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_GT(length, 0u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), length);
    EXPECT_EQ(LocalFree(text), nullptr);
}

} // namespace

#ifndef WC_NO_BEST_FIT_CHARS
#define WC_NO_BEST_FIT_CHARS 0x400
#endif

// Code pages 1250 and 1252: every defined byte round-trips through UTF-16, a character the code
// page lacks is the default character (never a look-alike), and spot values from each code page's
// published mapping. Run under Wine this checks the POSIX layer's tables against Windows' own.
TEST(Win32Text, SingleByteCodePagesConvertExactly) {
    // Each entry pairs a byte in a code page with the UTF-16 unit it must map to.
    const struct {
        UINT codePage;
        unsigned char byte;
        WCHAR character;
    } spots[] = {
        {1250, 0x80, 0x20AC}, {1250, 0x8A, 0x0160}, {1250, 0x8D, 0x0164}, {1250, 0x9E, 0x017E},
        {1250, 0xA5, 0x0104}, {1250, 0xBC, 0x013D}, {1250, 0xC8, 0x010C}, {1250, 0xD9, 0x016E},
        {1250, 0xE1, 0x00E1}, {1250, 0xF8, 0x0159}, {1250, 0xFF, 0x02D9}, {1252, 0x80, 0x20AC},
        {1252, 0x83, 0x0192}, {1252, 0x9F, 0x0178}, {1252, 0xD1, 0x00D1}, {1252, 0xFF, 0x00FF},
    };
    for (const auto& spot : spots) {
        SCOPED_TRACE(std::to_string(spot.codePage) + " " + std::to_string(spot.byte));
        const char byte = static_cast<char>(spot.byte);
        WCHAR unit = 0;
        ASSERT_EQ(MultiByteToWideChar(spot.codePage, 0, &byte, 1, &unit, 1), 1);
        EXPECT_EQ(unit, spot.character);
    }
    for (const UINT codePage : {1250u, 1252u}) {
        // Every byte from 0x20 to 0xFF must map to one unit and back to the same byte. usedDefault
        // starts TRUE, so the call itself must clear it.
        for (int value = 0x20; value <= 0xFF; ++value) {
            SCOPED_TRACE(std::to_string(codePage) + " " + std::to_string(value));
            const char byte = static_cast<char>(value);
            WCHAR unit = 0;
            ASSERT_EQ(MultiByteToWideChar(codePage, 0, &byte, 1, &unit, 1), 1);
            char back = 0;
            BOOL usedDefault = TRUE;
            ASSERT_EQ(WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &unit, 1, &back, 1, nullptr,
                                          &usedDefault),
                      1);
            EXPECT_FALSE(usedDefault);
            EXPECT_EQ(back, byte);
        }
        // ā (U+0101) is in neither; Windows would make it "a" without WC_NO_BEST_FIT_CHARS.
        const WCHAR missing[] = {0x0101, 0x0416};
        char bytes[2] = {};
        BOOL usedDefault = FALSE;
        EXPECT_EQ(
            WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, missing, 2, bytes, 2, nullptr, &usedDefault),
            2);
        EXPECT_TRUE(usedDefault);
        EXPECT_EQ(std::string(bytes, 2), "??");
    }
}
