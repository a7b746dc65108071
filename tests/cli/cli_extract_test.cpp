// vnarc list, test and extract run in-process on archives written by vnarc create: listing,
// damaged entries, round trips, existing files under each overwrite mode, the password, usage
// errors, cancelling and self-extracting archives.
#include "support/archiver_test_util.h"
#include "cli/vnarc.h"
#include "pipeline/cancel_signal.h"
#include "support/archive_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace archivertest {
namespace {

// Reports a cancel from the given poll on, as Ctrl+C would between two blocks.
class CancelAfter : public CancelSignal {
public:
    // Counts every poll. Polls up to limit return 0, and every later poll returns ResultAborted.
    // With limit 12, polls 1 to 12 pass and the 13th onward cancel. The default of 1 << 30 is not
    // reached by these tests.
    ResultCode CheckCancel() override { return ++polls > limit ? ResultAborted : 0; }
    int limit = 1 << 30;
    int polls = 0;
};

class CliExtract : public ::testing::Test {
protected:
    // Four files: one empty, one with Czech characters in its name, and one of MiB + 17 bytes so
    // that it spans two 1 MiB blocks.
    void SetUp() override {
        files = {{"in/a.txt", Pattern(3000, 1)},
                 {"in/empty.txt", {}},
                 {"in/sub/žluťoučký kůň.bin", Pattern(MiB + 17, 2)},
                 {"in/sub/z.txt", Pattern(10, 3)}};
        fs::create_directories(folder / "in/sub");
        for (const auto& [name, bytes] : files) WriteBytes(folder / U8(name), bytes);
    }

    // Runs vnarc with "A" replaced by the archive.
    int Run(std::vector<std::string> args) {
        // Any argument that is exactly "A" is replaced, wherever it appears, including inside
        // option lists.
        for (auto& arg : args)
            if (arg == "A") arg = archive;
        // Both streams are cleared, so each Run's output can be checked on its own.
        out.str("");
        err.str("");
        CliContext context(out, err);
        // Reports every environment variable as unset, so the host's environment cannot change the
        // outcome.
        context.getEnvironment = [](const char*) { return std::optional<std::string>(); };
        context.stdinIsTerminal = terminal;
        // Hands out the queued answers in order and counts only the questions that got an answer.
        // An empty queue returns false, which the tests treat as end of input.
        context.readLine = [this](const char*, std::string& line) {
            if (answers.empty()) return false;
            line = answers.front();
            answers.erase(answers.begin());
            ++questions;
            return true;
        };
        context.cancel = &cancel;
        return RunVnarc(args, context);
    }

    // Writes the archive of folder/in with vnarc create ("3": compressed and encrypted).
    void Create(const std::vector<std::string>& extra = {}) {
        // Each call writes the same archive path again, with any extra options appended after the
        // operands.
        std::vector<std::string> args = {"create", "-q", "-p", "heslo", "A", Arg(folder / "in")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(Run(args), 0) << err.str();
    }

    TestFolder folder;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    // Initialised from folder, so folder must stay declared above archive.
    std::string archive = Arg(folder / "a.vna");
    std::ostringstream out, err;
    bool terminal = false;
    std::vector<std::string> answers;
    int questions = 0;
    CancelAfter cancel;
};

TEST_F(CliExtract, ListShowsEveryEntryWithItsSizes) {
    Create({"--store"});
    ASSERT_EQ(Run({"list", "A", "-p", "heslo"}), 0) << err.str();
    const std::string listing = out.str();
    EXPECT_NE(listing.find("not compressed, encrypted"), std::string::npos) << listing;
    // Type, size, stored size (stored without compression: the size and the encryption's
    // chaining vector and padding), attributes and name.
    EXPECT_NE(listing.find("-        3000         3016  "), std::string::npos) << listing;
    for (const auto& [name, bytes] : files)
        EXPECT_NE(listing.find("  " + name + "\n"), std::string::npos) << name;
    // A folder row: type d, with size and stored size both 0.
    EXPECT_NE(listing.find("d           0            0  "), std::string::npos);
    // The total counts only file bytes, so the empty file adds nothing. The two folders are in and
    // in/sub.
    EXPECT_NE(listing.find("\n4 files, 2 folders, " + std::to_string(3000 + MiB + 17 + 10) + " bytes"),
              std::string::npos)
        << listing;

    // With -q, the list is names only, one per line, with forward slashes, in archive order. -p
    // also works with its value attached.
    ASSERT_EQ(Run({"-q", "list", "A", "-pheslo"}), 0);
    EXPECT_EQ(out.str(), "in\nin/a.txt\nin/empty.txt\nin/sub\nin/sub/z.txt\nin/sub/žluťoučký kůň.bin\n");
}

TEST_F(CliExtract, ListJsonDescribesEveryEntryAndNothingElse) {
    Create({"--store", "--no-encrypt"});
    // The catalogue is edited in place. a.txt gets a name with a quote and an escape character,
    // and z.txt loses its CRC-valid flag.
    ASSERT_EQ(vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                    [](std::vector<CatalogueRecord>& records) {
                                        for (auto& record : records) {
                                            const std::string name = vntest::StoredName(record);
                                            if (name == "in\\a.txt")
                                                vntest::SetStoredName(record, u"in\\\"quoted\" \x1b[1m.txt");
                                            if (name == "in\\sub\\z.txt")
                                                record.header.entryFlags &= ~kEntryCrcValid;
                                        }
                                    }),
              "");
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(archive, Wide(u"heslo").c_str()), "");

