// The tool's text is UTF-8: what crosses into the ANSI code page must come back the same, and
// UTF-8 bound for a console arrives in pieces.
#include "cli/console_output.h"
#include "cli/text_encoding.h"

#include <gtest/gtest.h>

namespace {

// Copies each UTF-16 unit into a WideString, so the emoji in the expected text becomes its two
// surrogate units, which is what the decoder must produce.
WideString Units(const std::u16string& text) {
    return WideString(text.begin(), text.end());
}

// The ANSI code page's character for one byte (U+FFFD where it has none, as on Linux).
WCHAR AnsiCharacter(unsigned char byte) {
    const char text = static_cast<char>(byte);
    WCHAR unit = 0;
    // Asks for exactly one unit from one byte; any other count, such as 0 on failure, yields
    // U+FFFD instead.
    return MultiByteToWideChar(CP_ACP, 0, &text, 1, &unit, 1) == 1 ? unit : static_cast<WCHAR>(0xFFFD);
}

// Feeds the bytes in slices of pieceSize, the last one shorter where substr clips it: 5 bytes in
// pieces of 2 go as 2, 2 and 1. Finish then hands out whatever the decoder still holds from an
// unfinished sequence.
WideString DecodeInPieces(const std::string& bytes, std::size_t pieceSize) {
    ConsoleTextDecoder decoder;
    WideString units;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
        decoder.Decode(std::string_view(bytes).substr(at, pieceSize), units);
    decoder.Finish(units);
    return units;
}

TEST(ConsoleText, Utf8CutAnywhereDecodesWhole) {
    const std::string text = "žluťoučký kůň пароль 😀 end";
    const WideString expected = Units(u"žluťoučký kůň пароль 😀 end");
    // Sizes 1 to 5 put the cuts at each offset inside the two-byte letters and the four-byte
    // emoji.
    for (std::size_t piece = 1; piece <= 5; ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(DecodeInPieces(text, piece) == expected);
    }
}

TEST(ConsoleText, BytesThatAreNoUtf8AreReadInTheAnsiCodePage) {
    const struct {
        const char* name;
        std::string bytes;
        WideString expected;
    } cases[] = {
        {"a lone byte above ASCII",
         "a\x9E"
         "b",
         {'a', AnsiCharacter(0x9E), 'b'}},
        {"a sequence cut by the end", "a\xC5", {'a', AnsiCharacter(0xC5)}},
        {"a lead byte before ASCII",
         "\xC5"
         "a",
         {AnsiCharacter(0xC5), 'a'}},
        {"an overlong form", "\xC0\xAF", {AnsiCharacter(0xC0), AnsiCharacter(0xAF)}},
        {"a surrogate's form",
         "\xED\xA0\x80",
         {AnsiCharacter(0xED), AnsiCharacter(0xA0), AnsiCharacter(0x80)}},
    };
    // Each case runs byte by byte and in one piece, so the fallback to the ANSI code page must not
    // depend on where a piece ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(DecodeInPieces(c.bytes, 1) == c.expected);
        EXPECT_TRUE(DecodeInPieces(c.bytes, c.bytes.size()) == c.expected);
    }
}

TEST(TextEncoding, NamesReachTheAnsiCallsExactlyOrNotAtAll) {
    const UINT codePage = GetACP();
    // Only UTF-8 and 1250 have known expectations: under UTF-8 every name converts unchanged, and
    // under 1250 only those marked inCzech do.
    if (codePage != CP_UTF8 && codePage != 1250) GTEST_SKIP() << "code page " << codePage;
    const bool czech = codePage == 1250;
    const struct {
        const char* name;
        std::string typed;
        bool inCzech; // written exactly in code page 1250
    } cases[] = {
        {"ASCII", "plain.txt", true},
        {"Czech letters", "žluťoučký kůň.txt", true},
        {"Cyrillic", "пароль.arc", false},
        {"a full-width letter (best fit: 'a')", "\xEF\xBD\x81.txt", false},
        {"an emoji", "\xF0\x9F\x98\x80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ansi;
        const Status converted = Utf8ToAnsiExactly(c.typed, ansi);
        if (!czech || c.inCzech) {
            ASSERT_TRUE(converted.ok()) << converted.message();
            EXPECT_EQ(AnsiToUtf8(ansi), c.typed);
            if (!czech) {
                EXPECT_EQ(ansi, c.typed); // nothing to convert
            }
        } else {
            EXPECT_EQ(converted.code(), ErrFailed);
            // The refusal quotes the name as typed, in UTF-8, and names the code page.
            EXPECT_EQ(converted.message(),
                      "'" + c.typed + "': the name cannot be written in the ANSI code page 1250");
        }
    }
    if (czech) {
        std::string ansi;
        EXPECT_TRUE(Utf8ToAnsiExactly("kůň", ansi).ok());
        EXPECT_EQ(ansi, "k\xF9\xF2"); // the code page's own bytes
        // A byte that is not UTF-8 fails as invalid text, not as a name the code page cannot
        // write.
        const Status invalid = Utf8ToAnsiExactly("bad \xFF", ansi);
        EXPECT_EQ(invalid.code(), ErrFailed);
        EXPECT_EQ(invalid.message(), "'bad \xFF': not valid text");
    }
}

} // namespace
