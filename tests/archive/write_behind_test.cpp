// Files written behind on a second thread: the same bytes, CRC-32 and errors as the sink that
// writes in place, whatever the sizes of the blocks it is given.
#include "writer_test_util.h"

#include "archive/write_behind.h"
#include "common/second_core.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

namespace writertest {
namespace {

std::uint32_t ZlibCrc(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

class WriteBehindTest : public testing::Test {
protected:
    void SetUp() override {
        if (!HasSecondCore()) GTEST_SKIP() << "one core: files are written in place";
        WriteBehind::SetLeastFileSize(1);
    }
    void TearDown() override { WriteBehind::SetLeastFileSize(0); }

    HANDLE Create(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE) {
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr,
                           access == GENERIC_READ ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    vntest::TempDir dir;
    WriteBehind behind;
};

// Blocks from 1 byte to more than the ring, several files one after the other: each file holds
// its bytes and the sink their CRC-32; files below the least size are left to the caller.
TEST_F(WriteBehindTest, WritesEveryFileWholeWithItsCrc) {
    const std::uint32_t blockSizes[] = {1, 7, 4096, 300000, WriteBehind::kRingSize + 1, 65536};
    for (int round = 0; round < 3; ++round) {
        const Bytes data = Pattern(3 * MiB + static_cast<std::size_t>(round) * 12345, round + 1);
        const std::string path = dir.file("file" + std::to_string(round));
        HANDLE file = Create(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        {
            std::unique_ptr<CrcFileSink> sink = behind.SinkFor(file, data.size());
            ASSERT_NE(sink, nullptr);
            ASSERT_EQ(sink->Open(), 0);
            std::size_t at = 0;
            for (std::size_t i = static_cast<std::size_t>(round); at < data.size(); ++i) {
                const auto size = static_cast<std::uint32_t>(
                    std::min<std::size_t>(blockSizes[i % std::size(blockSizes)], data.size() - at));
                ASSERT_EQ(sink->Write(data.data() + at, size), 0);
                at += size;
            }
            EXPECT_EQ(sink->Flush(), 0);
            EXPECT_EQ(sink->crc, ZlibCrc(data.data(), data.size()));
            EXPECT_EQ(sink->decoded, data.size());
            EXPECT_EQ(sink->GetTotalCount(), data.size());
        }
        CloseHandle(file);
        EXPECT_TRUE(ReadWholeFile(path) == data) << round;
    }
    WriteBehind::SetLeastFileSize(0);
    EXPECT_EQ(behind.SinkFor(INVALID_HANDLE_VALUE, WriteBehind::kLeastFileSize - 1), nullptr);
}

// More bytes than declared: what fits is written, the rest refused as data, and the CRC-32
// covers every byte offered, as in place.
TEST_F(WriteBehindTest, StopsAtTheDeclaredSize) {
    const Bytes data = Pattern(150000, 9);
    const std::string path = dir.file("over.bin");
    HANDLE file = Create(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        std::unique_ptr<CrcFileSink> sink = behind.SinkFor(file, 100000);
        ASSERT_NE(sink, nullptr);
        sink->Open();
        EXPECT_EQ(sink->Write(data.data(), 60000), 0);
        EXPECT_EQ(sink->Write(data.data() + 60000, 90000), ErrData);
        EXPECT_EQ(sink->Flush(), 0);
        EXPECT_EQ(sink->crc, ZlibCrc(data.data(), data.size()));
        EXPECT_EQ(sink->GetTotalCount(), 100000u);
    }
    CloseHandle(file);
    EXPECT_TRUE(ReadWholeFile(path) == Bytes(data.begin(), data.begin() + 100000));
}

// A file that cannot be written: the failure comes at the latest from Flush, and every block
// offered after it is refused at once, as in place.
TEST_F(WriteBehindTest, AWriteFailureComesBackToTheCaller) {
    const std::string path = dir.file("read-only-handle.bin");
    CloseHandle(Create(path));
    HANDLE file = Create(path, GENERIC_READ);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const Bytes data = Pattern(2 * MiB, 4);
    {
        std::unique_ptr<CrcFileSink> sink = behind.SinkFor(file, data.size());
        ASSERT_NE(sink, nullptr);
        sink->Open();
        ResultCode first = 0;
        for (std::size_t at = 0; at < data.size() && first == 0; at += 65536)
            first = sink->Write(data.data() + at, 65536);
        EXPECT_TRUE(first == 0 || first == ErrWrite) << first;
        EXPECT_EQ(sink->Flush(), ErrWrite);
        EXPECT_EQ(sink->Write(data.data(), 10), ErrWrite);
    }
    CloseHandle(file);

    // The next file starts clean.
    const std::string next = dir.file("next.bin");
    file = Create(next);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        std::unique_ptr<CrcFileSink> sink = behind.SinkFor(file, 5);
        ASSERT_NE(sink, nullptr);
        sink->Open();
        EXPECT_EQ(sink->Write(data.data(), 5), 0);
        EXPECT_EQ(sink->Flush(), 0);
    }
    CloseHandle(file);
    EXPECT_TRUE(ReadWholeFile(next) == Bytes(data.begin(), data.begin() + 5));
}

} // namespace
} // namespace writertest
