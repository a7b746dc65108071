// vnarc run in-process: the shared option parser, the exit statuses, the password sources and
// the self-extracting output, with the archives read back by the test reader.
#include "support/archiver_test_util.h"

#include "cli/vnarc.h"
#include "pipeline/cancel_signal.h"
#include "support/archive_reader.h"
#include "vn_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace archivertest {
namespace {

// Fixture for running vnarc in-process. Each test gets a fresh TestFolder holding in/a.txt, and
// Run and RunArgv build a CliContext in which the environment, the terminal flag, the typed
// secrets and the tool folder all come from the fields below, so the cases can set them before
// each run.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "in");
        // The 3000 bytes here are the "3000 bytes" that SummaryUnlessQuiet expects in the summary
        // line.
        WriteBytes(folder / "in" / "a.txt", Pattern(3000, 1));
    }

    // Runs vnarc with "A" and "IN" replaced by the archive and the input folder.
    int Run(std::vector<std::string> args) {
        // Only words exactly equal to "A" or "IN" are swapped, so case tables can be written
        // before the paths are known, and bundled forms such as "-px" stay as they are.
        for (auto& arg : args) {
            if (arg == "A") arg = archive;
            if (arg == "IN") arg = input;
        }
        // Context empties out and err, so each run's checks see only that run's output.
        CliContext context = Context();
        return RunVnarc(args, context);
    }

    // Runs vnarc on the process's own form of the words (argv, which the tool may overwrite).
    int RunArgv(std::vector<std::vector<char>>& words) {
        // The words stay owned by the caller, so the test can inspect afterwards whatever bytes
        // the tool overwrote in place.
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        // The trailing null follows the argv convention of main; the count passed below leaves it
        // out.
        argv.push_back(nullptr);
        CliContext context = Context();
        return RunVnarc(static_cast<int>(words.size()), argv.data(), context);
    }

    // The lambdas capture this, so environment, secrets and prompts are read or changed when the
    // tool calls them. The terminal flag and toolFolder are copied at this point instead.
    CliContext Context() {
        out.str("");
        err.str("");
        CliContext context(out, err);
        // nullopt for a name that is not set, as opposed to a set but empty value, keeps "no
        // variable" apart from the "variable empty" case.
        context.getEnvironment = [this](const char* name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            if (it == environment.end()) return std::nullopt;
            return it->second;
        };
        context.stdinIsTerminal = terminal;
        // Each call counts as one prompt and takes the next typed entry in order. Returning false
        // once none are left stands for nothing typed: "prompt, nothing typed" expects 1 prompt
        // and "no password".
        context.readSecret = [this](const char*, WideString& line) {
            ++prompts;
            if (secrets.empty()) return false;
            line = Wide(secrets.front());
            secrets.erase(secrets.begin());
            return true;
        };
        context.cancel = &noCancel;
        context.toolFolder = toolFolder;
        return context;
    }

    // "" when the archive opens with the password (its verifier matches).
    std::string OpenWith(const std::u16string& password) {
        // The reader stays open on success, so Trailer, Records and RawBytes can then be read from
        // the same archive.
        return reader.Open(archive, Wide(password).c_str());
    }

    // Must be declared before archive and input, whose initialisers build paths inside it.
    TestFolder folder;
    std::string archive = Arg(folder / "out.vna");
    std::string input = Arg(folder / "in");
    std::ostringstream out, err;
    std::map<std::string, std::string> environment;
    bool terminal = false;
    std::vector<std::u16string> secrets;
    int prompts = 0;
    std::string toolFolder;
    CancelSignal noCancel{nullptr};
    vntest::ArchiveReader reader;
};

