// vnarc create from lists and with exclusions, its handling of inputs it cannot read, and the
// names and self-extractor passwords the Windows code page of the extracting machine must hold.
#include "support/archiver_test_util.h"

#include "archiver/archive_writer.h"
#include "archiver/source_file.h"
#include "cli/vnarc.h"
#include "pipeline/cancel_signal.h"
#include "support/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace archivertest {
namespace {

// Fixture with six files of 100 bytes spread over in, in/sub, in/sub/deep, in/Docs and other. Run
// works from inside the test folder, so inputs and lists can be given as relative paths.
class CreateLists : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders are made first, because WriteBytes below writes into them.
        for (const char* name : {"in/sub/deep", "in/Docs", "other"}) fs::create_directories(folder / name);
        for (const char* name :
             {"in/a.txt", "in/b.log", "in/sub/c.txt", "in/sub/deep/d.txt", "in/Docs/e.md", "other/f.txt"})
            WriteBytes(folder / name, Pattern(100, 1));
    }
    // The deny list is set through a static call, so it is cleared here so that no later test
    // inherits a denial.
    void TearDown() override { SourceFile::DenyForTests({}); }

    // Runs vnarc in the test folder (so inputs may be relative); "A" is the archive.
    int Run(std::vector<std::string> args) {
        for (auto& arg : args)
            if (arg == "A") arg = archive;
        out.str("");
        err.str("");
        CliContext context(out, err);
        // No variable is ever set, so the password must come from -p in each run.
        context.getEnvironment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        // --files-from "-" reads this string in place of real standard input.
        context.readStandardInput = [this](std::string& bytes) {
            bytes = standardInput;
            return Status::Ok();
        };
        context.cancel = &noCancel;
        // The previous working folder is restored before returning, including when RunVnarc's
        // status is a failure.
        const fs::path saved = fs::current_path();
        fs::current_path(folder.path());
        const int status = RunVnarc(args, context);
        fs::current_path(saved);
        return status;
    }

    // The stored names of the archive, '/' between folders; every file must read back whole.
    std::set<std::string> Names(const std::u16string& password = u"x") {
        vntest::ArchiveReader reader;
        EXPECT_EQ(reader.Open(archive, Wide(password).c_str()), "");
        std::set<std::string> names;
        for (const auto& record : reader.Records()) {
            std::string name = vntest::StoredName(record);
            for (char& c : name)
                if (c == '\\') c = '/';
            names.insert(name);
            if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                std::vector<std::uint8_t> content;
                // Every file entry is decoded in full, so a damaged entry fails the test even when
                // its name is present.
                EXPECT_EQ(reader.ReadEntry(record, content), "") << name;
            }
        }
        return names;
    }

    TestFolder folder;
    std::string archive = Arg(folder / "out.vna");
    std::ostringstream out, err;
    std::string standardInput;
    CancelSignal noCancel{nullptr};
};

