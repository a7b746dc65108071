// No buffer that held the contents of an input file goes back to the heap unwiped, on any way a
// creation ends: a cancel, a failed read, a failed write. Every block the heap gets back is
// searched for the files' bytes: those given back through operator delete (replaced below for
// this test binary) and those given back through WipeAndFree (its release observer).
#include "support/archiver_test_util.h"

#include "archiver/archive_output.h"
#include "archiver/archive_writer.h"
#include "archiver/source_file.h"
#include "common/secure_memory.h"
#include "pipeline/cancel_signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace archivertest {
namespace {

// The 8-byte words of the input files at every eighth offset: a run of 15 or more of their
// bytes anywhere in a block holds one of them.
class PlaintextWords {
public:
    // Once, with all the files: a list that grew would leave copies of words in the heap.
    void Add(const std::vector<std::vector<std::uint8_t>>& files) {
        std::size_t count = 0;
        for (const auto& data : files) count += data.size() / 8;
        words.reserve(count);
        for (const auto& data : files) AddWords(data);
        std::sort(words.begin(), words.end());
    }

    // Whether the block holds a word of the files anywhere.
    bool Holds(const void* block, std::size_t size) const {
        const auto* bytes = static_cast<const std::uint8_t*>(block);
        for (std::size_t i = 0; i + 8 <= size; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            if (word != 0 && filter[Slot(word)] && std::binary_search(words.begin(), words.end(), word))
                return true;
        }
        return false;
    }

private:
    void AddWords(const std::vector<std::uint8_t>& data) {
        for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data.data() + i, 8);
            if (word == 0) continue;
            words.push_back(word);
            filter[Slot(word)] = true;
        }
    }

    static std::size_t Slot(std::uint64_t word) { return (word * 0x9E3779B97F4A7C15ull) >> 40; }

    std::vector<std::uint64_t> words;
    std::vector<bool> filter = std::vector<bool>(std::size_t{1} << 24);
};

const PlaintextWords* g_searched = nullptr; // set only while a creation runs
std::atomic<std::size_t> g_unwiped{0};
std::atomic<std::size_t> g_largestUnwiped{0};

void Inspect(const void* block, std::size_t size) {
    const PlaintextWords* searched = g_searched;
    if (block == nullptr || searched == nullptr || !searched->Holds(block, size)) return;
    ++g_unwiped;
    std::size_t largest = g_largestUnwiped;
    while (size > largest && !g_largestUnwiped.compare_exchange_weak(largest, size)) {
    }
}

std::size_t UsableSize(void* block) {
#ifdef _WIN32
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

} // namespace
} // namespace archivertest