// From the expected flags: the defaults give 3, --store clears 1, --no-encrypt clears 2, and both
// give 0. --level 1 and --level=0 leave 3, so level 0 is not treated as --store. Usage errors give
// status 2 and write no archive.
TEST_F(Cli, OptionsBeforeOrAfterOperandsAndUsageErrors) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::uint32_t archiveFlags; // of the archive written on success, whose password is "x"
    } cases[] = {
        {{"create", "-p", "x", "A", "IN"}, 0, 3},
        {{"create", "A", "IN", "-p", "x"}, 0, 3},
        {{"create", "A", "-p", "x", "IN", "-q"}, 0, 3},
        {{"-q", "create", "A", "IN", "--password=x"}, 0, 3},
        {{"create", "-qpx", "A", "IN"}, 0, 3},
        {{"create", "A", "IN", "--store", "-px"}, 0, 2},
        {{"create", "--no-encrypt", "A", "IN", "-p", "x"}, 0, 1},
        {{"create", "--store", "A", "--no-encrypt", "IN", "-px"}, 0, 0},
        {{"create", "--level", "1", "A", "IN", "-px"}, 0, 3},
        {{"create", "--level=0", "A", "IN", "-px"}, 0, 3},
        {{}, 2, 0},
        {{"create"}, 2, 0},
        {{"create", "A"}, 2, 0},
        {{"create", "--bogus", "A", "IN"}, 2, 0},
        {{"create", "A", "IN", "-x"}, 2, 0},
        {{"create", "A", "IN", "-p"}, 2, 0},
        {{"create", "--level", "10", "A", "IN"}, 2, 0},
        {{"create", "--level", "x", "A", "IN"}, 2, 0},
        {{"create", "--store", "--level", "5", "A", "IN"}, 2, 0},
        {{"create", "--stub", "s", "A", "IN"}, 2, 0},
        {{"create", "--sfx=yes", "A", "IN"}, 2, 0},
        {{"create", "-p", "x", "--password-file", "f", "A", "IN"}, 2, 0},
        {{"frobnicate", "A", "IN"}, 2, 0},
        {{"--bogus"}, 2, 0},
    };
    // Rows cover bundled short options ("-qpx" is -q followed by -p taking "x"), a missing option
    // value, a level out of range, --level together with --store, --stub without --sfx, two
    // password sources, and an unknown command.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        // Removing any archive left from the previous case means the exists check on failure
        // reflects only this case.
        fs::remove(archive);
        EXPECT_EQ(Run(c.args), c.status);
        if (c.status == 0) {
            // ASSERT rather than EXPECT, since reading the trailer needs the archive to have
            // opened.
            ASSERT_EQ(OpenWith(u"x"), "");
            EXPECT_EQ(reader.Trailer().archiveFlags, c.archiveFlags);
            // Even without -q, a successful run writes nothing to err.
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_FALSE(fs::exists(archive));
            // Every usage error names the tool in its message.
            EXPECT_NE(err.str().find("vnarc"), std::string::npos);
        }
    }
}

TEST_F(Cli, VersionIsTheBuildsOne) {
    for (const char* word : {"--version", "-V"}) {
        EXPECT_EQ(Run({word}), 0);
        // The exact text is the tool name, one space, the build's version text and a newline.
        EXPECT_EQ(out.str(), std::string("vnarc ") + VN_VERSION_TEXT + "\n");
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(Cli, HelpExitsZeroAndWritesNothingElse) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"help", "create"},
                                               {"create", "--help"},
                                               {"create", "-h"},
                                               {"create", "A", "IN", "--help"}}) {
        // Help wins even after valid operands: the status is 0 and no archive is made.
        EXPECT_EQ(Run(args), 0);
        EXPECT_NE(out.str().find("Usage: vnarc"), std::string::npos);
        EXPECT_FALSE(fs::exists(archive));
    }
    // The help text for create must mention every option, the password variable and the exit
    // statuses.
    Run({"create", "--help"});
    for (const char* documented :
         {"--password-file", "--sfx", "--stub", "--store", "--level", "--no-encrypt", "-q", "VNARC_PASSWORD",
          "--files-from", "--null", "--exclude", "--strict", "--code-page", "Exit status"})
        EXPECT_NE(out.str().find(documented), std::string::npos) << documented;
}

