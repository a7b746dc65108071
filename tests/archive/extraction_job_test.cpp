// The whole extraction: archives written by the archiver, extracted by the job into a folder.
#include "settings/archive_settings.h"
#include "common/archive_entry.h"
#include "archive/batched_stream_decoder.h"
#include "archive/create_missing_first.h"
#include "archive/extraction_job.h"
#include "archive/stream_prefetch.h"
#include "archiver/archive_writer.h"
#include "support/archiver_test_util.h"
#include "crypto/cipher_table.h"
#include "support/archive_reader.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#endif

namespace {

using namespace archivertest;

const char16_t kPassword[] = u"tajné heslo";
// What a question box closed without a choice returns (IDCANCEL): no answer the job knows.
constexpr int kBoxClosed = 2;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<WCHAR> WidePath(const fs::path& path, bool folder) {
    std::string ansi = fs::path(path).make_preferred().string();
    if (folder) ansi += fs::path::preferred_separator == '\\' ? "\\" : "/";
#ifndef _WIN32
    // The POSIX layer names the root Z:\, as Wine does.
    for (char& c : ansi)
        if (c == '/') c = '\\';
    ansi = "Z:" + ansi;
#endif
    std::vector<WCHAR> wide(MAX_PATH + 1, 0);
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), MAX_PATH);
    return wide;
}

// What the prompt callback was asked, and the answers it gives in turn (then the last again).
struct Prompts {
    std::vector<int> answers;
    std::vector<std::pair<int, std::string>> asked; // (title id, first text)
    int Next() {
        const int answer = answers.empty() ? 0 : answers.front();
        if (answers.size() > 1) answers.erase(answers.begin());
        return answer;
    }
};

int Prompt(int, int, int titleId, int, void* user, ...) {
    auto* prompts = static_cast<Prompts*>(user);
    va_list args;
    va_start(args, user);
    const char* first = va_arg(args, const char*);
    va_end(args);
    prompts->asked.emplace_back(titleId, first != nullptr ? first : "");
    return prompts->Next();
}

struct ProgressLog {
    int reports = 0;
    HANDLE cancelOnFile = nullptr; // raises the cancel event once a file is being written
    std::string cancelledAt;
    // Two paths exchanged whenever a new output path is announced (POSIX only).
    std::pair<std::string, std::string> swap;
    std::string swappedAt;
};

int Progress(ProgressInfo* record, void* user) {
    auto* log = static_cast<ProgressLog*>(user);
    ++log->reports;
    if (log->cancelOnFile != nullptr && record->currentPath[0] != 0 && log->cancelledAt.empty()) {
        log->cancelledAt = record->currentPath;
        SetEvent(log->cancelOnFile);
    }
#ifndef _WIN32
    if (!log->swap.first.empty() && record->currentPath[0] != 0 && log->swappedAt != record->currentPath) {
        log->swappedAt = record->currentPath;
        renameat2(AT_FDCWD, log->swap.first.c_str(), AT_FDCWD, log->swap.second.c_str(), RENAME_EXCHANGE);
    }
#endif
    return 0;
}