    for (const bool quiet : {false, true}) {
        // Both option orders are tried, with and without -q, and must give the same document.
        ASSERT_EQ(Run(quiet ? std::vector<std::string>{"-q", "list", "--json", "A", "-pheslo"}
                            : std::vector<std::string>{"list", "A", "--json", "-pheslo"}),
                  0)
            << err.str();
        const auto document = nlohmann::json::parse(out.str()); // throws on anything but one document
        EXPECT_EQ(document["archive"], archive);
        EXPECT_EQ(document["compressed"], false);
        EXPECT_EQ(document["encrypted"], false);
        const auto& entries = document["entries"];
        ASSERT_EQ(entries.size(), reader.Records().size());
        std::map<std::string, nlohmann::json> byPath;
        for (const auto& entry : entries) byPath[entry["path"].get<std::string>()] = entry;

        // JSON escaping must return the edited name exactly, with the slash form in place of
        // backslashes.
        const auto& quoted = byPath.at("in/\"quoted\" \x1b[1m.txt");
        EXPECT_EQ(quoted["type"], "file");
        EXPECT_EQ(quoted["size"], 3000);
        EXPECT_EQ(quoted["stored_size"], 3000);
        const auto content = Pattern(3000, 1);
        // A valid CRC is zlib's crc32 of the content. The entry whose flag was cleared has null
        // instead.
        EXPECT_EQ(quoted["crc"], crc32(0, content.data(), static_cast<uInt>(content.size())));
        EXPECT_EQ(byPath.at("in/sub/z.txt")["crc"], nullptr);
        EXPECT_EQ(byPath.at("in/sub/žluťoučký kůň.bin")["size"], MiB + 17);
        const auto& sub = byPath.at("in/sub");
        EXPECT_EQ(sub["type"], "folder");
        EXPECT_NE(sub["attributes"].get<std::uint32_t>() & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(err.str(), "");

        // The time in ISO 8601, UTC, as the table listing shows it.
        std::string modified = quoted["modified"];
        ASSERT_EQ(modified.size(), 20u) << modified;
        EXPECT_EQ(modified.back(), 'Z');
        modified[10] = ' ';
        modified.pop_back();
        ASSERT_EQ(Run({"list", "A", "-pheslo"}), 0);
        EXPECT_NE(out.str().find(modified + "  -"), std::string::npos) << out.str();
    }
}

TEST_F(CliExtract, OperandsAndExclusionsChooseEntries) {
    Create();
    const std::string all = "in\nin/a.txt\nin/empty.txt\nin/sub\nin/sub/z.txt\nin/sub/žluťoučký kůň.bin\n";
    const struct {
        std::vector<std::string> words;
        int status;
        std::string listed;
    } cases[] = {
        {{}, 0, all},
        {{"in/sub"}, 0, "in/sub\nin/sub/z.txt\nin/sub/žluťoučký kůň.bin\n"},
        {{"IN\\SUB\\Z.TXT"}, 0, "in/sub/z.txt\n"},
        {{"./in/a.txt"}, 0, "in/a.txt\n"},
        {{"in/sub/ŽLUŤOUČKÝ KŮŇ.BIN"}, 0, "in/sub/žluťoučký kůň.bin\n"},
        {{"*.txt"}, 0, "in/a.txt\nin/empty.txt\nin/sub/z.txt\n"},
        {{"in/?.txt"}, 0, "in/a.txt\n"},
        {{"in/*/*"}, 0, "in/sub/z.txt\nin/sub/žluťoučký kůň.bin\n"},
        {{"-x", "*.txt"}, 0, "in\nin/sub\nin/sub/žluťoučký kůň.bin\n"},
        {{"in", "--exclude", "in/sub", "-x", "in/empty*"}, 0, "in\nin/a.txt\n"},
        {{"in/a.txt", "in/nothing", "b*"}, 1, "in/a.txt\n"},
    };
    // Each case lists with four fixed arguments and then its operands. Names match with either
    // slash, ignoring case (Czech letters too) and a leading "./". A pattern without a slash also
    // matches files in subfolders, and a folder operand brings its contents. Exclusions apply
    // after the operands. Operands that match nothing make the status 1, but the matches are still
    // listed.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-q", "list", "A", "-pheslo"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // args[4] is the first operand, when there is one.
        SCOPED_TRACE(args.size() > 4 ? args[4] : "everything");
        EXPECT_EQ(Run(args), c.status) << err.str();
        EXPECT_EQ(out.str(), c.listed);
        if (c.status != 0) {
            EXPECT_NE(err.str().find("'in/nothing': no such entry"), std::string::npos) << err.str();
            EXPECT_NE(err.str().find("'b*': no such entry"), std::string::npos) << err.str();
        }
    }