TEST_F(Cli, DoubleDashEndsTheOptions) {
    // A folder whose name starts with '-' can only be given as an operand after "--".
    fs::create_directories(folder / "-in");
    WriteBytes(folder / "-in" / "b.txt", Pattern(10, 2));
    const fs::path saved = fs::current_path();
    // Changing the working folder lets the relative "dash.vna" and "-in" resolve inside the test
    // folder. It is restored before the ASSERT below, because a failing ASSERT returns at once and
    // would otherwise leave the process in a folder that is about to be removed.
    fs::current_path(folder.path());
    const int status = Run({"create", "-p", "x", "dash.vna", "--", "-in"});
    fs::current_path(saved);
    ASSERT_EQ(status, 0) << err.str();
    archive = Arg(folder / "dash.vna");
    ASSERT_EQ(OpenWith(u"x"), "");
    // The input's last component is stored as the first record's name.
    EXPECT_EQ(vntest::StoredName(reader.Records()[0]), "-in");
}

// The ANSI form of a test password, or "" when the code page has no such characters.
TEST_F(Cli, PasswordComesFromTheFirstSourceThatIsThere) {
    // UTF-8 with a byte-order mark reads the same on every system; CRLF and later lines are not part of it.
    WriteBytes(folder / "utf8.txt", {0xEF, 0xBB, 0xBF, 'p', 0xC5, 0x99, 'e', '\r', '\n', 'x', '\n'});
    // Only the first line, "file", is the password, and "second" is ignored.
    WriteBytes(folder / "ansi.txt", {'f', 'i', 'l', 'e', '\n', 's', 'e', 'c', 'o', 'n', 'd'});
    // Valid UTF-8 without the mark is read as UTF-8 whatever the ANSI code page.
    WriteBytes(folder / "bare-utf8.txt", {0xD0, 0xBF, 0xD0, 0xB0, 0xD1, 0x80, '\n'});
    WriteBytes(folder / "empty.txt", {});
    const std::string utf8File = Arg(folder / "utf8.txt"), ansiFile = Arg(folder / "ansi.txt");
    const std::string emptyFile = Arg(folder / "empty.txt"), bareUtf8File = Arg(folder / "bare-utf8.txt");
    // 257 characters is one more than the 256 the tool accepts, which the "longer than 256" case
    // expects.
    const std::string tooLong(257, 'x');
    // The rows give the order -p or file, then VNARC_PASSWORD, then the prompt; -p and a file
    // together are a usage error. Prompting happens only when standard input is a terminal, and
    // then twice, to confirm. With no source and no terminal the status is 2, while a failed
    // prompt, a password that is too long or an unreadable file gives 1. Empty passwords from any
    // source are accepted.
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* variable; // VNARC_PASSWORD, or null
        bool terminal;
        std::vector<std::u16string> typed;
        int prompts; // how often the terminal was asked
        int status;
        std::u16string password; // on success
        const char* message;     // on failure
    } cases[] = {
        {"-p", {"-p", "tajne"}, nullptr, true, {}, 0, 0, u"tajne", nullptr},
        // The tool's words are UTF-8 on every build: letters outside the ANSI code page too.
        {"-p in UTF-8", {"-p", "heslo ř"}, nullptr, false, {}, 0, 0, u"heslo ř", nullptr},
        {"-p in another script", {"-p", "пароль"}, nullptr, false, {}, 0, 0, u"пароль", nullptr},
        {"variable in another script", {}, "пароль", false, {}, 0, 0, u"пароль", nullptr},
        {"-p before the variable", {"-p", "tajne"}, "env", false, {}, 0, 0, u"tajne", nullptr},
        {"file, first line", {"--password-file", ansiFile}, "env", true, {}, 0, 0, u"file", nullptr},
        {"file in UTF-8", {"--password-file", utf8File}, nullptr, false, {}, 0, 0, u"pře", nullptr},
        {"file in UTF-8 without the mark",
         {"--password-file", bareUtf8File},
         nullptr,
         false,
         {},
         0,
         0,
         u"пар",
         nullptr},
        {"variable before the prompt",
         {},
         "z prostredi",
         true,
         {u"typed", u"typed"},
         0,
         0,
         u"z prostredi",
         nullptr},
        {"prompt, twice", {}, nullptr, true, {u"Žluť", u"Žluť"}, 2, 0, u"Žluť", nullptr},
        {"no source: refused", {}, nullptr, false, {u"typed", u"typed"}, 0, 2, u"", "no password"},
        {"-p empty", {"-p", ""}, "env", false, {}, 0, 0, u"", nullptr},
        {"--password= empty", {"--password="}, nullptr, false, {}, 0, 0, u"", nullptr},
        {"variable empty", {}, "", false, {}, 0, 0, u"", nullptr},
        {"file empty", {"--password-file", emptyFile}, nullptr, false, {}, 0, 0, u"", nullptr},
        {"prompt, different twice", {}, nullptr, true, {u"one", u"two"}, 2, 1, u"", "do not match"},
        {"prompt, nothing typed", {}, nullptr, true, {}, 1, 1, u"", "no password"},
        {"too long", {"-p", tooLong}, nullptr, false, {}, 0, 1, u"", "longer than 256"},
        {"missing file",
         {"--password-file", Arg(folder / "none.txt")},
         nullptr,
         false,
         {},
         0,
         1,
         u"",
         "password file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(archive);
        // Cleared each time, so a variable set by an earlier case cannot act as the source for
        // this one.
        environment.clear();
        if (c.variable != nullptr) environment["VNARC_PASSWORD"] = c.variable;
        terminal = c.terminal;
        secrets = c.typed;
        prompts = 0;
        // The options go after the operands, so every case also checks that options are read
        // there.
        std::vector<std::string> args = {"create", "A", "IN"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), c.status) << err.str();
        EXPECT_EQ(prompts, c.prompts);
        if (c.status == 0) {
            // Success is proved by opening the archive with the expected password.
            EXPECT_EQ(OpenWith(c.password), "");
        } else {
            EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
            EXPECT_FALSE(fs::exists(archive));
        }
    }
}