class Extraction : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(EnsureCipherTable(), 0); }

    // A small tree: nested folders, an empty file, Czech names, a file over one block.
    void MakeTree() {
        files["data/prázdný.txt"] = {};
        files["data/a.txt"] = {'a', 'b', 'c'};
        files["data/sub/žluťoučký kůň.bin"] = Pattern(MiB + 1, 7);
        files["data/sub/deeper/b.bin"] = Pattern(3 * MiB + 5, 9);
        for (const auto& [name, bytes] : files) WriteAll(folder / U8(name), bytes);
    }

    // Passes when the archiver wrote the archive; else shows its message.
    ::testing::AssertionResult WriteArchiveOf(const fs::path& archive, std::vector<std::string> inputs,
                                              bool compress, bool encrypt) {
        ArchiveRequest request;
        request.archivePath = Arg(archive);
        request.inputs = std::move(inputs);
        request.password = WideString(reinterpret_cast<const WCHAR*>(kPassword));
        request.compress = compress;
        request.encrypt = encrypt;
        CancelSignal noCancel(nullptr);
        return Succeeded(WriteArchive(request, noCancel, nullptr, nullptr));
    }

    // Runs prepare, extract and finish as the worker thread does; the result of the first step
    // that failed, else extract's.
    int Run(const fs::path& archive, const fs::path& destination, std::uint64_t options,
            const char16_t* password = kPassword, HANDLE event = nullptr) {
        ArchiveSettings settings(true, false);
        settings.SetPassword(reinterpret_cast<const WCHAR*>(password));
        settings.options = options;
        const auto dest = WidePath(destination, true);
        std::memcpy(settings.destination, dest.data(), MAX_PATH * sizeof(WCHAR));
        settings.sources->Append(new ArchiveEntry(WidePath(archive, false).data()));
        ExtractionJob job(event, &settings);
        CreateMissingFirst creator;
        if (createMissingFirst) job.missingFileCreator = &creator;
        BatchedStreamDecoder batched;
        if (batchedAhead) job.aheadDecoder = &batched;
        job.SetCallbacks(Progress, &progress, Prompt, &prompts);
        int result = job.prepare();
        if (result == 0) result = job.extract();
        EXPECT_EQ(job.finish(result), 0);
        EXPECT_EQ(settings.archiveFile, INVALID_HANDLE_VALUE);
        entries = settings.sources->Count();
        return result;
    }

    TestFolder folder;
    std::map<std::string, std::vector<std::uint8_t>> files;
    Prompts prompts;
    ProgressLog progress;
    std::uint32_t entries = 0;
    bool createMissingFirst = false; // the tool's way to missing files
    bool batchedAhead = false;       // the tool's way to decode small streams ahead
};

TEST_F(Extraction, EveryFlagCombinationRestoresTheTree) {
    MakeTree();
    for (int flags = 0; flags < 4; ++flags) {
        SCOPED_TRACE(flags);
        const fs::path archive = folder / ("tree" + std::to_string(flags) + ".arc");
        ASSERT_TRUE(WriteArchiveOf(archive, {Arg(folder / "data")}, flags & 1, flags & 2));
        const fs::path out = folder / ("out" + std::to_string(flags));
        ASSERT_EQ(Run(archive, out, kOptionCreateFolders), 0);
        for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(out / U8(name)), bytes) << name;
        EXPECT_EQ(entries, 7u); // 4 files and 3 folders
        EXPECT_TRUE(prompts.asked.empty());
    }
}

