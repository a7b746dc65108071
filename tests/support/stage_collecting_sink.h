// A sink for stage tests: keeps every byte it is given and the size of every block.
#pragma once

#include "pipeline/block_sink.h"

#include <cstdint>
#include <vector>

namespace stagetest {

class CollectingSink : public BlockSink {
public:
    ResultCode Open() override { return 0; }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t length, std::uint32_t& /*taken*/) override {
        if (length != 0) bytes.insert(bytes.end(), data, data + length);
        blockSizes.push_back(length);
        return 0;
    }

    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> blockSizes;
};

} // namespace stagetest
