// What the writer refuses, skips or stops on, and that it leaves nothing behind then: no
// archive, no temporary file, an existing archive untouched.
#include "archiver_test_util.h"

#include "support/archive_reader.h"
#include "archiver/archive_writer.h"
#include "pipeline/cancel_signal.h"

#include <gtest/gtest.h>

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
        const std::string error =
            WriteArchive(request, cancel != nullptr ? *cancel : noCancel, nullptr, nullptr);
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_EQ(Snapshot(folder.path()), before);
        EXPECT_EQ(ReadBytes(folder / "out.vna"), Pattern(500, 2));
    }

    TestFolder folder;
    ArchiveRequest request;
};

TEST_F(Refusals, MissingInput) {
    request.inputs.push_back(Arg(folder / "no such thing"));
    ExpectRefused("no such file or folder");
}

TEST_F(Refusals, StoredNamesUpTo259UnitsOnly) {
    // "in\<200 units>\<n units>": 259 units is the longest name a record holds.
    const std::string middle(200, 'm');
    fs::create_directories(folder / "in" / middle);
    WriteBytes(folder / "in" / middle / std::string(259 - 3 - 200 - 1, 'f'), Pattern(10, 3));
    CancelSignal noCancel(nullptr);
    ASSERT_EQ(WriteArchive(request, noCancel, nullptr, nullptr), "");
    WriteBytes(folder / "out.vna", Pattern(500, 2));

    WriteBytes(folder / "in" / middle / std::string(260 - 3 - 200 - 1, 'g'), Pattern(10, 4));
    ExpectRefused("longer than 259 characters (260)");
}

TEST_F(Refusals, PasswordOfMoreThan256Units) {
    request.password = WideString(257, static_cast<WCHAR>('x'));
    ExpectRefused("longer than 256 characters");
    request.password = WideString(256, static_cast<WCHAR>('x'));
    CancelSignal noCancel(nullptr);
    ASSERT_EQ(WriteArchive(request, noCancel, nullptr, nullptr), "");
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
        ASSERT_EQ(WriteArchive(request, noCancel, &observer, nullptr), "");
        EXPECT_EQ(observer.warnings.size(), run == 0 ? 0u : 1u);
        vntest::ArchiveReader reader;
        ASSERT_EQ(reader.Open(request.archivePath, Wide(u"pw").c_str()), "");
        ASSERT_EQ(reader.Records().size(), 2u);
        EXPECT_EQ(vntest::StoredName(reader.Records()[1]), "in\\a.bin");
    }
    EXPECT_FALSE(HasTemporaryFile(folder.path()));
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
    ASSERT_EQ(WriteArchive(request, noCancel, &observer, nullptr), "");
    ASSERT_EQ(observer.warnings.size(), 2u);
    for (const auto& warning : observer.warnings) EXPECT_NE(warning.find("symbolic link"), std::string::npos);
    vntest::ArchiveReader reader;
    ASSERT_EQ(reader.Open(folder / "out.vna", Wide(u"pw").c_str()), "");
    EXPECT_EQ(reader.Records().size(), 2u);
}
#endif

} // namespace
} // namespace archivertest