TEST_F(Extraction, AWrongPasswordTouchesNothing) {
    MakeTree();
    const fs::path archive = folder / "tree.arc";
    ASSERT_TRUE(WriteArchiveOf(archive, {Arg(folder / "data")}, true, true));
    EXPECT_EQ(Run(archive, folder / "out", kOptionCreateFolders, u"Tajné heslo"), ErrBadPassword);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(Extraction, TheArchiveNeverOverwritesItself) {
    WriteAll(folder / "in/setup.exe", Pattern(1000, 1));
    WriteAll(folder / "in/readme.txt", {'h', 'i'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc",
                               {Arg(folder / "in/setup.exe"), Arg(folder / "in/readme.txt")}, true, true));
    // The archive itself now lies where its first entry would go.
    fs::create_directories(folder / "dest");
    fs::copy_file(folder / "a.arc", folder / "dest/SETUP.EXE");
    const auto before = ReadAll(folder / "dest/SETUP.EXE");
    ASSERT_EQ(Run(folder / "dest/SETUP.EXE", folder / "dest", kOptionOverwriteAll), 0);
    EXPECT_EQ(ReadAll(folder / "dest/SETUP.EXE"), before);
    EXPECT_EQ(ReadAll(folder / "dest/readme.txt"), (std::vector<std::uint8_t>{'h', 'i'}));
}

// An entry whose name differs from the archive's only in case is the archive itself where the
// file system ignores case, and another file where it does not.
TEST_F(Extraction, TheOwnPathIsComparedAsTheFileSystemComparesNames) {
    WriteAll(folder / "in/A.ARC", {'e', 'n', 't', 'r', 'y'});
    WriteAll(folder / "in/readme.txt", {'h', 'i'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in/A.ARC"), Arg(folder / "in/readme.txt")},
                               true, true));
    fs::create_directories(folder / "dest");
    fs::copy_file(folder / "a.arc", folder / "dest/a.arc");
    const bool namesIgnoreCase = fs::exists(folder / "dest/A.ARC");
    const auto before = ReadAll(folder / "dest/a.arc");
    ASSERT_EQ(Run(folder / "dest/a.arc", folder / "dest", kOptionOverwriteAll), 0);
    EXPECT_EQ(ReadAll(folder / "dest/a.arc"), before);
    if (!namesIgnoreCase) {
        EXPECT_EQ(ReadAll(folder / "dest/A.ARC"), (std::vector<std::uint8_t>{'e', 'n', 't', 'r', 'y'}));
    }
    EXPECT_EQ(ReadAll(folder / "dest/readme.txt"), (std::vector<std::uint8_t>{'h', 'i'}));
}

TEST_F(Extraction, ACrcErrorOffersAbortRetryIgnore) {
    WriteAll(folder / "in/1.txt", {'o', 'n', 'e'});
    WriteAll(folder / "in/2.txt", {'t', 'w', 'o'});
    WriteAll(folder / "in/3.txt", {'t', 'h', 'r', 'e', 'e'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, false, false));
    ASSERT_EQ(vntest::DamageEntry(folder / "a.arc", reinterpret_cast<const WCHAR*>(kPassword), "in\\2.txt"),
              "");

    const struct {
        const char* name;
        std::vector<int> answers;
        int result;
        bool thirdWritten;
        std::size_t questions;
    } cases[] = {
        {"ignore", {AnswerIgnore}, 0, true, 1},
        {"retry, then ignore", {AnswerRetry, AnswerIgnore}, 0, true, 2},
        {"abort", {AnswerAbort}, ResultAborted, false, 1},
        {"closed box", {kBoxClosed}, ErrFailed, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = Prompts{c.answers, {}};
        const fs::path out = folder / (std::string("out ") + c.name);
        EXPECT_EQ(Run(folder / "a.arc", out, kOptionCreateFolders), c.result);
        EXPECT_EQ(ReadAll(out / "in/1.txt"), (std::vector<std::uint8_t>{'o', 'n', 'e'}));
        EXPECT_FALSE(fs::exists(out / "in/2.txt")); // the damaged file is removed
        EXPECT_EQ(fs::exists(out / "in/3.txt"), c.thirdWritten);
        ASSERT_EQ(prompts.asked.size(), c.questions);
        EXPECT_EQ(prompts.asked[0].first, 52); // "Chyba CRC, archív je poškozen."
        EXPECT_NE(prompts.asked[0].second.find("2.txt"), std::string::npos);
    }
}

// A damaged entry stored read-only never stays behind: not after Abort or Ignore, and a retry
// in the skipping mode does not take it for an existing file to keep.
TEST_F(Extraction, AFailedReadOnlyEntryIsRemovedAndRetriedInEveryMode) {
    WriteAll(folder / "in/ro.txt", {'r', 'e', 'a', 'd'});
    fs::permissions(folder / "in/ro.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, false, false));
    ASSERT_EQ(vntest::DamageEntry(folder / "a.arc", reinterpret_cast<const WCHAR*>(kPassword), "in\\ro.txt"),
              "");
    const struct {
        const char* name;
        std::uint64_t mode;
        std::vector<int> answers;
        int result;
        std::size_t questions;
    } cases[] = {
        {"skip, retry then ignore", kOptionSkipExisting, {AnswerRetry, AnswerIgnore}, 0, 2},
        {"skip, abort", kOptionSkipExisting, {AnswerAbort}, ResultAborted, 1},
        {"overwrite, retry then closed box", kOptionOverwriteAll, {AnswerRetry, kBoxClosed}, ErrFailed, 2},
        {"ask, retry then ignore", 0, {AnswerRetry, AnswerIgnore}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = Prompts{c.answers, {}};
        const fs::path out = folder / (std::string("out ") + c.name);
        EXPECT_EQ(Run(folder / "a.arc", out, kOptionCreateFolders | c.mode), c.result);
        EXPECT_FALSE(fs::exists(out / "in/ro.txt"));
        EXPECT_EQ(prompts.asked.size(), c.questions);
        for (const auto& [title, text] : prompts.asked) EXPECT_EQ(title, 52); // only the CRC question
    }
}

TEST_F(Extraction, CancelKeepsEarlierFilesAndRemovesTheCurrentOne) {
    MakeTree();
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "data")}, true, true));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    progress.cancelOnFile = event;
    EXPECT_EQ(Run(folder / "a.arc", folder / "out", kOptionCreateFolders, kPassword, event), ResultAborted);
    CloseHandle(event);
    ASSERT_FALSE(progress.cancelledAt.empty());
    // The first file in catalogue order was being written when the cancel came: it is gone.
    std::size_t present = 0;
    for (const auto& [name, bytes] : files) present += fs::exists(folder / "out" / U8(name)) ? 1 : 0;
    EXPECT_LT(present, files.size());
}

