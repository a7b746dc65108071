// The extractor's resources as linked into a program: strings, dialog layouts, icon, version.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/message_boxes.h"
#include "vn_version.h"
#include "settings/text_services.h"
#include "resources/resource_ids.h"

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    // Before each test, g_instance is set to the handle of the test executable itself, which is
    // the module the resources are linked into.
    void SetUp() override { g_instance = GetModuleHandleA(nullptr); }
};

// The first ANSI text is plain ASCII and the wide text needs no code page, so both are checked on
// any system. The remaining expectations are ANSI bytes in code page 1250, so they are skipped
// when another ANSI code page is active.
TEST_F(ResourcesTest, StringsLoadInTheAnsiCodePage) {
    char text[256] = {};
    loadText(46, text, sizeof text);
    EXPECT_STREQ(text, "Veltrane Archive Encryption");

    WCHAR wide[256] = {};
    loadTextWide(42, wide, 256);
    EXPECT_EQ(std::wstring(wide), L"Do\u0161lo k\u00a0nezn\u00e1m\u00e9 chyb\u011b.");

    if (GetACP() != 1250) GTEST_SKIP() << "Czech code page not active (ACP " << GetACP() << ")";
    loadText(47, text, sizeof text);
    EXPECT_STREQ(text, "Vytvo\xf8it slo\x9eku?");
    loadText(170, text, sizeof text);
    // The literal is split because a hex escape takes every hex digit that follows it. Written
    // together, \xf8e would be read as one escape instead of \xf8 followed by e.
    EXPECT_STREQ(text, "&P\xf8"
                       "eru\x9ait");
}

TEST_F(ResourcesTest, ErrorCodesMapToTheirTexts) {
    const struct {
        int code;
        int id;
    } cases[] = {{1301, 51}, {-1315, 178}, {-1304, 52}, {-1300, 43}, {-19, 62}, {-20, 62},
                 {-13, 41},  {-10, 180},   {-6, 53},    {-15, 42},   {0, 42},   {1302, 42}};
    // Several codes share one string id. For example, -19 and -20 both give 62, while 0, 1302 and
    // -15 all give 42, the id also loaded wide in the strings test. Each code is streamed after a
    // failure so the report names it.
    for (const auto& c : cases) EXPECT_EQ(errorToTextId(c.code), c.id) << c.code;
    char text[256] = {};
    // errorToText fills the buffer with the text for a code, here -13. The expected bytes are in
    // code page 1250.
    errorToText(-13, text, sizeof text);
    EXPECT_STREQ(text, "Chybn\xe9 heslo.");
}

// One control of a classic dialog template.
struct Control {
    // Read from the template's WORD as a signed 16-bit value, so the ordinal 0xFFFF of the etched
    // line in IDD_MAIN comes out as -1.
    int id;
    DWORD style;
    // Position and size in dialog units, as stored in the template.
    short x, y, cx, cy;
};

// The parts of a dialog template that the layout test compares: the dialog's style, its size, and
// its controls in template order.
struct Dialog {
    DWORD style;
    short cx, cy;
    std::vector<Control> controls;
};

