// What the writer refuses, skips or stops on, and that it leaves nothing behind then: no
// archive, no temporary file, an existing archive untouched.
#include "support/archiver_test_util.h"

#include "support/archive_reader.h"
#include "archiver/archive_writer.h"
#include "pipeline/cancel_signal.h"

#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace archivertest {
namespace {

class CollectingObserver : public ArchiveObserver {
public:
    void Warning(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
};

// Raises the cancel flag at its n-th poll.
class CancelAfter : public CancelSignal {
public:
    explicit CancelAfter(int polls) : CancelSignal(nullptr), left(polls) {}
    ResultCode CheckCancel() override { return --left <= 0 ? ResultAborted : 0; }

private:
    int left;
};

class Refusals : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "in");
        WriteBytes(folder / "in" / "a.bin", Pattern(3 * MiB, 1));
        // An archive from an earlier run: a refused or failed run must leave it as it was.
        WriteBytes(folder / "out.vna", Pattern(500, 2));
        request.archivePath = Arg(folder / "out.vna");
        request.inputs = {Arg(folder / "in")};
        request.password = Wide(u"pw");
    }

    // Runs the writer expecting a refusal mentioning `reason`, and checks nothing changed.
    void ExpectRefused(const std::string& reason, CancelSignal* cancel = nullptr) {
        const auto before = Snapshot(folder.path());
        CancelSignal noCancel(nullptr);
        const Status status = WriteArchive(request, cancel != nullptr ? *cancel : noCancel, nullptr, nullptr);
        EXPECT_FALSE(status.ok());
        const std::string& error = status.message();
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_EQ(Snapshot(folder.path()), before);
        EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(500, 2));
    }

    TestFolder folder;
    ArchiveRequest request;
};

// A named input that is not there is left out with a warning (as tar and zip do): alone it
// leaves nothing to archive; beside others, --strict refuses the whole run.
TEST_F(Refusals, MissingInput) {
    const std::vector<std::string> present = request.inputs;
    request.inputs = {Arg(folder / "no such thing")};
    ExpectRefused("nothing to archive");
    request.inputs = present;
    request.inputs.push_back(Arg(folder / "no such thing"));
    request.strict = true;
    ExpectRefused("1 input could not be read; nothing written");
}

TEST_F(Refusals, StoredNamesUpTo259UnitsOnly) {
    // "in\<200 units>\<n units>": 259 units is the longest name a record holds.
    const std::string middle(200, 'm');
    fs::create_directories(folder / "in" / middle);
    WriteBytes(folder / "in" / middle / std::string(259 - 3 - 200 - 1, 'f'), Pattern(10, 3));
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
    WriteBytes(folder / "out.vna", Pattern(500, 2));

    WriteBytes(folder / "in" / middle / std::string(260 - 3 - 200 - 1, 'g'), Pattern(10, 4));
    ExpectRefused("longer than 259 characters (260)");
}

TEST_F(Refusals, PasswordOfMoreThan256Units) {
    request.password = WideString(257, static_cast<WCHAR>('x'));
    ExpectRefused("longer than 256 characters");
    request.password = WideString(256, static_cast<WCHAR>('x'));
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, nullptr, nullptr)));
    vntest::ArchiveReader reader;
    EXPECT_EQ(reader.Open(folder / "out.vna", request.password.c_str()), "");
}

TEST_F(Refusals, MissingStub) {
    request.stubPath = Arg(folder / "no stub.exe");
    ExpectRefused("cannot open the extractor stub");
}

TEST_F(Refusals, OutputFolderThatDoesNotExist) {
    request.archivePath = Arg(folder / "missing" / "out.vna");
    ExpectRefused("cannot create a file in the archive's folder");
}

TEST_F(Refusals, CancelAtAnyPointLeavesNothing) {
    // Poll 1 is in the scan, 2-6 around the blocks of the 3 MiB file, 7-9 around the catalogue,
    // 10 just before the rename.
    for (int polls : {1, 2, 5, 6, 8, 10}) {
        SCOPED_TRACE(polls);
        CancelAfter cancel(polls);
        ExpectRefused("cancelled", &cancel);
    }
}

TEST_F(Refusals, ArchiveNamedAsAnInput) {
    request.inputs.push_back(request.archivePath);
    ExpectRefused("it cannot be an input too");
}

TEST_F(Refusals, ArchiveInsideItsOwnInputIsNeverAddedToItself) {
    request.archivePath = Arg(folder / "in" / "self.vna");
    CancelSignal noCancel(nullptr);
    for (int run = 0; run < 2; ++run) { // the second run finds the first archive in its input
        CollectingObserver observer;
        ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &observer, nullptr)));
        EXPECT_EQ(observer.warnings.size(), run == 0 ? 0u : 1u);
        vntest::ArchiveReader reader;
        ASSERT_EQ(reader.Open(request.archivePath, Wide(u"pw").c_str()), "");
        ASSERT_EQ(reader.Records().size(), 2u);
        EXPECT_EQ(vntest::StoredName(reader.Records()[1]), "in\\a.bin");
    }
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
}