TEST_F(CreateLists, ExcludePatternsMatchThePathTheRelativePathOrTheName) {
    // Each input is stored under its last component: the folder as "in", and the named file
    // other/f.txt as just "f.txt".
    const std::set<std::string> all = {
        "f.txt",        "in",     "in/a.txt",     "in/b.log",    "in/Docs",
        "in/Docs/e.md", "in/sub", "in/sub/c.txt", "in/sub/deep", "in/sub/deep/d.txt"};
    const struct {
        std::vector<std::string> patterns;
        std::set<std::string> leftOut;
    } cases[] = {
        {{"*.txt"}, {"in/a.txt", "in/sub/c.txt", "in/sub/deep/d.txt", "f.txt"}},
        {{"a.txt"}, {"in/a.txt"}},                                                 // a base name
        {{"sub"}, {"in/sub", "in/sub/c.txt", "in/sub/deep", "in/sub/deep/d.txt"}}, // a folder, whole
        {{"sub/deep"}, {"in/sub/deep", "in/sub/deep/d.txt"}},                      // below the input
        {{"in/sub/c.txt"}, {"in/sub/c.txt"}},                                      // as stored
        {{"IN\\SUB\\C.TXT"}, {"in/sub/c.txt"}}, // either separator, any case
        {{"docs"}, {"in/Docs", "in/Docs/e.md"}},
        {{"?.log", "deep"}, {"in/b.log", "in/sub/deep", "in/sub/deep/d.txt"}},
        {{"sub/*"}, {"in/sub/c.txt", "in/sub/deep", "in/sub/deep/d.txt"}},
        {{"c"}, {}}, // no partial names
        {{"ub"}, {}},
        {{"in"},
         {"in", "in/a.txt", "in/b.log", "in/Docs", "in/Docs/e.md", "in/sub", "in/sub/c.txt", "in/sub/deep",
          "in/sub/deep/d.txt"}},
    };
    // The rows show that a pattern matches a whole name or a path with '?' and '*', that a folder
    // pattern drops all of its contents, and that either separator and any letter case will match.
    // Parts of a name, such as "c" or "ub", do not match.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& pattern : c.patterns) shown += pattern + " ";
        SCOPED_TRACE(shown);
        fs::remove(archive);
        // Each case runs on the folder and on one named file, so patterns are tried against both
        // kinds of input.
        std::vector<std::string> args = {"create", "-px", "A", "in", "other/f.txt"};
        for (const auto& pattern : c.patterns) {
            args.push_back("--exclude");
            args.push_back(pattern);
        }
        ASSERT_EQ(Run(args), 0) << err.str();
        std::set<std::string> expected = all;
        for (const auto& name : c.leftOut) expected.erase(name);
        EXPECT_EQ(Names(), expected);
    }
    // Also a named input, and a name Windows could not use when it is left out.
    ASSERT_EQ(Run({"create", "-px", "A", "in", "other/f.txt", "-x", "f.txt", "-x", "in/sub"}), 0)
        << err.str();
    // -x is the short form of --exclude, and a named input can be left out by its name.
    EXPECT_EQ(Names().count("f.txt"), 0u);
#ifndef _WIN32
    // Including this name fails the run with status 1, and excluding it with "bad:*" lets the rest
    // be written.
    WriteBytes(folder / "in" / "bad:name", Pattern(4, 2));
    EXPECT_EQ(Run({"create", "-px", "A", "in"}), 1);
    EXPECT_EQ(Run({"create", "-px", "A", "in", "-x", "bad:*"}), 0) << err.str();
#endif
}

