// Output paths of hostile and ordinary names, folder creation level by level, the destination
// folder and the folder questions.
#include "writer_test_util.h"

#include "archive/destination_paths.h"

#include <gtest/gtest.h>

#include <cstring>

namespace writertest {
namespace {

using Wide = std::basic_string<WCHAR>;

// The buffer is zeroed and at most kDestinationUnits - 1 units are converted, so the last unit
// always stays a terminator.
void SetDestination(ArchiveSettings& settings, const std::string& ansi) {
    std::memset(settings.destination, 0, sizeof settings.destination);
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, settings.destination, kDestinationUnits - 1);
}

bool HasTemporaryFile(const std::string& folder) {
    // rfind with position 0 matches only at the start, so this checks for a name beginning with
    // "VNX".
    for (const std::string& name : List(folder))
        if (name.rfind("VNX", 0) == 0) return true;
    return false;
}

struct PathCase {
    const WCHAR* relative;
    const char* expected; // null: refused
};

// Accepted names include leading dots, ".." inside a name, and "console" and "COM10", which are
// not device names; refused are empty names, drive or stream colons, rooted and UNC paths, forward
// slashes, "." and ".." segments, "...", blank or empty segments, a trailing backslash, dot or
// space, wildcard and other forbidden characters, a tab, and device names even with an extension,
// a trailing space or a superscript digit.
const PathCase kPathCases[] = {
    {WIDE_TEXT("a.txt"), "C:\\dest\\a.txt"},
    {WIDE_TEXT("a\\b\\c.txt"), "C:\\dest\\a\\b\\c.txt"},
    {WIDE_TEXT(".hidden"), "C:\\dest\\.hidden"},
    {WIDE_TEXT("..a\\b..c"), "C:\\dest\\..a\\b..c"},
    {WIDE_TEXT("console"), "C:\\dest\\console"},
    {WIDE_TEXT("COM10"), "C:\\dest\\COM10"},
    {WIDE_TEXT(""), nullptr},
    {WIDE_TEXT("C:x"), nullptr},
    {WIDE_TEXT("C:\\x"), nullptr},
    {WIDE_TEXT("a:b"), nullptr},
    {WIDE_TEXT("\\a"), nullptr},
    {WIDE_TEXT("\\\\server\\share\\a"), nullptr},
    {WIDE_TEXT("/a"), nullptr},
    {WIDE_TEXT("a/b"), nullptr},
    {WIDE_TEXT("a/../../b"), nullptr},
    {WIDE_TEXT(".."), nullptr},
    {WIDE_TEXT("..\\x"), nullptr},
    {WIDE_TEXT("a\\..\\..\\b"), nullptr},
    {WIDE_TEXT(".\\a"), nullptr},
    {WIDE_TEXT("a\\."), nullptr},
    {WIDE_TEXT("..."), nullptr},
    {WIDE_TEXT("a\\ \\b"), nullptr},
    {WIDE_TEXT("a\\\\b"), nullptr},
    {WIDE_TEXT("a\\"), nullptr},
    {WIDE_TEXT("a."), nullptr},
    {WIDE_TEXT("a "), nullptr},
    {WIDE_TEXT("a*b"), nullptr},
    {WIDE_TEXT("a?b"), nullptr},
    {WIDE_TEXT("a<b"), nullptr},
    {WIDE_TEXT("a>b"), nullptr},
    {WIDE_TEXT("a|b"), nullptr},
    {WIDE_TEXT("a\"b"), nullptr},
    {WIDE_TEXT("a\tb"), nullptr},
    {WIDE_TEXT("CON"), nullptr},
    {WIDE_TEXT("con.txt"), nullptr},
    {WIDE_TEXT("a\\NUL"), nullptr},
    {WIDE_TEXT("Aux .log"), nullptr},
    {WIDE_TEXT("COM1.log"), nullptr},
    {WIDE_TEXT("lpt9"), nullptr},
    {WIDE_TEXT("COM\u00B9"), nullptr},
    {WIDE_TEXT("conin$"), nullptr},
};

TEST(BuildOutputPath, RefusesNamesThatCouldLeaveTheDestination) {
    ArchiveSettings settings(true, false);
    SetDestination(settings, "C:\\dest\\");
    for (const PathCase& row : kPathCases) {
        WCHAR relative[kRelativePathUnits] = {};
        // Each name is copied into a buffer of kRelativePathUnits units, zero-filled, the size of
        // the path field of a record.
        std::memcpy(relative, row.relative,
                    (std::char_traits<WCHAR>::length(row.relative) + 1) * sizeof(WCHAR));
        char out[MAX_PATH + 1];
        // The 'x' fill shows that a refused name still leaves out set to an empty string.
        std::memset(out, 'x', sizeof out);
        const ResultCode result = BuildOutputPath(settings, relative, out);
        SCOPED_TRACE(row.expected != nullptr ? row.expected : "refused");
        // The case index comes from the pointer difference within kPathCases.
        EXPECT_EQ(result, row.expected != nullptr ? 0 : ErrFailed) << "case " << (&row - kPathCases);
        EXPECT_STREQ(out, row.expected != nullptr ? row.expected : "");
    }
}

// A folder entry may carry one trailing backslash; a file entry may not, and two never pass.
TEST(BuildOutputPath, AFolderEntryMayEndInOneBackslash) {
    ArchiveSettings settings(true, false);
    SetDestination(settings, "C:\\dest\\");
    const struct {
        const WCHAR* relative;
        bool isFolder;
        const char* expected; // null: refused
    } cases[] = {
        {WIDE_TEXT("sub\\"), true, "C:\\dest\\sub"}, {WIDE_TEXT("a\\sub\\"), true, "C:\\dest\\a\\sub"},
        {WIDE_TEXT("sub"), true, "C:\\dest\\sub"},   {WIDE_TEXT("sub\\"), false, nullptr},
        {WIDE_TEXT("sub\\\\"), true, nullptr},       {WIDE_TEXT("\\"), true, nullptr},
        {WIDE_TEXT("..\\"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        char out[MAX_PATH + 1] = {};
        EXPECT_EQ(BuildOutputPath(settings, c.relative, out, c.isFolder),
                  c.expected != nullptr ? 0 : ErrFailed);
        EXPECT_STREQ(out, c.expected != nullptr ? c.expected : "");
    }
}

TEST(BuildOutputPath, RefusesUnrepresentableAndUnterminatedNames) {
    ArchiveSettings settings(true, false);
    SetDestination(settings, "C:\\dest\\");
    char out[MAX_PATH + 1];

    // 0xD800 is a high surrogate with no low surrogate after it, so the name has no exact
    // conversion and is refused.
    const WCHAR lone[] = {'a', 0xD800, 'b', 0};
    EXPECT_EQ(BuildOutputPath(settings, lone, out), ErrFailed);
    // Full-width dots and backslash: a "best fit" conversion must never turn them into "..\".
    const WCHAR lookAlike[] = {0xFF0E, 0xFF0E, 0xFF3C, 'x', 0};
    // The name may be refused or converted, but if it converts the output must hold no "..".
    if (BuildOutputPath(settings, lookAlike, out) == 0) {

        EXPECT_EQ(std::strstr(out, ".."), nullptr);
    }

    // Every unit of the buffer is a letter, so the name has no terminator within its field and is
    // refused.
    WCHAR full[kRelativePathUnits];
    std::fill(std::begin(full), std::end(full), static_cast<WCHAR>('a'));
    EXPECT_EQ(BuildOutputPath(settings, full, out), ErrFailed);

    // The join needs the destination to end in a backslash; without one, even "a" fails.
    SetDestination(settings, "C:\\dest");
    EXPECT_EQ(BuildOutputPath(settings, WIDE_TEXT("a"), out), ErrFailed);
}

TEST(BuildOutputPath, CzechNamesConvertExactly) {
    // Code page 1250 under Windows (and Wine with a Czech locale), UTF-8 over the POSIX layer.
    ArchiveSettings settings(true, false);
    SetDestination(settings, "C:\\dest\\");
    const WCHAR czech[] =
        WIDE_TEXT("Slo\u017Eka\\P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148.txt");
    char out[MAX_PATH + 1] = {};
    ASSERT_EQ(BuildOutputPath(settings, czech, out), 0);
    WCHAR back[MAX_PATH + 1] = {};
    // Converting the output back to wide checks that the ANSI form loses nothing.
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, out, -1, back, MAX_PATH), 0);
    EXPECT_EQ(Wide(back), Wide(WIDE_TEXT("C:\\dest\\")) + czech);
}

TEST(BuildOutputPath, JoinedPathUpTo259BytesFitsLongerIsRefused) {
    ArchiveSettings settings(true, false);
    SetDestination(settings, "C:\\dest\\"); // 8 bytes
    WCHAR relative[kRelativePathUnits] = {};
    // A backslash at indices 99 and 199 splits the 251 units into parts of under 100 characters; 8
    // destination bytes plus 251 make 259, which still fits MAX_PATH with the terminator.
    for (int i = 0; i < 251; ++i) relative[i] = static_cast<WCHAR>(i % 100 == 99 ? '\\' : 'a' + i % 26);
    char out[MAX_PATH + 1] = {};
    ASSERT_EQ(BuildOutputPath(settings, relative, out), 0);
    EXPECT_EQ(std::strlen(out), 259u);
    // One more unit makes 260 bytes, which is refused and leaves out empty.
    relative[251] = 'z';
    EXPECT_EQ(BuildOutputPath(settings, relative, out), ErrFailed);
    EXPECT_STREQ(out, "");
}

// A file gives its parent folder, a file at a drive root gives the root with its backslash, and a
// folder entry gives its own path.
TEST(EntryFolderOf, DriveAndDirectoryWithoutTrailingBackslashExceptARoot) {
    const struct {
        const char* path;
        bool isFolder;
        const char* folder;
    } rows[] = {
        {"C:\\a\\b\\f.txt", false, "C:\\a\\b"},
        {"C:\\f.txt", false, "C:\\"},
        {"C:\\a\\b", true, "C:\\a\\b"},
    };
    for (const auto& row : rows) {
        char folder[MAX_PATH + 1] = {};
        EntryFolderOf(row.path, row.isFolder, folder);
        EXPECT_STREQ(folder, row.folder) << row.path;
    }
}

TEST(EnsureFolder, CreatesEveryLevelAndLeavesNoTemporaryFile) {
    vntest::TempDir dir;
    // EnsureFolder must leave the process's current directory as it found it, both on success and
    // on failure.
    const std::string before = CurrentDirectory();
    EXPECT_EQ(EnsureFolder((dir.file("x\\y\\z") + "\\").c_str()), 0);
    EXPECT_EQ(CurrentDirectory(), before);
    EXPECT_EQ(List(dir.file("x")), std::vector<std::string>{"y"});
    EXPECT_EQ(List(dir.file("x\\y")), std::vector<std::string>{"z"});
    EXPECT_TRUE(List(dir.file("x\\y\\z")).empty());
    // An existing folder is only proven writable.
    EXPECT_EQ(EnsureFolder((dir.file("x\\y\\z") + "\\").c_str()), 0);
    EXPECT_FALSE(HasTemporaryFile(dir.file("x\\y\\z")));
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST(EnsureFolder, FailsWhereNoFolderCanBeMadeAndRestoresTheCurrentDirectory) {
    vntest::TempDir dir;
    ASSERT_TRUE(WriteWholeFile(dir.file("file.txt"), "x"));
    const std::string before = CurrentDirectory();
    const std::string rows[] = {
        dir.file("file.txt") + "\\",      // a file in the way, as the last level
        dir.file("file.txt\\sub") + "\\", // and as a level on the way
        dir.file("bad*name") + "\\",      // a name no folder can have
        "relative\\folder\\",             // not anchored to a drive
    };
    for (const std::string& path : rows) {
        EXPECT_EQ(EnsureFolder(path.c_str()), ErrFailed) << path;
        EXPECT_EQ(CurrentDirectory(), before) << path;
    }
    EXPECT_FALSE(HasTemporaryFile(dir.path()));
    EXPECT_EQ(List(dir.path()), std::vector<std::string>{"file.txt"});
}

// One destination decision: the options before, the prompt answer, whether two missing levels are
// asked for, the result, the number of questions and the folder bits afterwards.
struct DestinationCase {
    const char* name;
    std::uint64_t options;
    int answer; // -1: no prompt callback
    bool twoLevels;
    FolderCheck expected;
    std::size_t questions;
    std::uint64_t optionsAfter; // folder bits
};

const std::uint64_t kFolderBits = kOptionCreateFolders | kOptionNeverCreateFolders;

// Creation makes only one missing level, so OneLevelOnly fails even when allowed; Yes and No
// change no option, YesToAll sets the create bit, NoToAll the never bit, and with no callback a
// missing folder is declined without a question.
const DestinationCase kDestinationCases[] = {
    {"CreateWithoutAsking", kOptionCreateFolders, 0, false, FolderCheck::Ready, 0, kOptionCreateFolders},
    {"OneLevelOnly", kOptionCreateFolders, 0, true, FolderCheck::Failed, 0, kOptionCreateFolders},
    {"NeverCreate", kOptionNeverCreateFolders, 0, false, FolderCheck::Declined, 0, kOptionNeverCreateFolders},
    {"AskYes", 0, AnswerYes, false, FolderCheck::Ready, 1, 0},
    {"AskYesToAll", 0, AnswerYesAll, false, FolderCheck::Ready, 1, kOptionCreateFolders},
    {"AskNo", 0, AnswerNo, false, FolderCheck::Declined, 1, 0},
    {"AskNoToAll", 0, AnswerNoAll, false, FolderCheck::Declined, 1, kOptionNeverCreateFolders},
    {"AskWithoutCallback", 0, -1, false, FolderCheck::Declined, 0, 0},
};

class DestinationFolder : public testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationFolder, MissingFolderIsCreatedAsDecided) {
    const DestinationCase& row = GetParam();
    vntest::TempDir dir;
    OperationContext context;
    PromptLog prompts({row.answer});
    // The prompt callback is installed only when the row has an answer, so -1 leaves the context
    // with none.
    if (row.answer >= 0) context.SetCallbacks(RecordingProgress, nullptr, RecordingPrompt, &prompts);
    ArchiveSettings settings(true, false);
    settings.options = row.options;
    const std::string target = row.twoLevels ? dir.file("new\\inner") : dir.file("new");
    SetDestination(settings, target + "\\");
    const std::string before = CurrentDirectory();

