// Raw deflate streams that end turned into segments that leave the stream open: wherever the
// last block's end falls in its byte, the next segment joins on and zlib inflates the whole.
#include "support/archiver_test_util.h"

#include "archiver/open_segment_end.h"
#include "archiver/segment_deflate.h"
#include "support/stage_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace archivertest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Raw deflate data that ends its stream: a zlib stream without its header and trailer.
Bytes RawDeflate(const Bytes& data, int level) {
    const Bytes stream = stagetest::ZlibCompress(data, level);
    return Bytes(stream.begin() + 2, stream.end() - 4);
}

// Whether raw deflate data inflates with zlib to expected, framed as one zlib stream.
bool InflatesTo(const Bytes& raw, const Bytes& expected) {
    Bytes stream(2);
    ZlibHeader(6, stream.data());
    stream.insert(stream.end(), raw.begin(), raw.end());
    std::uint8_t trailer[4];
    ZlibTrailer(static_cast<std::uint32_t>(adler32(1, expected.data(), static_cast<uInt>(expected.size()))),
                trailer);
    stream.insert(stream.end(), trailer, trailer + 4);
    Bytes back(expected.size() + 1);
    uLongf backSize = static_cast<uLongf>(back.size());
    if (uncompress(back.data(), &backSize, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
        return false;
    back.resize(backSize);
    return back == expected;
}

SecureBytes Held(const Bytes& prefix, const Bytes& segment) {
    SecureBytes held;
    EXPECT_TRUE(held.Append(prefix.data(), prefix.size()));
    EXPECT_TRUE(held.Append(segment.data(), segment.size()));
    return held;
}

// Streams of fixed and dynamic blocks, of one block and of several, ending at every bit of their
// last byte: opened, followed by another segment, they inflate to both contents.
TEST(OpenSegmentEnd, TheNextSegmentJoinsWhereverTheLastBlockEnds) {
    const Bytes tail = Pattern(5000, 99);
    const Bytes tailStream = RawDeflate(tail, 6);
    std::size_t withExtraByte = 0, withoutExtraByte = 0;
    for (std::size_t size = 0; size < 120; ++size) {
        for (const int level : {1, 9}) {
            const Bytes data = size < 100 ? Pattern(size, static_cast<std::uint32_t>(size))
                                          : Pattern(size * 1500, static_cast<std::uint32_t>(size));
            const Bytes prefix = {1, 2, 3}; // the segment need not start the buffer
            const Bytes segment = RawDeflate(data, level);
            SecureBytes held = Held(prefix, segment);
            ASSERT_TRUE(LeaveStreamOpen(held, prefix.size())) << size;
            const std::size_t added = held.Size() - prefix.size() - segment.size();
            ASSERT_TRUE(added == 4 || added == 5) << size;
            (added == 5 ? withExtraByte : withoutExtraByte)++;
            EXPECT_TRUE(Bytes(held.Data(), held.Data() + prefix.size()) == prefix);

            Bytes joined(held.Data() + prefix.size(), held.Data() + held.Size());
            joined.insert(joined.end(), tailStream.begin(), tailStream.end());
            Bytes expected = data;
            expected.insert(expected.end(), tail.begin(), tail.end());
            EXPECT_TRUE(InflatesTo(joined, expected)) << size << " at level " << level;
        }
    }
    EXPECT_GT(withExtraByte, 0u);
    EXPECT_GT(withoutExtraByte, 0u);
}

// What is not one whole stream is refused and left as it was.
TEST(OpenSegmentEnd, RefusesWhatIsNotOneWholeStream) {
    const Bytes segment = RawDeflate(Pattern(20000, 3), 6);
    Bytes cut(segment.begin(), segment.end() - 1);
    Bytes trailing = segment;
    trailing.push_back(0);
    for (const Bytes& bad : {cut, trailing, Bytes{0xFF, 0xFF, 0xFF}}) {
        SecureBytes held = Held({}, bad);
        EXPECT_FALSE(LeaveStreamOpen(held, 0));
        EXPECT_TRUE(Bytes(held.Data(), held.Data() + held.Size()) == bad);
    }
    SecureBytes empty;
    EXPECT_FALSE(LeaveStreamOpen(empty, 0));
}

} // namespace
} // namespace archivertest