TEST_F(CreateLists, FilesFromAFileOrStandardInputBesideTheOperands) {
    // The list reads "in/a.txt" with CRLF, then a blank line, then "other", then "in/Docs" with no
    // final newline. The expected names show that the line ending is dropped, the blank line is
    // skipped, the last line is still read, and each listed input is stored by its last component,
    // just as operands are.
    WriteBytes(folder / "list.txt", {'i', 'n', '/', 'a', '.',  't', 'x', 't', '\r', '\n', '\n', 'o',
                                     't', 'h', 'e', 'r', '\n', 'i', 'n', '/', 'D',  'o',  'c',  's'});
    ASSERT_EQ(Run({"create", "-px", "A", "--files-from", "list.txt", "in/b.log"}), 0) << err.str();
    EXPECT_EQ(Names(),
              (std::set<std::string>{"b.log", "a.txt", "other", "other/f.txt", "Docs", "Docs/e.md"}));

    // NUL-separated from standard input: names are taken exactly, spaces and all.
    const std::string odd = "  two spaces.txt";
    WriteBytes(folder / odd, Pattern(5, 3));
    // Every name ends with a NUL, and the leading spaces of odd must be kept exactly.
    standardInput = std::string("in/sub/c.txt") + '\0' + odd + '\0';
    // -T is the short form of --files-from, and "-" reads the list from standard input.
    ASSERT_EQ(Run({"create", "-px", "A", "--null", "-T", "-"}), 0) << err.str();
    EXPECT_EQ(Names(), (std::set<std::string>{"c.txt", odd}));

    // A UTF-8 list with its byte-order mark; excludes apply to listed inputs too.
    WriteBytes(folder / "bom.txt", {0xEF, 0xBB, 0xBF, 'i', 'n', '\n'});
    ASSERT_EQ(Run({"create", "-px", "A", "--files-from", "bom.txt", "-x", "sub"}), 0) << err.str();
    // The BOM is not part of the first name: "in" is found, and the exclude also applies to inputs
    // taken from a list.
    EXPECT_EQ(Names().count("in/b.log"), 1u);
    EXPECT_EQ(Names().count("in/sub"), 0u);

    // --null without a list is a usage error (status 2). A missing list, a list that has only line
    // ends, and a list containing a NUL when --null is not given all fail with status 1.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } failures[] = {
        {{"create", "-px", "A", "--null", "in"}, 2, "--null needs --files-from"},
        {{"create", "-px", "A", "--files-from", "missing.txt"}, 1, "cannot read the list 'missing.txt'"},
        {{"create", "-px", "A", "-T", "empty.txt"}, 1, "the list names no input"},
        {{"create", "-px", "A", "-T", "list.txt", "-T", "zero.txt"}, 1, "give --null"},
    };
    WriteBytes(folder / "empty.txt", {'\n', '\r', '\n'});
    // The NUL byte inside this list is what triggers the "give --null" message.
    WriteBytes(folder / "zero.txt", {'i', 'n', 0, 'o'});
    for (const auto& c : failures) {
        SCOPED_TRACE(c.message);
        fs::remove(archive);
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_FALSE(fs::exists(archive));
    }
}