// Renames a stored entry inside an archive without compression or encryption, and drops the
// catalogue CRC so that the changed catalogue is accepted.
void RenameStoredEntry(const fs::path& archive, const std::string& from, const char16_t* to) {
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(archive, reinterpret_cast<const WCHAR*>(kPassword)), "");
    const auto& records = reader.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (vntest::StoredName(records[i]) != from) continue;
        std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
        const auto record = static_cast<std::streamoff>(std::uint64_t{reader.Trailer().catalogueOffset} +
                                                        sizeof(CatalogueRecord) * i);
        std::vector<char> path(sizeof(EntryHeader::relativePath), 0);
        std::memcpy(path.data(), to, std::char_traits<char16_t>::length(to) * sizeof(char16_t));
        file.seekp(record + static_cast<std::streamoff>(offsetof(CatalogueRecord, header) +
                                                        offsetof(EntryHeader, relativePath)));
        file.write(path.data(), static_cast<std::streamsize>(path.size()));
        const std::uint32_t noCrc = 0;
        const auto trailer = static_cast<std::streamoff>(reader.FileSize() - sizeof(PayloadTrailer));
        file.seekp(trailer + static_cast<std::streamoff>(offsetof(PayloadTrailer, catalogueCrc)));
        file.write(reinterpret_cast<const char*>(&noCrc), sizeof noCrc);
        return;
    }
    FAIL() << from << " not found";
}

TEST_F(Extraction, ANameLeadingOutOfTheDestinationIsNeverWritten) {
    WriteAll(folder / "in/a.txt", {'a'});
    WriteAll(folder / "in/b.txt", {'b'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, false, false));
    RenameStoredEntry(folder / "a.arc", "in\\a.txt", u"..\\..\\evil.txt");

    prompts = Prompts{{AnswerIgnore}, {}}; // the entry is skipped, the rest extracted
    EXPECT_EQ(Run(folder / "a.arc", folder / "out1", kOptionCreateFolders), 0);
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "evil.txt"));
    EXPECT_EQ(ReadAll(folder / "out1/in/b.txt"), (std::vector<std::uint8_t>{'b'}));
    ASSERT_EQ(prompts.asked.size(), 1u);

    prompts = Prompts{}; // no answer: the extraction ends
    EXPECT_EQ(Run(folder / "a.arc", folder / "out2", kOptionCreateFolders), ErrFailed);
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "evil.txt"));
}