    // test and extract take the same choice; folders on the way are made.
    EXPECT_EQ(Run({"test", "A", "in/sub/z*", "-pheslo"}), 0) << err.str();
    // Only z.txt matches in/sub/z*. The folder itself is not a file to test.
    EXPECT_NE(out.str().find("1 file tested"), std::string::npos) << out.str();
    EXPECT_EQ(Run({"extract", "A", "in/sub/z.txt", "-o", Arg(folder / "out"), "-pheslo"}), 0) << err.str();
    EXPECT_EQ(ReadBytes(folder / "out/in/sub/z.txt"), Pattern(10, 3));
    // Only the chosen entry is written. Its folders in and in/sub are made on the way.
    EXPECT_FALSE(fs::exists(folder / "out/in/a.txt"));
    EXPECT_NE(out.str().find(": 1 extracted, 0 kept, 0 failed"), std::string::npos) << out.str();
}

TEST_F(CliExtract, StdoutCarriesTheChosenContentsAndNothingElse) {
    Create();
    // The operands name z.txt first, yet a.txt's bytes come first.
    EXPECT_EQ(Run({"extract", "-c", "A", "in/sub/z.txt", "in/a.txt", "-pheslo"}), 0) << err.str();
    // Archive order, whatever the order of the operands.
    std::vector<std::uint8_t> expected = Pattern(3000, 1);
    const auto z = Pattern(10, 3);
    expected.insert(expected.end(), z.begin(), z.end());
    const std::string text = out.str();
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), expected);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(fs::exists(folder / "in" / "in"));

    Create({"--store", "--no-encrypt"});
    ASSERT_EQ(vntest::DamageEntry(archive, Wide(u"heslo").c_str(), "in\\a.txt"), "");
    // The damaged file's bytes still reach stdout, but the status becomes 1 and the reason goes to
    // stderr.
    EXPECT_EQ(Run({"extract", "--stdout", "A", "-pheslo"}), 1);
    EXPECT_NE(err.str().find("in/a.txt: archive is damaged (CRC mismatch)"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().size(), 3000u + MiB + 17 + 10); // every file's bytes, the damaged one's too
}

TEST_F(CliExtract, TestPassesIntactFilesAndNamesTheDamagedOne) {
    // Compressed and encrypted, stored and encrypted, and compressed without encryption: all must
    // test intact.
    for (const auto& flags : std::vector<std::vector<std::string>>{{}, {"--store"}, {"--no-encrypt"}}) {
        Create(flags);
        EXPECT_EQ(Run({"test", "A", "-pheslo"}), 0) << err.str();
        EXPECT_NE(out.str().find("OK      in/sub/žluťoučký kůň.bin\n"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("4 files tested, all intact"), std::string::npos);
    }
    Create({"--store", "--no-encrypt"});
    ASSERT_EQ(vntest::DamageEntry(archive, Wide(u"heslo").c_str(), "in\\a.txt"), "");
    EXPECT_EQ(Run({"test", "-q", "A", "-pheslo"}), 1);
    // With -q, only the failed file's line is printed. The count of failures goes to stderr.
    EXPECT_EQ(out.str(), "FAILED  in/a.txt: archive is damaged (CRC mismatch)\n");
    EXPECT_EQ(err.str(), "vnarc: " + archive + ": 1 of 4 files failed the test\n");
    // -v adds the numeric result code to the reason.
    EXPECT_EQ(Run({"-v", "test", "-q", "A", "-pheslo"}), 1);
    EXPECT_EQ(out.str(), "FAILED  in/a.txt: archive is damaged (CRC mismatch) (code -1304)\n");
}

// The catalogue's file size bounds the decoding: a stream longer than declared is stopped at that
// size (a decompression bomb costs no more than it claims), a shorter one is named as well.
TEST_F(CliExtract, TestFailsAStreamLongerOrShorterThanItsDeclaredSize) {
    // A declared size of 1000 is smaller than the real MiB + 17, so decoding stops there. MiB + 18
    // is one byte more than the stream gives.
    const struct {
        std::uint64_t declared;
        std::string message;
    } cases[] = {
        {1000, "archive is damaged (decodes to more than the 1000 bytes stored)"},
        {MiB + 18, "archive is damaged (" + std::to_string(MiB + 17) + " bytes decoded, " +
                       std::to_string(MiB + 18) + " expected)"},
    };
    // Both with compression and stored, without encryption.
    for (const auto& flags :
         std::vector<std::vector<std::string>>{{"--no-encrypt"}, {"--store", "--no-encrypt"}})
        for (const auto& test : cases) {
            SCOPED_TRACE(test.message);
            Create(flags);
            ASSERT_EQ(vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                            [&](std::vector<CatalogueRecord>& records) {
                                                // Only kůň.bin has MiB + 17 bytes, so it alone gets
                                                // the new size.
                                                for (auto& record : records)
                                                    if (record.header.fileSize == MiB + 17)
                                                        record.header.fileSize = test.declared;
                                            }),
                      "");
            EXPECT_EQ(Run({"test", "-q", "A", "-pheslo"}), 1);
            EXPECT_NE(out.str().find("kůň.bin: " + test.message), std::string::npos) << out.str();
        }
}