    EXPECT_EQ(EnsureDestinationFolder(context, settings), row.expected);
    EXPECT_EQ(CurrentDirectory(), before);
    EXPECT_EQ(Exists(target), row.expected == FolderCheck::Ready);
    if (row.twoLevels) {

        // When two levels are missing, not even the outer one is created.
        EXPECT_FALSE(Exists(dir.file("new")));
    }
    EXPECT_EQ(prompts.texts.size(), row.questions);
    if (row.questions != 0) {

        // The first text of the question is the destination as set, with its trailing backslash.
        EXPECT_EQ(prompts.texts[0][0], target + "\\");
    }
    EXPECT_EQ(settings.options & kFolderBits, row.optionsAfter);
    // Present now (or still missing): the next check asks nothing.
    if (row.expected == FolderCheck::Ready) {
        EXPECT_EQ(EnsureDestinationFolder(context, settings), FolderCheck::Ready);
        EXPECT_EQ(prompts.texts.size(), row.questions);
    }
}

INSTANTIATE_TEST_SUITE_P(Decisions, DestinationFolder, testing::ValuesIn(kDestinationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryFolder, AllAnswersStopLaterQuestions) {
    // One All answer covers both calls: only one question, text id 48, is asked, and YesToAll
    // makes every level of both nested folders.
    for (const int answer : {AnswerNoAll, AnswerYesAll}) {
        vntest::TempDir dir;
        OperationContext context;
        PromptLog prompts({answer});
        context.SetCallbacks(RecordingProgress, nullptr, RecordingPrompt, &prompts);
        ArchiveSettings settings(true, false);
        const bool create = answer == AnswerYesAll;
        const FolderCheck expected = create ? FolderCheck::Ready : FolderCheck::Declined;
        EXPECT_EQ(EnsureEntryFolder(context, settings, dir.file("a\\b").c_str()), expected);
        EXPECT_EQ(EnsureEntryFolder(context, settings, dir.file("c\\d\\e").c_str()), expected);
        EXPECT_EQ(prompts.texts.size(), 1u);
        EXPECT_EQ(prompts.textIds, std::vector<int>{48});
        EXPECT_EQ(Exists(dir.file("a\\b")), create);
        EXPECT_EQ(Exists(dir.file("c\\d\\e")), create);
        EXPECT_FALSE(HasTemporaryFile(dir.path()));
    }
}

TEST(EntryFolder, ExistingFolderAndRootNeedNoQuestion) {
    vntest::TempDir dir;
    OperationContext context;
    PromptLog prompts({AnswerNo});
    context.SetCallbacks(RecordingProgress, nullptr, RecordingPrompt, &prompts);
    ArchiveSettings settings(true, false);
    EXPECT_EQ(EnsureEntryFolder(context, settings, dir.path().c_str()), FolderCheck::Ready);
    char root[MAX_PATH + 1] = {};
    // The root is taken from the temporary folder's own drive, so the check works whichever drive
    // that is.
    EntryFolderOf(dir.file("x.txt").c_str(), false, root);
    root[3] = 0; // "Z:\" or "C:\"
    EXPECT_EQ(EnsureEntryFolder(context, settings, root), FolderCheck::Ready);
    EXPECT_TRUE(prompts.texts.empty());
}

TEST(EntryFolder, FolderThatCannotBeMadeFails) {
    vntest::TempDir dir;
    OperationContext context;
    ASSERT_TRUE(WriteWholeFile(dir.file("file.txt"), "x"));
    ArchiveSettings settings(true, false);
    settings.options = kOptionCreateFolders;
    // A file standing where a folder is needed makes creation fail even with kOptionCreateFolders
    // set, so the result is Failed rather than Declined.
    EXPECT_EQ(EnsureEntryFolder(context, settings, dir.file("file.txt\\sub").c_str()), FolderCheck::Failed);
}

} // namespace
} // namespace writertest