TEST_F(Extraction, AFolderEntryStoredWithATrailingBackslashIsCreated) {
    WriteAll(folder / "in/sub/a.txt", {'a'});
    fs::create_directories(folder / "in/empty");
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, false, false));
    RenameStoredEntry(folder / "a.arc", "in\\empty", u"in\\empty\\");
    EXPECT_EQ(Run(folder / "a.arc", folder / "out", kOptionCreateFolders), 0);
    EXPECT_TRUE(fs::is_directory(folder / "out/in/empty"));
    EXPECT_EQ(ReadAll(folder / "out/in/sub/a.txt"), (std::vector<std::uint8_t>{'a'}));
    EXPECT_TRUE(prompts.asked.empty());
}

#ifndef _WIN32
// Windows keeps the current directory within the path limit; a POSIX shell does not. Absolute
// paths must work from any current directory.
TEST_F(Extraction, ACurrentDirectoryBeyondThePathLimitDoesNotMatter) {
    MakeTree();
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "data")}, true, true));
    fs::path deep = folder.path();
    while (deep.string().size() <= 300) deep /= std::string(60, 'd');
    fs::create_directories(deep);
    const fs::path before = fs::current_path();
    fs::current_path(deep);
    const int result = Run(folder / "a.arc", folder / "out", kOptionCreateFolders);
    const fs::path after = fs::current_path();
    fs::current_path(before);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, deep);
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadAll(folder / "out" / U8(name)), bytes) << name;
}
#endif

std::map<std::string, std::vector<std::uint8_t>> TreeOf(const fs::path& root);