// Unreadable inputs through the test seam, which works for root too (CI runs as root, and root
// reads files whatever their permissions): a folder that cannot be listed in the scan, a file
// that cannot be opened when its turn comes, compressed (batched) and stored.
TEST_F(CreateLists, UnreadableInputsAreLeftOutWithAWarningOrWithStrictWriteNothing) {
    // in/sub is denied as a folder during the scan, and in/a.txt as a file when it is opened.
    SourceFile::DenyForTests({folder / "in" / "sub", folder / "in" / "a.txt"});
    // Both a compressed run and a stored run are checked, since the comment above says a file's
    // turn comes in different ways for each.
    for (const char* store : {"--level=9", "--store"}) {
        SCOPED_TRACE(store);
        fs::remove(archive);
        ASSERT_EQ(Run({"create", "-px", store, "A", "in"}), 1);
        EXPECT_NE(err.str().find("sub': cannot read the folder"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("a.txt': cannot be read"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("2 inputs could not be read and left out"), std::string::npos) << err.str();
        // What remains is 2 files (b.log and e.md) and 2 folders (in and Docs).
        EXPECT_NE(out.str().find("2 files, 2 folders"), std::string::npos) << out.str();
        EXPECT_EQ(Names(), (std::set<std::string>{"in", "in/b.log", "in/Docs", "in/Docs/e.md"}));
    }
    // An existing out.vna with known bytes shows that a --strict refusal leaves it untouched.
    WriteBytes(folder / "out.vna", Pattern(10, 9));
    EXPECT_EQ(Run({"create", "-px", "--strict", "A", "in"}), 1);
    EXPECT_NE(err.str().find("could not be read; nothing written"), std::string::npos) << err.str();
    EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(10, 9));
    // Denied at opening only: the scan found it, the refusal comes while writing.
    SourceFile::DenyForTests({folder / "in" / "a.txt"});
    EXPECT_EQ(Run({"create", "-px", "--strict", "A", "in"}), 1);
    EXPECT_NE(err.str().find("cannot open '"), std::string::npos) << err.str();
    EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(10, 9));
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

#ifndef _WIN32
TEST_F(CreateLists, PermissionsThatDenyReadingAreLeftOut) {
    // Root can read regardless of permissions, so this check only means something for another
    // user.
    if (geteuid() == 0) GTEST_SKIP() << "root reads whatever the permissions say (the seam test covers it)";
    fs::permissions(folder / "in" / "sub", fs::perms::none);
    fs::permissions(folder / "in" / "a.txt", fs::perms::none);
    const int status = Run({"create", "-px", "A", "in"});
    // Permissions are restored before the ASSERT, because a failing ASSERT returns at once and
    // would leave entries that cannot be read or removed.
    fs::permissions(folder / "in" / "sub", fs::perms::owner_all);
    fs::permissions(folder / "in" / "a.txt", fs::perms::owner_all);
    ASSERT_EQ(status, 1) << err.str();
    EXPECT_EQ(Names(), (std::set<std::string>{"in", "in/b.log", "in/Docs", "in/Docs/e.md"}));
}
#endif

// Removes a file once the inputs are scanned and before anything is read.
class RemoveAfterScan : public ArchiveObserver {
public:
    // An observer that records warnings and deletes one input file the first time progress is
    // reported with nothing done yet.
    explicit RemoveAfterScan(fs::path file) : file(std::move(file)) {}
    void Warning(const std::string& text) override { warnings.push_back(text); }
    void Progress(std::uint64_t done, std::uint64_t) override {
        // A repeated call with done == 0 does no harm, since fs::remove on a file that no longer
        // exists just returns false.
        if (done == 0) fs::remove(file);
    }
    fs::path file;
    std::vector<std::string> warnings;
};

TEST_F(CreateLists, AFileThatVanishesAfterTheScanIsLeftOutAndTheArchiveIsWhole) {
    // a.txt goes in a batch, big.bin in segments (when compressed).
    for (const char* name : {"a.txt", "big.bin"}) {
        for (const bool compress : {true, false}) {
            SCOPED_TRACE(std::string(name) + (compress ? " compressed" : " stored"));
            // Both files are written again each round, because the previous round removed one of
            // them.
            WriteBytes(folder / "in" / "a.txt", Pattern(100, 4));
            // 3 MiB is large enough that big.bin, when compressed, goes in segments and not in a
            // batch.
            WriteBytes(folder / "in" / "big.bin", Pattern(3 * MiB, 4));
            ArchiveRequest request;
            request.archivePath = archive;
            request.inputs = {Arg(folder / "in")};
            request.password = Wide(u"x");
            request.compress = compress;
            RemoveAfterScan observer(folder / "in" / name);
            ArchiveSummary summary;
            CancelSignal noCancel(nullptr);
            // WriteArchive is called directly instead of through vnarc, so the observer can be
            // attached.
            ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &observer, &summary)));
            EXPECT_EQ(summary.unreadable, 1u);
            // The six files under in, less the one removed, give 5.
            EXPECT_EQ(summary.files, 5u);
            ASSERT_EQ(observer.warnings.size(), 1u);
            EXPECT_NE(observer.warnings[0].find(name), std::string::npos) << observer.warnings[0];
            const auto names = Names();
            EXPECT_EQ(names.count(std::string("in/") + name), 0u);
            // 5 files plus the folders in, sub, deep and Docs give 9 names.
            EXPECT_EQ(names.size(), 9u);
        }
    }
}