// Reads a classic DLGTEMPLATE; each control's class and text are skipped.
Dialog ReadTemplate(int id) {
    // An id with no dialog resource yields an empty Dialog, with style 0 and no controls. The test
    // then fails on style and count instead of reading memory.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    if (found == nullptr) return {};
    const auto* base = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
    // Template values are little-endian. word and dword assemble them byte by byte, at offsets
    // measured from the start of the resource.
    auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(base[at] | base[at + 1] << 8); };
    auto dword = [&](std::size_t at) { return static_cast<DWORD>(word(at) | word(at + 2) << 16); };
    // A field that is either an ordinal or a NUL-terminated UTF-16 string. 0xFFFF followed by the
    // ordinal takes 4 bytes. A string takes its units plus the terminator, so an empty string
    // takes 2 bytes and OK takes 6.
    auto skipSzOrOrd = [&](std::size_t at) {
        if (word(at) == 0xFFFF) return at + 4;
        while (word(at) != 0) at += 2;
        return at + 2;
    };
    Dialog dialog;
    // DLGTEMPLATE layout: style at 0, extended style at 4, control count at 8, x and y at 10 and
    // 12, cx and cy at 14 and 16. The variable-length fields start at 18.
    dialog.style = dword(0);
    const int count = word(8);
    dialog.cx = static_cast<short>(word(14));
    dialog.cy = static_cast<short>(word(16));
    std::size_t at = skipSzOrOrd(skipSzOrOrd(skipSzOrOrd(18))); // menu, class, caption
    // With DS_SETFONT, a point-size WORD comes before the face name, so it is stepped over before
    // the string is skipped.
    if (dialog.style & DS_SETFONT) at = skipSzOrOrd(at + 2);    // point size, face
    for (int i = 0; i < count; ++i) {
        // Each DLGITEMTEMPLATE starts on a DWORD boundary. Rounding up turns 38 into 40 and leaves
        // 40 unchanged.
        at = (at + 3) & ~std::size_t{3};
        // Control fields: style at 0, extended style at 4, x, y, cx and cy at 8 to 14, and the id
        // WORD at 16.
        Control c{static_cast<std::int16_t>(word(at + 16)), dword(at),
                  static_cast<short>(word(at + 8)),         static_cast<short>(word(at + 10)),
                  static_cast<short>(word(at + 12)),        static_cast<short>(word(at + 14))};
        dialog.controls.push_back(c);
        at = skipSzOrOrd(skipSzOrOrd(at + 18)); // class, text
        // The creation-data WORD counts the bytes that follow it. A zero count still advances past
        // the WORD itself.
        at += 2 + word(at);                     // creation data
    }
    return dialog;
}

TEST_F(ResourcesTest, DialogTemplatesHaveTheirControlsInTabOrder) {
    // Every dialog is expected to use the same frame, font and centring styles.
    const DWORD dialogStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | DS_CENTER;
    const struct {
        int id;
        short cx, cy;
        std::vector<Control> controls;
    } expected[] = {
        {IDD_MAIN,
         266,
         118,
         {{1005, WS_GROUP, 7, 32, 201, 8},
          {5000, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 42, 252, 14},
          {1007, WS_GROUP, 156, 64, 103, 8},
          {5002, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, 156, 75, 103, 14},
          {5063, WS_GROUP | BS_AUTORADIOBUTTON, 16, 74, 126, 10},
          {5064, BS_AUTORADIOBUTTON, 16, 85, 126, 10},
          {5065, BS_AUTORADIOBUTTON, 16, 97, 126, 10},
          {1, WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 156, 97, 50, 14},
          {2, WS_TABSTOP | BS_PUSHBUTTON, 209, 97, 50, 14},
          {5001, WS_TABSTOP | BS_PUSHBUTTON, 247, 30, 12, 11},
          {5031, WS_GROUP, 7, 1, 252, 15},
          {1006, BS_GROUPBOX, 7, 60, 143, 51},
          {-1, SS_ETCHEDHORZ, -2, 25, 258, 1},
          {5004, WS_GROUP, 7, 16, 252, 8}}},
        {IDD_PROGRESS,
         251,
         103,
         {{2, WS_TABSTOP | BS_DEFPUSHBUTTON, 194, 84, 50, 14},
          {5006, WS_BORDER | 0x01 /* PBS_SMOOTH */, 7, 66, 237, 14},
          {5008, WS_GROUP, 56, 56, 188, 8},
          {5007, WS_GROUP, 7, 56, 43, 8},
          {5009, WS_GROUP, 7, 7, 237, 15},
          {5027, WS_GROUP, 7, 23, 62, 8},
          {5029, WS_GROUP, 7, 42, 62, 8},
          {5028, WS_GROUP, 7, 32, 62, 8},
          {5010, WS_GROUP, 74, 23, 170, 8},
          {5011, WS_GROUP, 74, 32, 170, 8},
          {5012, WS_GROUP, 74, 42, 170, 8},
          {5030, WS_GROUP, 37, 83, 153, 15}}},
        {IDD_QUESTION,
         223,
         108,
         {{6, WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 87, 50, 14},
          {7, WS_TABSTOP | BS_PUSHBUTTON, 114, 87, 50, 14},
          {700, WS_TABSTOP | BS_PUSHBUTTON, 62, 87, 50, 14},
          {701, WS_TABSTOP | BS_PUSHBUTTON, 166, 87, 50, 14},
          {5031, WS_GROUP, 7, 7, 209, 11},
          {5032, WS_GROUP, 7, 21, 209, 64}}},
        {IDD_FILE_ERROR,
         220,
         95,
         {{4, WS_TABSTOP | BS_PUSHBUTTON, 111, 74, 50, 14},
          {3, WS_TABSTOP | BS_PUSHBUTTON, 59, 74, 50, 14},
          {5, WS_TABSTOP | BS_DEFPUSHBUTTON, 163, 74, 50, 14},
          {5031, WS_GROUP, 7, 7, 206, 11},
          {5032, WS_GROUP, 7, 22, 206, 46}}},
    };
    // SCOPED_TRACE tags each failure with the dialog id. The size assert stops a dialog whose
    // control count differs, so the index loop never runs past the parsed list.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const Dialog dialog = ReadTemplate(e.id);
        EXPECT_EQ(dialog.style, dialogStyle);
        EXPECT_EQ(dialog.cx, e.cx);
        EXPECT_EQ(dialog.cy, e.cy);
        ASSERT_EQ(dialog.controls.size(), e.controls.size());
        for (std::size_t i = 0; i < e.controls.size(); ++i) {
            const Control& got = dialog.controls[i];
            const Control& want = e.controls[i];
            EXPECT_EQ(got.id, want.id) << "control " << i;
            // The expected styles leave out WS_CHILD and WS_VISIBLE, which every parsed control
            // must carry in addition.
            EXPECT_EQ(got.style, want.style | WS_CHILD | WS_VISIBLE) << "control " << want.id;
            EXPECT_EQ((std::vector<short>{got.x, got.y, got.cx, got.cy}),
                      (std::vector<short>{want.x, want.y, want.cx, want.cy}))
                << "control " << want.id;
        }
    }
}

