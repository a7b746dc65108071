// Path and text helpers of the dialogs (Windows build only: they call the ANSI code page
// conversions and live beside the dialog code).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/window_helpers.h"

namespace {

TEST(SeparatorTest, StripKeepsRootsAndDropsTheTrailingBackslash) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Data\\", "C:\\Data"}, {"C:\\", "C:\\"}, {"\\\\server\\share\\", "\\\\server\\share"},
        {"C:\\a\\b\\", "C:\\a\\b"}, {"\\", "\\"},     {"Data", "Data"},
        {"C:Data\\", "C:Data"},     {"", ""},
    };
    for (const auto& c : cases) {
        char path[261] = {};
        std::strcpy(path, c.in);
        EXPECT_EQ(stripTrailingSeparator(path), path);
        EXPECT_STREQ(path, c.out) << c.in;
    }
}

TEST(SeparatorTest, AppendAddsOneBackslashOnlyWhenMissing) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", "\\"}, {"C:\\Data", "C:\\Data\\"}, {"C:\\Data\\", "C:\\Data\\"}, {"C:", "C:\\"}};
    for (const auto& c : cases) {
        char path[261] = {};
        std::memset(path, 'x', sizeof path - 1);
        std::strcpy(path, c.in);
        appendSeparator(path);
        EXPECT_STREQ(path, c.out) << c.in;
    }
}

TEST(ConversionTest, ToWidePadsLikeWcsncpyAndNeverTerminatesAFullBuffer) {
    WCHAR wide[8];
    // Every unit starts as 0x7777, so any unit still holding it afterwards was not written by
    // toWide.
    std::fill(std::begin(wide), std::end(wide), WCHAR(0x7777));
    toWide(wide, "abc", 6);
    // With "abc" and a count of 6, the three units after the text are zeros, as wcsncpy pads; the
    // count bounds the write, so wide[6] keeps its sentinel.
    EXPECT_EQ(std::wstring(wide, 6), std::wstring(L"abc\0\0\0", 6));
    EXPECT_EQ(wide[6], 0x7777); // nothing beyond count

    std::fill(std::begin(wide), std::end(wide), WCHAR(0x7777));
    // When the source is longer than the count, exactly count units are copied and no terminator
    // is added, so the caller must reserve room for one.
    toWide(wide, "abcdef", 4);
    EXPECT_EQ(std::wstring(wide, 4), L"abcd");
    EXPECT_EQ(wide[4], 0x7777);
}

TEST(ConversionTest, RoundTripThroughTheAnsiCodePage) {
    // "Složka" exists in every code page Wine is run with here only when it is 1250; a plain
    // text checks the mechanics everywhere.
    const char* text = GetACP() == 1250 ? "Slo\x9eka \xf8" : "Folder 1";
    WCHAR wide[32] = {};
    toWide(wide, text, 31);
    if (GetACP() == 1250) {
        EXPECT_EQ(std::wstring(wide), L"Slo\u017eka \u0159");
    }
    char narrow[32] = {};
    // toNarrow returns its destination pointer, which is what lets the result be compared with
    // narrow directly.
    EXPECT_EQ(toNarrow(narrow, wide, 31), narrow);
    EXPECT_STREQ(narrow, text);

    char cut[8];
    std::memset(cut, 'x', sizeof cut);
    // A count of 3 writes the first three bytes and nothing more: cut[3] still holds 'x', so no
    // terminator is written when the count is reached.
    toNarrow(cut, wide, 3);
    EXPECT_EQ(std::string(cut, 4), std::string(text, 3) + "x");
}

// The result keeps the root ("C:\" or, for a UNC path, "\"), then "...", then as much of the tail
// as fits in fit characters; a fit too small for anything past the ellipsis, such as 4 or 0, still
// gives root plus "...".
TEST(ShortenPathTest, KeepsDriveEllipsisAndTail) {
    const struct {
        const char* path;
        int fit;
        int capacity;
        const char* out;
    } cases[] = {
        {"C:\\Users\\pavel\\Documents\\report.txt", 14, 261, "C:\\...report.txt"},
        {"\\\\server\\share\\dir\\file.bin", 12, 261, "\\...file.bin"},
        {"C:\\long\\name", 4, 261, "C:\\..."},
        {"C:\\long\\name", 0, 261, "C:\\..."},
        // The result is cut to the buffer, never written past it.
        {"C:\\abcdefghij\\klm", 16, 8, "C:\\...m"},
        {"C:\\abcdefghij\\klm", 16, 3, "C:"},
    };
    for (const auto& c : cases) {
        // out[c.capacity] is the first byte the call may not touch; it must still be '#' after the
        // call.
        char out[262]; // one sentinel byte beyond the largest capacity
        std::memset(out, '#', sizeof out);
        shortenPath(c.path, c.fit, out, c.capacity);
        EXPECT_STREQ(out, c.out) << c.path << " fit " << c.fit;
        EXPECT_EQ(out[c.capacity], '#');
    }
}

// The first argument is a window handle and is null in every call, so only the argument checks and
// the length rule are exercised: "C:\abcde" is 8 bytes with its terminator, which equals the
// capacity and is refused without touching out.
TEST(FitPathTest, RejectsMissingArgumentsAndPathsOfCapacityOrMore) {
    char out[8] = "keep";
    EXPECT_EQ(fitPathToControl(nullptr, nullptr, out, sizeof out), 0);
    EXPECT_EQ(fitPathToControl(nullptr, "C:\\x", nullptr, 8), 0);
    EXPECT_EQ(fitPathToControl(nullptr, "C:\\abcde", out, sizeof out), 0); // 8 bytes, capacity 8
    EXPECT_STREQ(out, "keep");
    // An empty path is accepted, returns 1 and writes an empty string.
    EXPECT_EQ(fitPathToControl(nullptr, "", out, sizeof out), 1);
    EXPECT_STREQ(out, "");
}

TEST(WaitTest, FinishedHandleReturnsItsIndexAndANullHandleFails) {
    // A manual-reset event created signalled stays signalled, so a wait on it returns at once with
    // index 0.
    HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE handles[] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), done};
    EXPECT_EQ(waitWithMessagePump(&done, 1, nullptr, FALSE), 0);
    // The first handle is never signalled, so the returned 1 is the index of the signalled event
    // within the array.
    EXPECT_EQ(waitWithMessagePump(handles, 2, nullptr, FALSE), 1);
    HANDLE none = nullptr;
    // A null handle makes the wait itself fail, which is reported as -1 rather than an index.
    EXPECT_EQ(waitWithMessagePump(&none, 1, nullptr, FALSE), -1);
    CloseHandle(handles[0]);
    CloseHandle(done);
}

} // namespace
#endif