// Links found below the destination are never followed, neither a file link as the entry itself
// nor a folder link on the way; the destination folder may be a link.
TEST_F(Extraction, LinksBelowTheDestinationAreNeverFollowed) {
    WriteAll(folder / "in/x.txt", {'n', 'e', 'w'});
    WriteAll(folder / "in/d/new.txt", {'n', 'e', 'w'});
    WriteAll(folder / "in/ok.txt", {'o', 'k'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, true, false));
    WriteAll(folder / "outside/target.txt", {'o', 'l', 'd'});
    fs::create_directories(folder / "real/in");
    if (!MakeLink(folder / "outside/target.txt", folder / "real/in/x.txt", false) ||
        !MakeLink(folder / "outside", folder / "real/in/d", true) ||
        !MakeLink(folder / "real", folder / "dest", true))
        GTEST_SKIP() << "no symbolic links here";
    if ((GetFileAttributesA(Arg(folder / "real/in/d").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "links are not reported as reparse points";
    // Wine 8 makes links that the system reports but does not lead through.
    const HANDLE probe = CreateFileA(Arg(folder / "dest/probe").c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    if (!fs::exists(folder / "real/probe")) GTEST_SKIP() << "links do not lead to their targets here";
    fs::remove(folder / "real/probe");

    for (const bool createFirst : {false, true}) {
        SCOPED_TRACE(createFirst);
        createMissingFirst = createFirst;
        fs::remove(folder / "real/in/ok.txt");
        prompts = Prompts{{AnswerIgnore}, {}}; // each refused entry
        EXPECT_EQ(Run(folder / "a.arc", folder / "dest", kOptionCreateFolders | kOptionOverwriteAll), 0);
        EXPECT_EQ(ReadAll(folder / "outside/target.txt"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(folder / "outside/new.txt"));
        EXPECT_TRUE(fs::is_symlink(folder / "real/in/x.txt"));
        EXPECT_EQ(ReadAll(folder / "real/in/ok.txt"), (std::vector<std::uint8_t>{'o', 'k'}));
        // The folder entry in\d, its file in\d\new.txt and the file link in\x.txt.
        EXPECT_EQ(prompts.asked.size(), 3u);
    }
}

// A hard link to the archive is the archive under another name: overwriting it would destroy
// what is being read. It is skipped like the archive's own name, and the rest is extracted.
TEST_F(Extraction, AHardLinkToTheArchiveIsNeverWritten) {
    WriteAll(folder / "src/a.txt", {'a'});
    WriteAll(folder / "src/f2.txt", Pattern(3000, 2));
    WriteAll(folder / "src/z.txt", {'z'});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "src")}, true, true));
    fs::create_directories(folder / "dest/src");
    std::error_code error;
    fs::create_hard_link(folder / "a.arc", folder / "dest/src/f2.txt", error);
    if (error) GTEST_SKIP() << "no hard links here";
    const auto before = ReadAll(folder / "a.arc");
    for (int ahead = 0; ahead < 2; ++ahead) {
        SCOPED_TRACE(ahead);
        StreamPrefetch::SetLeastStreams(ahead != 0 ? 1 : SIZE_MAX);
        EXPECT_EQ(Run(folder / "a.arc", folder / "dest", kOptionCreateFolders | kOptionOverwriteAll), 0);
        EXPECT_EQ(ReadAll(folder / "a.arc"), before);
        EXPECT_EQ(ReadAll(folder / "dest/src/a.txt"), (std::vector<std::uint8_t>{'a'}));
        EXPECT_EQ(ReadAll(folder / "dest/src/z.txt"), (std::vector<std::uint8_t>{'z'}));
        EXPECT_TRUE(prompts.asked.empty());
    }
    StreamPrefetch::SetLeastStreams(0);
}

#ifndef _WIN32
// Another program swaps an entry's folder with a link to a folder outside the destination while
// the files are written: at the moment each entry has been announced (after any look at its
// path, before its file is made) and, from a second thread, at any moment at all. Whatever the
// interleaving, nothing outside is created, changed or removed; every file entry lands inside
// or is refused (Ignore). The later runs take the tool's way to missing files.
TEST_F(Extraction, AFolderSwappedForALinkNeverLeadsOutOfTheDestination) {
    constexpr int kFolders = 3, kFilesPerFolder = 120;
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFilesPerFolder; ++f)
            WriteAll(folder / ("in/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt"),
                     {static_cast<std::uint8_t>('0' + d), static_cast<std::uint8_t>(f)});
    ASSERT_TRUE(WriteArchiveOf(folder / "a.arc", {Arg(folder / "in")}, false, false));
    // Files of the entries' names outside: overwriting or removing one would show.
    for (int f = 0; f < kFilesPerFolder; f += 7)
        WriteAll(folder / ("outside/f" + std::to_string(f) + ".txt"), {'o'});
    const auto outsideBefore = TreeOf(folder / "outside");

    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE(run);
        const fs::path out = folder / ("out" + std::to_string(run));
        for (int d = 0; d < kFolders; ++d) fs::create_directories(out / ("in/d" + std::to_string(d)));
        fs::create_directory_symlink(folder / "outside", out / "in/link");
        const std::string swapped = (out / "in/d1").string(), link = (out / "in/link").string();
        const bool fromThread = run % 2 == 1;
        createMissingFirst = run >= 4;
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (fromThread && !stop.load(std::memory_order_relaxed))
                renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        progress = ProgressLog{};
        if (!fromThread) progress.swap = {swapped, link};
        prompts = Prompts{{AnswerIgnore}, {}}; // every refused entry
        const int result = Run(folder / "a.arc", out, kOptionCreateFolders | kOptionOverwriteAll);
        stop = true;
        swapper.join();
        EXPECT_EQ(TreeOf(folder / "outside"), outsideBefore);
        std::size_t written = 0, refused = 0;
        for (const auto& [name, bytes] : TreeOf(out)) written += bytes.size() == 2 ? 1 : 0;
        for (const auto& [title, text] : prompts.asked) refused += text.ends_with(".txt") ? 1 : 0;
        // An entry's folder that cannot be made (a link stands in its way at that moment) ends
        // the extraction, as any folder that cannot be made does; otherwise every file counts.
        if (result == ErrFailed) {
            EXPECT_LE(written + refused, static_cast<std::size_t>(kFolders * kFilesPerFolder));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(written + refused, static_cast<std::size_t>(kFolders * kFilesPerFolder));
        }
    }
}
#endif