TEST_F(ResourcesTest, IconGroupAndVersionBlockArePresent) {
    // The icon group is only checked for presence by its id.
    EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(IDI_APP), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */),
              nullptr);

    char self[MAX_PATH] = {};
    // The version block is read back from this executable's own file.
    GetModuleFileNameA(nullptr, self, sizeof self);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(self, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    constexpr DWORD kHigh = (VN_VERSION_MAJOR << 16) | VN_VERSION_MINOR;
    constexpr DWORD kLow = (VN_VERSION_PATCH << 16) | VN_VERSION_BUILD;
    EXPECT_EQ(fixed->dwFileVersionMS, kHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, kLow);
    EXPECT_EQ(fixed->dwProductVersionMS, kHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, kLow);
    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // The Translation value is a list of language and code-page WORD pairs. At least 4 bytes means
    // one pair exists, and only the first pair is checked.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0405);
    EXPECT_EQ(translation[1], 1200);
}

TEST_F(ResourcesTest, QuestionTemplateFollowsTheButtonSet) {
    const struct {
        int buttonSet;
        int templateId;
    } cases[] = {{0x3C, 121},   {0x04, 121},   {0x20, 121}, {0x1C0, 1540}, {0x40, 1540},
                 {0x100, 1540}, {0x1FC, 1540}, {0, 0},      {0x03, 0},     {0x200, 0}};
    // 0x1FC is 0x3C | 0x1C0 and still gives 1540, so 1540 wins when bits of both groups appear. 0,
    // 0x03 and 0x200 select no template and yield 0.
    for (const auto& c : cases) EXPECT_EQ(questionTemplateFor(c.buttonSet), c.templateId) << c.buttonSet;
    // Neither template: nothing is shown, -1 at once.
    EXPECT_EQ(askQuestion(0x03, 46, 47, 48, nullptr, "C:\\x"), -1);
    // The path argument can be left out; the same early -1 comes back.
    EXPECT_EQ(askQuestion(0, 0, 0, 0, nullptr), -1);
}

} // namespace
#endif
