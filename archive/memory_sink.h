// A sink into memory that the caller provides: a stream that decodes to more than its room
// stops at once.
#pragma once

#include "pipeline/block_sink.h"

#include <cstdint>
#include <cstring>

class MemorySink : public BlockSink {
public:
    MemorySink(std::uint8_t* room, std::uint64_t roomSize) : room(room), roomSize(roomSize) {}
    ResultCode Open() override {
        length = 0;
        return 0;
    }
    ResultCode DoWrite(const std::uint8_t* data, std::uint32_t size, std::uint32_t& taken) override {
        if (size > roomSize - length) {
            taken = 0;
            return ErrData;
        }
        std::memcpy(room + length, data, size);
        length += size;
        return 0;
    }
    std::uint8_t* const room;
    const std::uint64_t roomSize;
    std::uint64_t length = 0;
};