// Everything under a folder, by relative path.
std::map<std::string, std::vector<std::uint8_t>> TreeOf(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root))
        tree[fs::relative(item.path(), root).generic_string()] =
            item.is_regular_file() ? ReadAll(item.path()) : std::vector<std::uint8_t>{'/'};
    return tree;
}

// The small files' streams are decoded ahead on a second core. What the job writes, asks and
// returns must be what it does when each stream is decoded where it is written, for damaged
// streams, sizes that do not match, skipped files and a cancel as much as for a clean archive.
TEST_F(Extraction, DecodingAheadChangesNothingTheJobDoes) {
    for (int i = 0; i < 40; ++i)
        WriteAll(folder / ("in/d" + std::to_string(i / 10) + "/f" + std::to_string(i) + ".txt"),
                 Pattern(static_cast<std::size_t>(97 * i), static_cast<std::uint32_t>(i)));
    // Medium files, together more than the bytes held ahead: the thread waits for room.
    for (int i = 0; i < 8; ++i)
        WriteAll(folder / ("in/d" + std::to_string(i % 4) + "/m" + std::to_string(i) + ".bin"),
                 Pattern(200 * 1024 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(50 + i)));
    WriteAll(folder / "in/d2/big.bin", Pattern(MiB + 3, 5));
    ASSERT_TRUE(WriteArchiveOf(folder / "clean.arc", {Arg(folder / "in")}, true, true));
    fs::copy_file(folder / "clean.arc", folder / "damaged.arc");
    const auto* password = reinterpret_cast<const WCHAR*>(kPassword);
    ASSERT_EQ(vntest::DamageEntry(folder / "damaged.arc", password, "in\\d1\\f12.txt"), "");
    ASSERT_EQ(vntest::DamageEntry(folder / "damaged.arc", password, "in\\d2\\f25.txt"), "");
    ASSERT_EQ(vntest::DamageEntry(folder / "damaged.arc", password, "in\\d1\\m5.bin"), "");
    // The last byte of the block before the last: the padding count it chains into is wrong.
    ASSERT_EQ(vntest::FlipEntryByte(folder / "damaged.arc", password, "in\\d3\\f35.txt", -9, 0x10), "");
    // Declared sizes one byte short of and one byte beyond what the streams decode to.
    ASSERT_TRUE(WriteArchiveOf(folder / "sizes.arc", {Arg(folder / "in")}, true, false));
    ASSERT_EQ(vntest::EditCatalogue(folder / "sizes.arc", password,
                                    [](std::vector<CatalogueRecord>& records) {
                                        for (auto& record : records) {
                                            const std::string name = vntest::StoredName(record);
                                            if (name == "in\\d0\\f7.txt") record.header.fileSize -= 1;
                                            if (name == "in\\d3\\f33.txt") record.header.fileSize += 1;
                                        }
                                    }),
              "");

    const struct {
        const char* name;
        const char* archive;
        std::uint64_t mode;
        std::vector<int> answers;
        bool present; // two of the files are there before the extraction
        bool cancel;
    } cases[] = {
        {"clean", "clean.arc", kOptionOverwriteAll, {}, false, false},
        {"damaged, ignore", "damaged.arc", 0, {AnswerIgnore}, false, false},
        {"damaged, retry then ignore", "damaged.arc", 0, {AnswerRetry, AnswerIgnore}, false, false},
        {"damaged, abort", "damaged.arc", 0, {AnswerAbort}, false, false},
        {"sizes, ignore", "sizes.arc", 0, {AnswerIgnore}, false, false},
        {"skip existing", "clean.arc", kOptionSkipExisting, {}, true, false},
        {"ask, no then yes to all", "clean.arc", 0, {AnswerNo, AnswerYes}, true, false},
        {"cancel", "clean.arc", kOptionOverwriteAll, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Outcome {
            int result = 0;
            std::vector<std::pair<int, std::string>> asked; // titles and file names
            std::map<std::string, std::vector<std::uint8_t>> tree;
            std::size_t handedOver = 0;
        } outcomes[3];
        // In place, then ahead one stream at a time, then ahead in batches.
        for (int way = 0; way < 3; ++way) {
            const bool ahead = way != 0;
            StreamPrefetch::SetLeastStreams(ahead ? 1 : SIZE_MAX);
            StreamPrefetch::SetWriterWaits(ahead);
            batchedAhead = way == 2;
            const fs::path out = folder / (std::string(c.name) + " " + std::to_string(way));
            if (c.present) {
                WriteAll(out / "in/d0/f3.txt", {'o', 'l', 'd'});
                WriteAll(out / "in/d3/f31.txt", {'o', 'l', 'd'});
            }
            prompts = Prompts{c.answers, {}};
            progress = ProgressLog{};
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            if (c.cancel) progress.cancelOnFile = event;
            const std::size_t handedBefore = StreamPrefetch::HandedOver();
            outcomes[way].result =
                Run(folder / c.archive, out, kOptionCreateFolders | c.mode, kPassword, event);
            CloseHandle(event);
            // The name of the file asked about; the overwrite question's details carry a time.
            for (const auto& [title, text] : prompts.asked) {
                const std::string name = text.substr(0, text.find('\n'));
                outcomes[way].asked.emplace_back(title, name.substr(name.find_last_of("\\/") + 1));
            }
            outcomes[way].tree = TreeOf(out);
            outcomes[way].handedOver = StreamPrefetch::HandedOver() - handedBefore;
        }
        batchedAhead = false;
        StreamPrefetch::SetLeastStreams(0);
        StreamPrefetch::SetWriterWaits(false);
        for (int way = 1; way < 3; ++way) {
            SCOPED_TRACE(way);
            EXPECT_EQ(outcomes[way].result, outcomes[0].result);
            EXPECT_EQ(outcomes[way].asked, outcomes[0].asked);
            EXPECT_EQ(outcomes[way].tree, outcomes[0].tree);
        }
        if (std::string(c.name) == "clean") {
            EXPECT_EQ(outcomes[1].tree.size(), 54u); // 49 files in 5 folders
            SYSTEM_INFO system{};
            GetSystemInfo(&system);
            // Every file but the one too large to be held ahead, medium ones included.
            if (system.dwNumberOfProcessors > 1) {
                EXPECT_EQ(outcomes[1].handedOver, 48u);
                EXPECT_EQ(outcomes[2].handedOver, 48u);
            }
        }
        if (std::string(c.name) == "damaged, ignore") {
            EXPECT_EQ(outcomes[1].asked.size(), 4u);
        }
    }
}

TEST_F(Extraction, TheBundledSampleExtractsToItsSource) {
    // An archive kept in the repository: later changes must keep reading what was written before.
    const fs::path samples = fs::path(VN_SOURCE_DIR) / "samples";
    const std::u16string password = u"vzorek";
    ASSERT_EQ(Run(samples / "sample.vna", folder / "out", kOptionCreateFolders, password.c_str()), 0);
    std::size_t compared = 0;
    for (const auto& item : fs::recursive_directory_iterator(samples / "source")) {
        const fs::path relative = fs::relative(item.path(), samples / "source");
        ASSERT_TRUE(fs::exists(folder / "out" / relative)) << relative;
        if (item.is_regular_file()) {
            EXPECT_EQ(ReadAll(folder / "out" / relative), ReadAll(item.path())) << relative;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4u);
}

} // namespace