// Names a Windows machine with the given code page can or cannot write; the test's own name
// texts are UTF-8.
TEST_F(CreateLists, NamesTheCodePageLacksAreAllNamedAndNothingIsWritten) {
    // Replaced by a tree made only of the names under test.
    fs::remove_all(folder / "in");
    fs::create_directories(folder / "in" / U8("日本語"));
    for (const char* name : {"emoji 😀.txt", "日本語/uvnitř.txt", "Žluťoučký kůň.txt", "café.txt", "señor.txt",
                             "ā.txt", "€ 5.txt"})
        WriteBytes(folder / "in" / U8(name), Pattern(10, 5));
    const struct {
        const char* codePage;
        std::vector<std::string> refused; // UTF-8
    } cases[] = {
        {"1250", {"emoji 😀.txt", "日本語", "señor.txt", "ā.txt"}},
        {"1252", {"emoji 😀.txt", "日本語", "uvnitř.txt", "Žluťoučký kůň.txt", "ā.txt"}},
        {"65001", {}},
    };
    // The expected refusals show that the folder 日本語 is counted once and uvnitř.txt inside it is
    // not listed. Code page 65001 accepts everything: in, the folder and 7 files make the 9 names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        WriteBytes(folder / "out.vna", Pattern(10, 9));
        std::vector<std::string> args = {"create", "-px", "A", "in"};
        // No --code-page is given for 1250, yet the message still names 1250, so 1250 is the
        // default.
        if (std::string(c.codePage) != "1250") args.insert(args.end(), {"--code-page", c.codePage});
        const int status = Run(args);
        if (c.refused.empty()) {
            ASSERT_EQ(status, 0) << err.str();
            EXPECT_EQ(Names().size(), 9u);
            continue;
        }
        EXPECT_EQ(status, 2);
        // The refusal comes before anything is written: the existing archive keeps its bytes and
        // no temporary file remains.
        EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(10, 9));
        EXPECT_FALSE(HasTemporaryFile(folder.path()));
        const std::string message = err.str();
        EXPECT_NE(message.find(std::to_string(c.refused.size()) +
                               " names cannot be written by Windows with code page " + c.codePage),
                  std::string::npos)
            << message;
        // One line per name, and the names inside a refused folder are not listed again.
        EXPECT_EQ(static_cast<std::size_t>(std::count(message.begin(), message.end(), '\n')),
                  c.refused.size() + 1)
            << message;
#ifndef _WIN32 // messages on Windows show names in the ANSI code page
        for (const auto& name : c.refused) EXPECT_NE(message.find(name + "'"), std::string::npos) << name;
#endif
    }
    // A code page of "1" or "x" is rejected as a usage error.
    EXPECT_EQ(Run({"create", "-px", "A", "in", "--code-page", "1"}), 2);
    EXPECT_EQ(Run({"create", "-px", "A", "in", "--code-page", "x"}), 2);
}

// The self-extractor's dialog reads the password in the code page; a plain archive takes any.
TEST_F(CreateLists, SelfExtractorPasswordsMustBeTypeableInTheCodePage) {
    WriteBytes(folder / "stub.exe", FakeStub(1000, 3));
    // UTF-8 password files (with their byte-order mark) read the same on both builds.
    const auto passwordFile = [&](const std::string& name, const std::string& utf8) {
        std::vector<std::uint8_t> bytes = {0xEF, 0xBB, 0xBF};
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
        WriteBytes(folder / name, bytes);
        return name;
    };
    const std::string russian = passwordFile("ru.txt", "пароль"), czech = passwordFile("cz.txt", "heslo ř");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"create", "--sfx", "--stub", "stub.exe", "--password-file", russian, "A", "in"}, 2},
        {{"create", "--sfx", "--stub", "stub.exe", "--password-file", russian, "--code-page", "1252", "A",
          "in"},
         2},
        {{"create", "--sfx", "--stub", "stub.exe", "--password-file", russian, "--code-page", "65001", "A",
          "in"},
         0},
        {{"create", "--sfx", "--stub", "stub.exe", "--password-file", czech, "A", "in"}, 0},
        {{"create", "--sfx", "--stub", "stub.exe", "--password-file", czech, "--code-page", "1252", "A",
          "in"},
         2},
        {{"create", "--password-file", russian, "A", "in"}, 0},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        fs::remove(archive);
        EXPECT_EQ(Run(c.args), c.status) << err.str();
        // The archive exists exactly when the run succeeded.
        EXPECT_EQ(fs::exists(archive), c.status == 0);
        if (c.status != 0) {
            EXPECT_NE(err.str().find("self-extractor's dialog"), std::string::npos) << err.str();
        }
    }
}

} // namespace
} // namespace archivertest