TEST_F(Cli, PasswordsInTheArgumentVectorAreOverwrittenBeforeTheWork) {
    // Includes the terminating NUL (size is length + 1), so the wipe checks below also reach that
    // byte.
    const auto word = [](const std::string& text) {
        return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
    };
    // Every form of the option; the last one given counts.
    std::vector<std::vector<char>> words;
    // Indexes: 0 vnarc, 1 -q, 2 create, 3 -p, 4 first, 5 archive, 6 -qpsecond, 7 input, 8
    // --password=third, 9 --password, 10 fourth.
    for (const char* text : {"vnarc", "-q", "create", "-p", "first", archive.c_str(), "-qpsecond",
                             input.c_str(), "--password=third", "--password", "fourth"})
        words.push_back(word(text));
    ASSERT_EQ(RunArgv(words), 0) << err.str();
    // Four passwords are given and the last, "fourth", is the one the archive opens with.
    EXPECT_EQ(OpenWith(u"fourth"), "");
    const struct {
        std::size_t index;
        std::size_t keep; // bytes that stay: the option's own letters
    } wiped[] = {{4, 0}, {6, 3}, {8, 11}, {10, 0}};
    for (const auto& w : wiped) {
        SCOPED_TRACE(w.index);
        const auto& bytes = words[w.index];
        for (std::size_t i = w.keep; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(std::string(words[6].data()), "-qp");
    EXPECT_EQ(std::string(words[8].data()), "--password=");
    // Separate option words such as "-p" and "--password" keep their text, and only the values are
    // cleared.
    for (std::size_t i : {0, 1, 2, 3, 5, 7, 9}) EXPECT_NE(words[i][0], 0) << i; // everything else stays
    EXPECT_EQ(std::string(words[5].data()), archive);
}

// An ASCII word (the test's paths) as UTF-16.
std::u16string Wide16(const std::string& ascii) {
    // Each char is widened by value, which gives the right UTF-16 only for ASCII text.
    return std::u16string(ascii.begin(), ascii.end());
}

// The UTF-16 words of the process's command line (vnarc.exe): the password arrives exact, whatever
// the ANSI code page, and is wiped in those words and in the runtime's copy that the caller keeps.
TEST_F(Cli, PasswordsInTheWideArgumentVectorAreExactAndOverwritten) {
    // Indexes: 0 vnarc, 1 create, 2 -p, 3 пароль, 4 archive, 5 input, 6 --password=žluťoučký.
    std::vector<WideString> words;
    for (const std::u16string& text :
         {std::u16string(u"vnarc"), std::u16string(u"create"), std::u16string(u"-p"),
          std::u16string(u"пароль"), Wide16(archive), Wide16(input), std::u16string(u"--password=žluťoučký")})
        words.push_back(Wide(text));
    std::vector<WCHAR*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> narrowWiped;
    CliContext context = Context();
    // The fourth argument is called once for each wipe with the word's index and the offset where
    // the wipe starts. This lets the caller clear its own narrow copy of the words at the same
    // places.
    ASSERT_EQ(RunVnarc(static_cast<int>(words.size()), argv.data(), context,
                       [&](std::size_t word, std::size_t offset) { narrowWiped.emplace_back(word, offset); }),
              0)
        << err.str();
    // The later --password= value is the one that counts, and it arrives with its non-ASCII
    // letters intact.
    EXPECT_EQ(OpenWith(u"žluťoučký"), "");
    EXPECT_TRUE(std::all_of(words[3].begin(), words[3].end(), [](WCHAR c) { return c == 0; }));
    EXPECT_TRUE(words[6].substr(0, 11) == Wide(u"--password="));
    EXPECT_TRUE(std::all_of(words[6].begin() + 11, words[6].end(), [](WCHAR c) { return c == 0; }));
    EXPECT_TRUE(words[4] == Wide(Wide16(archive)));
    // Word 3 is wiped from its start, and word 6 from just after the 11 characters of
    // "--password=".
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{3, 0}, {6, 11}};
    EXPECT_EQ(narrowWiped, expected);
}

TEST_F(Cli, AnExistingArchiveIsReplacedWholeAndASelfExtractorIsExecutable) {
    ASSERT_EQ(Run({"create", "-p", "old", "A", "IN"}), 0) << err.str();
    // Creating over an existing archive replaces it: the new password opens it, as checked below.
    ASSERT_EQ(Run({"create", "-p", "new", "A", "IN"}), 0) << err.str();
    EXPECT_EQ(OpenWith(u"new"), "");
    // Any bytes will do as a stub here, since the test only reads the archive back.
    WriteBytes(folder / "stub.bin", Pattern(1000, 7));
    archive = Arg(folder / "setup.exe");
    ASSERT_EQ(Run({"create", "--sfx", "--stub", Arg(folder / "stub.bin"), "-p", "x", "A", "IN"}), 0)
        << err.str();
    EXPECT_EQ(OpenWith(u"x"), "");
#ifndef _WIN32
    // Outside Windows the self-extractor gets the owner execute bit and the plain archive does
    // not.
    EXPECT_NE(fs::status(archive).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(Arg(folder / "out.vna")).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    // Neither replacing an archive nor writing the self-extractor leaves a temporary file behind.
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

TEST_F(Cli, AMissingInputIsLeftOutWithAWarningAndFailsTheRun) {
    // This exact text is shared by both runs below, which compare err as a whole.
    const std::string warning = "vnarc: warning: '" + Arg(folder / "missing") + "': no such file or folder\n";
    // When the only input is missing there is nothing to archive, so the status is 1 and no file
    // is written.
    EXPECT_EQ(Run({"create", "-px", "A", Arg(folder / "missing")}), 1);
    EXPECT_EQ(err.str(), warning + "vnarc: nothing to archive\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(archive));

    // Beside an input that is there: the archive is written, and the run still fails.
    EXPECT_EQ(Run({"create", "-q", "-px", "A", "IN", Arg(folder / "missing")}), 1);
    // -q hides the summary, but the warning and the count of inputs left out still go to err.
    EXPECT_EQ(err.str(), warning + "vnarc: 1 input could not be read and left out\n");
    ASSERT_EQ(OpenWith(u"x"), "");
    fs::remove(archive);
    // --strict turns the same situation into writing nothing at all.
    EXPECT_EQ(Run({"create", "--strict", "-q", "-px", "A", "IN", Arg(folder / "missing")}), 1);
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(Cli, SummaryUnlessQuiet) {
    ASSERT_EQ(Run({"create", "-px", "A", "IN"}), 0);
    // The summary counts the input folder "in" as 1 folder, plus its one file of 3000 bytes from
    // SetUp.
    EXPECT_NE(out.str().find("1 file, 1 folder, 3000 bytes"), std::string::npos) << out.str();
    ASSERT_EQ(Run({"create", "-px", "-q", "A", "IN"}), 0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(Cli, SelfExtractingUsesTheStubBesideTheToolOrTheOneNamed) {
    archive = Arg(folder / "out.exe");
    fs::create_directories(folder / "tool");
    // toolFolder is passed as a prefix that ends with a separator.
    toolFolder = Arg(folder / "tool") + static_cast<char>(fs::path::preferred_separator);
    // With no stub beside the tool and no --stub, the run fails with status 1, and the message
    // names both vnsfx.exe and --stub.
    EXPECT_EQ(Run({"create", "--sfx", "-px", "A", "IN"}), 1);
    EXPECT_NE(err.str().find("vnsfx.exe"), std::string::npos);
    EXPECT_NE(err.str().find("--stub"), std::string::npos);
    EXPECT_FALSE(fs::exists(archive));

    const auto besideTool = Pattern(2000, 5);
    WriteBytes(folder / "tool" / "vnsfx.exe", besideTool);
    ASSERT_EQ(Run({"create", "--sfx", "-px", "A", "IN"}), 0) << err.str();
    ASSERT_EQ(OpenWith(u"x"), "");
    // The self-extractor starts with the stub's bytes unchanged.
    EXPECT_EQ(reader.RawBytes(0, besideTool.size()), besideTool);

    // Installed: the tool in bin/, the stub in share/vnarc/.
    fs::remove(folder / "tool" / "vnsfx.exe");
    // The stub beside the tool has been removed, so this run must find the copy in share/vnarc
    // next to bin.
    fs::create_directories(folder / "prefix" / "bin");
    fs::create_directories(folder / "prefix" / "share" / "vnarc");
    const auto installed = Pattern(1500, 7);
    WriteBytes(folder / "prefix" / "share" / "vnarc" / "vnsfx.exe", installed);
    toolFolder = Arg(folder / "prefix" / "bin") + static_cast<char>(fs::path::preferred_separator);
    ASSERT_EQ(Run({"create", "--sfx", "-px", "A", "IN"}), 0) << err.str();
    ASSERT_EQ(OpenWith(u"x"), "");
    EXPECT_EQ(reader.RawBytes(0, installed.size()), installed);

    const auto named = Pattern(777, 6);
    WriteBytes(folder / "other stub.bin", named);
    // Options come after the operands and --sfx comes last, and the stub named with --stub is
    // taken instead of one found by searching.
    ASSERT_EQ(Run({"create", "A", "IN", "--stub", Arg(folder / "other stub.bin"), "-px", "--sfx"}), 0)
        << err.str();
    ASSERT_EQ(OpenWith(u"x"), "");
    EXPECT_EQ(reader.RawBytes(0, named.size()), named);
    // The trailer's ignored80 field is expected to equal the stub's 777 bytes.
    EXPECT_EQ(reader.Trailer().ignored80, named.size());
}

} // namespace
} // namespace archivertest