TEST_F(CliExtract, ExtractRestoresTheTreeIntoANewFolder) {
    Create();
    // Every missing folder on the way to the destination is created.
    ASSERT_EQ(Run({"extract", "A", "-o", Arg(folder / "out/deeper/still"), "-pheslo"}), 0) << err.str();
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(ReadBytes(folder / "out/deeper/still" / U8(name)), bytes) << name;
    EXPECT_NE(out.str().find(": 4 extracted, 0 kept, 0 failed, into "), std::string::npos) << out.str();

    // Without -o: the current folder.
    fs::create_directories(folder / "here");
    // The working folder is restored before the status is checked, so a failed assertion cannot
    // leave it changed for later tests.
    const fs::path saved = fs::current_path();
    fs::current_path(folder / "here");
    const int status = Run({"extract", "-q", "A", "-pheslo"});
    fs::current_path(saved);
    ASSERT_EQ(status, 0) << err.str();
    // With -q, a successful extraction prints nothing.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(ReadBytes(folder / "here/in/sub/z.txt"), Pattern(10, 3));
}

TEST_F(CliExtract, ExistingFilesFollowTheOverwriteMode) {
    Create();
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool terminal;
        std::vector<std::string> answers;
        bool firstReplaced, secondReplaced;
        int questions;
    } cases[] = {
        {"--overwrite", {"--overwrite"}, true, {}, true, true, 0},
        {"--skip", {"--skip"}, true, {}, false, false, 0},
        {"no terminal: kept", {}, false, {"y"}, false, false, 0},
        {"yes, then no", {}, true, {"y", "n"}, true, false, 2},
        {"an unknown answer is asked again", {}, true, {"x", "Y", "n"}, true, false, 3},
        {"yes to all", {}, true, {"a"}, true, true, 1},
        {"no to all", {}, true, {"s"}, false, false, 1},
        {"end of input: kept", {}, true, {}, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same two old files. empty.txt does not exist yet, so it is
        // always written.
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out/in/sub");
        WriteBytes(folder / "out/in/a.txt", old);
        WriteBytes(folder / "out/in/sub/z.txt", old);
        terminal = c.terminal;
        answers = c.answers;
        questions = 0;
        std::vector<std::string> args = {"extract", "A", "-o", Arg(folder / "out"), "-pheslo"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), 0) << err.str();
        EXPECT_EQ(ReadBytes(folder / "out/in/a.txt"), c.firstReplaced ? Pattern(3000, 1) : old);
        EXPECT_EQ(ReadBytes(folder / "out/in/sub/z.txt"), c.secondReplaced ? Pattern(10, 3) : old);
        EXPECT_EQ(ReadBytes(folder / "out/in/empty.txt"),
                  std::vector<std::uint8_t>{}); // new files are written
        EXPECT_EQ(questions, c.questions);
        // The summary tells the files kept from those written.
        const int kept = (c.firstReplaced ? 0 : 1) + (c.secondReplaced ? 0 : 1);
        EXPECT_NE(out.str().find(": " + std::to_string(4 - kept) + " extracted, " + std::to_string(kept) +
                                 " kept, 0 failed"),
                  std::string::npos)
            << out.str();
        if (c.questions > 0) {
            // The question's Czech texts in UTF-8 on every build, with the stored file's line.
            EXPECT_NE(err.str().find("Přepsat soubor?\nPřepsat: "), std::string::npos) << err.str();
            // The size is grouped with a space, and the stored name is shown with its backslash.
            EXPECT_NE(err.str().find("Souborem: in\\a.txt\n3 000 bajtů"), std::string::npos) << err.str();
        }
    }
}