// The heap's side of operator new and delete, so that every block given back is seen.
namespace {
void* Take(std::size_t size) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void Give(void* block) noexcept {
    if (block != nullptr) archivertest::Inspect(block, archivertest::UsableSize(block));
    std::free(block);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* block = Take(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* block = Take(size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Take(size);
}
void operator delete(void* block) noexcept {
    Give(block);
}
void operator delete[](void* block) noexcept {
    Give(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Give(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Give(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Give(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Give(block);
}

namespace archivertest {
namespace {

// Raises the cancel flag at its n-th poll.
class CancelAfter : public CancelSignal {
public:
    explicit CancelAfter(int polls) : CancelSignal(nullptr), left(polls) {}
    ResultCode CheckCancel() override { return --left <= 0 ? ResultAborted : 0; }

private:
    int left;
};

std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// Without a stream's buffer, which would go back to the heap holding the bytes.
void WriteUnbuffered(const fs::path& path, const std::vector<std::uint8_t>& data) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
    std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
    ASSERT_NE(file, nullptr) << path;
    std::setvbuf(file, nullptr, _IONBF, 0);
    EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    EXPECT_EQ(std::fclose(file), 0);
}

class PlaintextRelease : public ::testing::Test {
protected:
    void SetUp() override {
        // Random bytes: deflate stores them, so the compressed output holds them too. A large file
        // goes in segments (the end of each the next one's dictionary), more of them than two
        // threads keep in flight, so that the writer writes while it still reads the file; small
        // files go in batches.
        fs::create_directories(folder / "in");
        files.reserve(4);
        files.push_back(RandomBytes(11 * MiB + 1000, 1));
        WriteUnbuffered(folder / "in" / "large.bin", files.back());
        for (int i = 0; i < 3; ++i) {
            files.push_back(RandomBytes(5000 + 1000 * i, 10 + i));
            WriteUnbuffered(folder / "in" / ("small" + std::to_string(i)), files.back());
        }
        searched.Add(files);
    }
    void TearDown() override {
        SourceFile::FailReadsBeyond(0);
        ArchiveOutput::FailWritesBeyond(0);
    }

    // Runs a creation with the search on; how it ended.
    Status Create(bool compress, bool encrypt, CancelSignal& cancel) {
        ArchiveRequest request;
        request.archivePath = Arg(folder / "out.vna");
        request.inputs = {Arg(folder / "in" / "small0"), Arg(folder / "in" / "large.bin"),
                          Arg(folder / "in" / "small1"), Arg(folder / "in" / "small2")};
        request.password = Wide(u"pw");
        request.compress = compress;
        request.encrypt = encrypt;
        request.threads = 2;
        g_unwiped = 0;
        g_largestUnwiped = 0;
        g_searched = &searched;
        SetReleaseObserver(&Inspect);
        const Status status = WriteArchive(request, cancel, nullptr, nullptr);
        SetReleaseObserver(nullptr);
        g_searched = nullptr;
        return status;
    }

    TestFolder folder;
    std::vector<std::vector<std::uint8_t>> files;
    PlaintextWords searched;
};

TEST_F(PlaintextRelease, NoBlockWithFileContentsIsReleasedUnwipedHoweverCreationEnds) {
    const struct {
        const char* name;
        bool compress;
        bool encrypt;
    } modes[] = {
        {"compressed and encrypted", true, true}, {"compressed", true, false}, {"stored", false, false}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        CancelSignal noCancel(nullptr);
        // The search finds what a block holds: a run that is not stopped releases the files'
        // bytes only wiped, and a block of them released as it is is found.
        EXPECT_TRUE(Succeeded(Create(mode.compress, mode.encrypt, noCancel)));
        EXPECT_EQ(g_unwiped, 0u) << "largest unwiped block: " << g_largestUnwiped;
        const auto& large = files[0];
        ASSERT_TRUE(searched.Holds(large.data() + 12345, 15));
        ASSERT_FALSE(searched.Holds(large.data() + 12345, 14));

        for (const int polls : {3, 5, 8}) {
            SCOPED_TRACE("cancelled at poll " + std::to_string(polls));
            CancelAfter cancel(polls);
            const Status cancelled = Create(mode.compress, mode.encrypt, cancel);
            EXPECT_EQ(cancelled.code(), ResultAborted);
            EXPECT_EQ(cancelled.message(), "cancelled");
            EXPECT_EQ(g_unwiped, 0u) << "largest unwiped block: " << g_largestUnwiped;
        }
        for (const std::uint64_t readable : {MiB / 2, 5 * MiB + 70000}) {
            SCOPED_TRACE("read failing after " + std::to_string(readable) + " bytes");
            SourceFile::FailReadsBeyond(readable);
            const Status failed = Create(mode.compress, mode.encrypt, noCancel);
            EXPECT_EQ(failed.code(), ErrRead);
            EXPECT_EQ(failed.message().rfind("cannot read", 0), 0u) << failed.message();
            SourceFile::FailReadsBeyond(0);
            EXPECT_EQ(g_unwiped, 0u) << "largest unwiped block: " << g_largestUnwiped;
        }
        for (const std::uint64_t writable : {100000u, 1500000u}) {
            SCOPED_TRACE("write failing after " + std::to_string(writable) + " bytes");
            ArchiveOutput::FailWritesBeyond(writable);
            const Status failed = Create(mode.compress, mode.encrypt, noCancel);
            EXPECT_EQ(failed.code(), ErrWrite);
            EXPECT_EQ(failed.message().rfind("cannot write", 0), 0u) << failed.message();
            ArchiveOutput::FailWritesBeyond(0);
            EXPECT_EQ(g_unwiped, 0u) << "largest unwiped block: " << g_largestUnwiped;
        }
        EXPECT_FALSE(HasTemporaryFile(folder.path()));
    }
}

} // namespace
} // namespace archivertest