// The names of an archive's entries and the contents of its files ("" for folders).
std::map<std::string, std::vector<std::uint8_t>> Entries(const fs::path& archive) {
    std::map<std::string, std::vector<std::uint8_t>> entries;
    vntest::ArchiveReader reader;
    EXPECT_EQ(reader.Open(archive, Wide(u"pw").c_str()), "");
    for (const auto& record : reader.Records()) {
        auto& content = entries[vntest::StoredName(record)];
        if ((record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            EXPECT_EQ(reader.ReadEntry(record, content), "");
        }
    }
    return entries;
}

TEST_F(Refusals, LinksNamedAsInputsAreFollowedLinksInsideAreSkipped) {
    if (!MakeLink(folder / "in", folder / "folder link", true) ||
        !MakeLink(folder / "in" / "a.bin", folder / "file link", false) ||
        !MakeLink(folder.path(), folder / "in" / "inner link", true))
        GTEST_SKIP() << "no symbolic links here";
#ifdef _WIN32
    // Wine 8 makes links that it reports but does not lead through.
    if ((GetFileAttributesW((folder / "folder link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        !fs::exists(folder / "folder link" / "a.bin"))
        GTEST_SKIP() << "links are not reported, or do not lead to their targets, here";
#endif
    request.inputs = {Arg(folder / "folder link"), Arg(folder / "file link")};
    CollectingObserver observer;
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &observer, nullptr)));
    ASSERT_EQ(observer.warnings.size(), 1u);
    EXPECT_NE(observer.warnings[0].find("inner link"), std::string::npos) << observer.warnings[0];
    const auto entries = Entries(folder / "out.vna");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries.at("folder link").empty());
    EXPECT_TRUE(entries.at("folder link\\a.bin") == Pattern(3 * MiB, 1));
    EXPECT_TRUE(entries.at("file link") == Pattern(3 * MiB, 1));

    // A link to nothing is left out like a missing input.
    ASSERT_TRUE(MakeLink(folder / "gone", folder / "dangling", false));
    WriteBytes(folder / "out.vna", Pattern(500, 2));
    request.inputs = {Arg(folder / "dangling")};
    ExpectRefused("nothing to archive");
}

#ifndef _WIN32
// Linux names are bytes and may hold anything but '/' and NUL; Windows names cannot.

TEST_F(Refusals, NameThatIsNotValidText) {
    WriteBytes(folder / "in" / "bad\xFF.txt", Pattern(4, 5));
    ExpectRefused("is not valid text");
}

TEST_F(Refusals, NameWithACharacterWindowsRejects) {
    // A backslash would turn into a folder boundary on extraction.
    WriteBytes(folder / "in" / "..\\..\\escape.txt", Pattern(4, 6));
    ExpectRefused("does not allow");
}

TEST_F(Refusals, NamesWindowsCannotUse) {
    // Each would be refused by the extractor, so it is refused before anything is written.
    for (const char* name : {"CON", "nul.txt", "Com1.log", "dot.", "space "}) {
        SCOPED_TRACE(name);
        WriteBytes(folder / "in" / name, Pattern(4, 7));
        ExpectRefused("Windows cannot use this name");
        fs::remove(folder / "in" / name);
    }
}

TEST_F(Refusals, SymbolicLinksAreSkippedWithAWarning) {
    fs::create_symlink(folder / "in" / "a.bin", folder / "in" / "link to file");
    fs::create_directory_symlink(folder.path(), folder / "in" / "link to folder");
    CollectingObserver observer;
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &observer, nullptr)));
    ASSERT_EQ(observer.warnings.size(), 2u);
    for (const auto& warning : observer.warnings) EXPECT_NE(warning.find("symbolic link"), std::string::npos);
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    EXPECT_EQ(reader.Records().size(), 2u);
}

// A pipe, a socket or a device is skipped unopened, wherever it is; when nothing else is left,
// nothing is written.
TEST_F(Refusals, PipesSocketsAndDevicesAreSkippedAndAloneWriteNothing) {
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(MakeLink(folder / "pipe", folder / "link to pipe", false));

    for (const fs::path& special :
         {folder / "pipe", folder / "socket", fs::path("/dev/null"), folder / "link to pipe"}) {
        SCOPED_TRACE(special);
        request.inputs = {Arg(special)};
        CollectingObserver observer;
        CancelSignal noCancel(nullptr);
        const auto before = Snapshot(folder.path());
        EXPECT_EQ(WriteArchive(request, noCancel, &observer, nullptr).message(), "nothing to archive");
        ASSERT_EQ(observer.warnings.size(), 1u);
        EXPECT_NE(observer.warnings[0].find("not a regular file or folder, skipped"), std::string::npos)
            << observer.warnings[0];
        EXPECT_EQ(Snapshot(folder.path()), before);
        EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(500, 2));
    }

    // Beside a file, each is skipped with a warning and the file is archived.
    fs::rename(folder / "pipe", folder / "in" / "pipe");
    fs::rename(folder / "socket", folder / "in" / "socket");
    request.inputs = {Arg(folder / "in"), "/dev/null"};
    CollectingObserver observer;
    CancelSignal noCancel(nullptr);
    ASSERT_TRUE(Succeeded(WriteArchive(request, noCancel, &observer, nullptr)));
    EXPECT_EQ(observer.warnings.size(), 3u);
    const auto entries = Entries(folder / "out.vna");
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.at("in\\a.bin") == Pattern(3 * MiB, 1));
    close(listening);
}
#endif

} // namespace
} // namespace archivertest