TEST_F(CliExtract, AnErrorOnOneFileAbortsOrIsIgnoredOnTheTerminal) {
    Create({"--store", "--no-encrypt"});
    ASSERT_EQ(vntest::DamageEntry(archive, Wide(u"heslo").c_str(), "in\\a.txt"), "");
    const struct {
        const char* name;
        bool terminal;
        std::vector<std::string> options;
        std::vector<std::string> answers;
        bool laterWritten;
        int questions;
        const char* message;
    } cases[] = {
        {"no terminal: keep going", false, {}, {}, true, 0, "1 file not extracted\n"},
        {"no terminal, --stop-on-error",
         false,
         {"--stop-on-error"},
         {},
         false,
         0,
         "a.txt: archive is damaged (CRC mismatch)\n"},
        {"abort", true, {}, {"a"}, false, 1, "a.txt: archive is damaged (CRC mismatch)\n"},
        {"retry, then ignore", true, {}, {"r", "i"}, true, 2, "1 file not extracted\n"},
        {"terminal, --keep-going: not asked",
         true,
         {"--keep-going"},
         {"a"},
         true,
         0,
         "1 file not extracted\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "out");
        terminal = c.terminal;
        answers = c.answers;
        questions = 0;
        std::vector<std::string> args = {"extract", "A", "-o", Arg(folder / "out"), "-pheslo"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(Run(args), 1);
        // Under every choice, the damaged file is not left in the destination.
        EXPECT_FALSE(fs::exists(folder / "out/in/a.txt")); // the damaged file is removed
        EXPECT_EQ(fs::exists(folder / "out/in/sub/z.txt"), c.laterWritten);
        EXPECT_EQ(questions, c.questions);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        if (c.laterWritten) {
            // Each failed file with its reason, and counts that add up.
            EXPECT_NE(err.str().find("a.txt: archive is damaged (CRC mismatch)\n"), std::string::npos)
                << err.str();
            // Four files: three written and the damaged one failed.
            EXPECT_NE(out.str().find(": 3 extracted, 0 kept, 1 failed"), std::string::npos) << out.str();
        }
    }
    // -q: only the failures.
    fs::remove_all(folder / "out");
    terminal = false;
    EXPECT_EQ(Run({"extract", "-q", "A", "-o", Arg(folder / "out"), "-pheslo"}), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("a.txt: archive is damaged"), std::string::npos) << err.str();
}

// Any byte that would drive a terminal: C0 controls but the line feed, DEL, and C1 controls in UTF-8.
bool HasRawControl(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

TEST_F(CliExtract, ControlCharactersInStoredNamesReachTheTerminalEscaped) {
    Create({"--store", "--no-encrypt"});
    ASSERT_EQ(vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                    [](std::vector<CatalogueRecord>& records) {
                                        for (auto& record : records) {
                                            const std::string name = vntest::StoredName(record);
                                            if (name == "in\\a.txt")
                                                vntest::SetStoredName(record, u"in\\a\x1b[31mred\a\r.txt");
                                            if (name == "in\\sub\\z.txt")
                                                vntest::SetStoredName(record, u"in\\sub\\z\u009b2J\x7f.txt");
                                        }
                                    }),
              "");
    const std::string red = "in/a\\x1B[31mred\\x07\\x0D.txt", csi = "in/sub/z\\u009B2J\\x7F.txt";

    ASSERT_EQ(Run({"list", "A", "-pheslo"}), 0) << err.str();
    EXPECT_FALSE(HasRawControl(out.str())) << out.str();
    EXPECT_NE(out.str().find("  " + red + "\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("  " + csi + "\n"), std::string::npos) << out.str();

    ASSERT_EQ(Run({"test", "A", "-pheslo"}), 0) << err.str();
    EXPECT_FALSE(HasRawControl(out.str())) << out.str();
    EXPECT_NE(out.str().find("OK      " + red + "\n"), std::string::npos) << out.str();

    // Names with C0 controls are refused on extraction; the question and the messages show them escaped.
    for (const bool onTerminal : {false, true}) {
        SCOPED_TRACE(onTerminal ? "terminal" : "no terminal");
        fs::remove_all(folder / "out");
        terminal = onTerminal;
        // On the terminal, both refusals are answered with "i" so the run goes on. Without one,
        // the answers are never read.
        answers = {"i", "i"};
        EXPECT_EQ(Run({"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}), 1);
        EXPECT_FALSE(HasRawControl(err.str())) << err.str();
        EXPECT_NE(err.str().find("a\\x1B[31mred\\x07\\x0D.txt"), std::string::npos) << err.str();
    }
}

TEST_F(CliExtract, AFailedEntryIsReportedWithItsReason) {
    // Returns a catalogue editor that renames the entry stored as from.
    const auto rename = [](const std::string& from, const std::u16string& to) {
        return [=](std::vector<CatalogueRecord>& records) {
            for (auto& record : records)
                if (vntest::StoredName(record) == from) vntest::SetStoredName(record, to);
        };
    };
    const struct {
        const char* name;
        std::vector<std::string> flags;
        std::function<std::string()> damage;
        std::string message;
    } cases[] = {
        {"CRC",
         {"--store", "--no-encrypt"},
         [&] { return vntest::DamageEntry(archive, Wide(u"heslo").c_str(), "in\\sub\\z.txt"); },
         "z.txt: archive is damaged (CRC mismatch)"},
        // The last byte of the next-to-last block turns the padding length into 0x80 or more.
        {"padding",
         {"--store"},
         [&] { return vntest::FlipEntryByte(archive, Wide(u"heslo").c_str(), "in\\sub\\z.txt", -9, 0x80); },
         "z.txt: archive is damaged (wrong padding after decryption)"},
        {"compressed stream cut short",
         {"--no-encrypt"},
         [&] {
             return vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                          [](std::vector<CatalogueRecord>& records) {
                                              // The catalogue claims 4 fewer stored bytes than the
                                              // stream has.
                                              for (auto& record : records)
                                                  if (vntest::StoredName(record) == "in\\sub\\z.txt")
                                                      record.header.storedSize = record.header.storedSize - 4;
                                          });
         },
         "z.txt: archive is damaged (compressed data cut short)"},
        {"short read",
         {"--store", "--no-encrypt"},
         [&] {
             // The size is read before editing. Placing z.txt's stream 5 bytes before the end
             // makes its 10-byte read run past the end.
             const std::uint64_t size = fs::file_size(archive);
             return vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                          [&](std::vector<CatalogueRecord>& records) {
                                              for (auto& record : records)
                                                  if (vntest::StoredName(record) == "in\\sub\\z.txt")
                                                      record.streamOffset = size - 5;
                                          });
         },
         "z.txt: cannot read the archive (short read"},
        {"refused name",
         {"--store", "--no-encrypt"},
         [&] {
             return vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                          rename("in\\a.txt", u"in\\..\\..\\a.txt"));
         },
         "refused: the stored name leads outside the folder"},
        // The folder of a file entry is a file that an earlier entry wrote.
        {"file in the way of a file entry",
         {"--store", "--no-encrypt"},
         [&] {
             return vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                          rename("in\\sub\\z.txt", u"in\\a.txt\\z.txt"));
         },
         "a.txt' is a file, not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Create(c.flags);
        ASSERT_EQ(c.damage(), "");
        fs::remove_all(folder / "out");
        EXPECT_EQ(Run({"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}), 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // Each failure must name its own reason, never a generic allocation failure.
        EXPECT_EQ(err.str().find("out of memory"), std::string::npos) << err.str();
    }
}

TEST_F(CliExtract, AFileWhereAFolderIsToBeFailsTheExtraction) {
    // An empty folder entry, so that a file at its place meets a folder entry with no file inside
    // it.
    fs::create_directories(folder / "in/nothing inside");
    Create();
    for (const char* inTheWay : {"in/nothing inside", "in/sub"}) {
        SCOPED_TRACE(inTheWay);
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out/in");
        WriteBytes(folder / "out" / inTheWay, {'x'});
        EXPECT_EQ(Run({"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}), 1);
        EXPECT_NE(err.str().find(fs::path(inTheWay).filename().string() + "' is a file, not a folder"),
                  std::string::npos)
            << err.str();
        // The file that was in the way is left as it was.
        EXPECT_EQ(ReadBytes(folder / "out" / inTheWay), std::vector<std::uint8_t>{'x'});
    }
}

TEST_F(CliExtract, AWrongPasswordWritesNothing) {
    Create();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list", "A", "-pHeslo"},
                                               {"test", "A", "-pHeslo"},
                                               {"extract", "A", "-o", Arg(folder / "out"), "-pHeslo"}}) {
        SCOPED_TRACE(args[0]);
        // Only the first letter's case differs from the password given at creation. Every command
        // must fail before writing anything.
        EXPECT_EQ(Run(args), 1);
        EXPECT_EQ(err.str(), "vnarc: " + archive + ": wrong password\n");
        EXPECT_EQ(out.str(), "");
        EXPECT_FALSE(fs::exists(folder / "out"));
        // The result code only when asked for.
        std::vector<std::string> verbose = args;
        verbose.push_back("--verbose");
        EXPECT_EQ(Run(verbose), 1);
        EXPECT_EQ(err.str(), "vnarc: " + archive + ": wrong password (code -13)\n");
    }
}

TEST_F(CliExtract, UsageErrorsAndFilesThatAreNoArchives) {
    Create();
    WriteBytes(folder / "plain.txt", Pattern(5000, 4));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"list"}, 2, "missing ARCHIVE"},
        {{"test", "A", "in/none*", "-pheslo"}, 1, "'in/none*': no such entry"},
        {{"extract", "A", "-c", "-o", "x", "-pheslo"}, 2, "either --stdout or --output"},
        {{"extract", "A", "--keep-going", "--stop-on-error"}, 2, "either --keep-going or --stop-on-error"},
        {{"extract", "A", "--overwrite", "--skip"}, 2, "either --overwrite or --skip"},
        {{"list", "A", "-px", "--password-file", "f"}, 2, "either -p or --password-file"},
        {{"extract", "A", "-o"}, 2, "needs a value"},
        {{"test", "--bogus", "A"}, 2, "unknown option '--bogus'"},
        {{"extract", "--help"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.message);
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    Run({"extract", "--help"});
    // The help must describe the overwrite choices, the output option, the terminal behaviour and
    // the exit status.
    for (const char* documented : {"--overwrite", "--skip", "-o, --output DIR", "terminal", "Exit status"})
        EXPECT_NE(out.str().find(documented), std::string::npos) << documented;
}

// An archive or a self-extractor whose end was cut off is damaged in every command, never an
// empty archive that tests intact.
TEST_F(CliExtract, ATrailerCutShortFailsEveryCommand) {
    WriteBytes(folder / "stub.bin", FakeStub(40000, 5));
    for (const char* name : {"a.vna", "setup.exe"}) {
        SCOPED_TRACE(name);
        archive = Arg(folder / name);
        Create(std::string(name) == "setup.exe"
                   ? std::vector<std::string>{"--sfx", "--stub", Arg(folder / "stub.bin")}
                   : std::vector<std::string>{});
        std::vector<std::uint8_t> bytes = ReadBytes(folder / name);
        // Cutting 60 bytes removes the end of the trailer, for both the plain archive and the
        // self-extractor.
        bytes.resize(bytes.size() - 60);
        WriteBytes(folder / name, bytes);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", "A", "-pheslo"},
              std::vector<std::string>{"test", "A", "-pheslo"},
              std::vector<std::string>{"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}}) {
            SCOPED_TRACE(args[0]);
            EXPECT_EQ(Run(args), 1);
            EXPECT_NE(err.str().find("cut short"), std::string::npos) << err.str();
        }
        // No command may create the destination when the trailer is cut.
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

TEST_F(CliExtract, CtrlCCancelsAndRemovesTheFileBeingWritten) {
    Create();
    // Extraction must be cancelled partway. The limit of 12 falls within the file of two blocks,
    // by the count this test relies on.
    cancel.limit = 12; // within the file of two blocks
    EXPECT_EQ(Run({"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}), 1);
    EXPECT_NE(err.str().find("cancelled"), std::string::npos) << err.str();
    EXPECT_GT(cancel.polls, cancel.limit);
    std::size_t complete = 0;
    for (const auto& [name, bytes] : files) {
        const fs::path path = folder / "out" / U8(name);
        if (fs::exists(path)) {
            // Any file that exists must be complete. A file cut off by the cancel must have been
            // removed.
            EXPECT_EQ(ReadBytes(path), bytes) << name; // nothing half-written stays
            ++complete;
        }
    }
    // At least one file must be missing, which shows the cancel took effect.
    EXPECT_LT(complete, files.size());
}

TEST_F(CliExtract, ASelfExtractingArchiveListsAndExtracts) {
    archive = Arg(folder / "setup.exe");
    WriteBytes(folder / "stub.bin", FakeStub(40000, 5));
    Create({"--sfx", "--stub", Arg(folder / "stub.bin")});
    // Told by its content, not its name: renamed by a mail filter, it still opens.
    fs::copy_file(folder / "setup.exe", folder / "setup.ex_");
    fs::copy_file(folder / "setup.exe", folder / "setup.bin");
    for (const char* name : {"setup.exe", "setup.ex_", "setup.bin"}) {
        SCOPED_TRACE(name);
        archive = Arg(folder / name);
        ASSERT_EQ(Run({"list", "-q", "A", "-pheslo"}), 0) << err.str();
        EXPECT_NE(out.str().find("in/sub/z.txt\n"), std::string::npos);
        ASSERT_EQ(Run({"test", "-q", "A", "-pheslo"}), 0) << err.str();
        fs::remove_all(folder / "out");
        ASSERT_EQ(Run({"extract", "A", "-o", Arg(folder / "out"), "-pheslo"}), 0) << err.str();
        for (const auto& [file, bytes] : files)
            EXPECT_EQ(ReadBytes(folder / "out" / U8(file)), bytes) << file;
    }
}

// Messages name files under the destination as it was typed (never the job's "Z:\" form), and a
// stored name too long for the destination says so.
TEST_F(CliExtract, MessagesShowPathsAsTypedAndLongPathsAsSuch) {
    const char separator = static_cast<char>(fs::path::preferred_separator);
    // A trailing separator as typed. Messages must repeat the destination this way, followed by
    // the relative path with native separators.
    const std::string typed = Arg(folder / "out") + separator; // as a user may type it
    Create({"--store", "--no-encrypt"});
    ASSERT_EQ(vntest::DamageEntry(archive, Wide(u"heslo").c_str(), "in\\sub\\z.txt"), "");
    EXPECT_EQ(Run({"extract", "A", "-o", typed, "-pheslo"}), 1);
    EXPECT_NE(
        err.str().find(": " + typed + "in" + separator + "sub" + separator + "z.txt: archive is damaged"),
        std::string::npos)
        << err.str();
#ifndef _WIN32
    EXPECT_EQ(err.str().find("Z:"), std::string::npos) << err.str();
#endif

    Create({"--store", "--no-encrypt"});
    // 3 + 250 + 4 = 257 UTF-16 units, all ASCII, so each unit is one character of the joined path.
    const std::u16string longName = u"in\\" + std::u16string(250, u'x') + u".txt";
    ASSERT_EQ(vntest::EditCatalogue(archive, Wide(u"heslo").c_str(),
                                    [&](std::vector<CatalogueRecord>& records) {
                                        for (auto& record : records)
                                            if (vntest::StoredName(record) == "in\\a.txt")
                                                vntest::SetStoredName(record, longName);
                                    }),
              "");
    fs::remove_all(folder / "out");
    EXPECT_EQ(Run({"extract", "A", "-o", typed, "-pheslo"}), 1);
    // Counted as the job joins it: its destination (on Linux with the "Z:" of its root) and the name.
    const std::size_t root = separator == '/' ? 3 : 1;
    const std::size_t joined = root + Arg(folder / "out").size() + longName.size();
    EXPECT_NE(err.str().find("path too long: " + std::to_string(joined)), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(", at most 259"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(std::string("in") + separator + "xxx"), std::string::npos) << err.str();
}

// Each kind of file that holds no readable archive is named for what it is.
TEST_F(CliExtract, FilesThatHoldNoArchiveAreToldApart) {
    Create();
    WriteBytes(folder / "plain.txt", Pattern(5000, 4));
    WriteBytes(folder / "empty.vna", {});
    WriteBytes(folder / "program.exe", FakeStub(5000, 6));
    std::vector<std::uint8_t> cut = ReadBytes(folder / "a.vna");
    // Half of a real archive, so it starts with the magic but has no trailer.
    cut.resize(cut.size() / 2);
    WriteBytes(folder / "cut.vna", cut);
    struct Case {
        std::string path;
        const char* message;
    };
    std::vector<Case> cases = {
        {Arg(folder / "plain.txt"), "not an archive"},
        {Arg(folder / "empty.vna"), "an empty file, not an archive"},
        {Arg(folder / "program.exe"), "a program without an archive appended"},
        {Arg(folder / "cut.vna"), "archive is cut short"},
        {Arg(folder / "in"), "is a folder, not an archive"},
#ifdef _WIN32
        {Arg(folder / "missing.vna"), "cannot open: "},
#else
        // The system's own words, not those of Windows.
        {Arg(folder / "missing.vna"), "cannot open: No such file or directory"},
#endif
    };
#ifndef _WIN32
    // A pipe is refused before it is opened: opening it would wait for a writer.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // The FIFO is made with owner-only access. It must be refused by its type, without waiting for
    // a writer.
    cases.push_back({Arg(folder / "pipe"), "is not a file (a pipe, socket or device)"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Run({"list", c.path, "-px"}), 1);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // Without --verbose, no result code appears.
        EXPECT_EQ(err.str().find("(code"), std::string::npos) << err.str();
    }
}

} // namespace
} // namespace archivertest
