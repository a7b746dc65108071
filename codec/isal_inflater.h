// One zlib stream (RFC 1950) inflated with ISA-L where that gives exactly zlib's result, and with
// zlib everywhere else. The 2-byte header, the dictionary id and the Adler-32 trailer are read
// here as zlib's inflate reads them. The deflate data is taken a block at a time: a dynamic block
// whose header is whole at hand, valid and has complete codes (codec/deflate_block_scan.h) goes
// to ISA-L (within the first 32 KiB, where a distance may reach before the start, only when ISA-L
// finishes it in the same call; else zlib takes it from its start); every other block (stored, fixed, the
// first ones, anything malformed, a header cut by the end of the input) goes to zlib's raw inflate, given the
// same window and bit position, so it accepts, refuses and reports exactly as one zlib stream would. Inflate
// returns what zlib's inflate(Z_SYNC_FLUSH) returns for the same input, so the stage maps results the same
// way.
#pragma once

#include "codec/adler32.h"

#include <cstddef>
#include <cstdint>
#include <zlib.h>

struct inflate_state;

class IsalInflater {
public:
    // A zero-filled inflater, or null when memory is short. Release with Destroy.
    static IsalInflater* Create();
    // Wipes the whole inflater (it holds up to 96 KiB of inflated data) and frees it.
    static void Destroy(IsalInflater* inflater);
    // Bytes of the block that Create allocates (the inflater and ISA-L's state).
    static std::size_t BlockSize();

    // Starts a new stream.
    void Start();
    // Inflates from the input window into the output window and advances both. Returns Z_OK
    // (progress), Z_BUF_ERROR (no progress possible), Z_STREAM_END, Z_NEED_DICT, Z_DATA_ERROR or
    // Z_MEM_ERROR.
    int Inflate(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                std::uint32_t& availOut);
    // After Z_STREAM_END: bytes beyond the trailer had already been read (input after the end).
    bool ReadPastTheEnd() const { return bytesPastTheEnd != 0; }
    // Wipes what the stream left in the inflater; the inflater stays for the next stream.
    void Wipe();

    // Blocks of the current stream each engine has inflated (tests and benchmarks).
    std::uint32_t isalBlocks = 0;
    std::uint32_t zlibBlocks = 0;
    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;

private:
    enum class Mode { Header, DictionaryId, Deflate, Trailer, Done, Bad };
    enum class Block { Next, Zlib, Isal };
    static constexpr std::uint32_t kWindowSize = 32768;
    static constexpr std::uint32_t kCarryCapacity = 32;
    static constexpr int kBlockEnded = 100; // internal: the engine reached the end of its block

    // Bits read ahead of the input window by the engine of the previous block: whole bytes, the
    // first of which may be partly used.
    struct Carry {
        std::uint8_t bytes[kCarryCapacity];
        std::uint32_t size;     // bytes held
        std::uint32_t position; // next byte to feed
        unsigned usedBits;      // bits of bytes[position] already read (0..7)
    };

    IsalInflater() = default;
    int Run(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
            std::uint32_t& availOut);
    int InflateBlocks(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                      std::uint32_t& availOut);
    bool BlockSuitsIsal(const std::uint8_t* nextIn, std::uint32_t availIn);
    int StartZlibBlock();
    void StartIsalBlock(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t* nextOut,
                        std::uint32_t availOut);
    int GiveBlockToZlib(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                        std::uint32_t& availOut);
    int RunZlib(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                std::uint32_t& availOut);
    int RunIsal(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                std::uint32_t& availOut);
    // Adler-32, the window and the counts over output the engines just wrote.
    void Produced(const std::uint8_t* data, std::uint32_t size);
    void KeepInWindow(const std::uint8_t* data, std::uint32_t size);
    // After each ISA-L call: how far into ISA-L's output buffer this stream may have written.
    void NoteIsalBufferUse(std::uint32_t produced);
    // After the last block: the trailer starts at the next whole byte of the carry.
    void CarryToTrailer();
    // Moves input bytes into field until it holds size bytes; true when it does.
    bool Gather(std::uint8_t* field, std::uint32_t& have, std::uint32_t size, const std::uint8_t*& nextIn,
                std::uint32_t& availIn);
    static voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size);
    static void ZlibFree(voidpf opaque, voidpf block);

    inflate_state* state = nullptr; // inside this block, behind the fields
    z_stream zlib{};                // raw inflate; its blocks stay from stream to stream
    std::uint8_t* zlibWindow = nullptr;
    Mode mode = Mode::Header;
    Block block = Block::Next;
    bool lastBlockDone = false;
    bool isalBlockFinal = false;
    bool isalHeaderTaken = false;        // ISA-L has accepted the current block's header
    bool isalTentative = false;          // the block is ISA-L's only if it ends in this call (first 32 KiB)
    bool isalUsed = false;               // ISA-L's state holds data of this stream
    std::uint32_t isalBlockOut = 0;      // dictionary and output of the current ISA-L block
    std::uint32_t isalBufferTouched = 0; // bytes of ISA-L's output buffer that may hold data
    bool zlibUsed = false;               // zlib's window holds data of this stream
    Carry carry{};
    // Where the current ISA-L block started, to give it to zlib instead if ISA-L refuses its header.
    Carry blockStartCarry{};
    const std::uint8_t* blockStartIn = nullptr;
    std::uint32_t blockStartAvailIn = 0;
    std::uint8_t* blockStartOut = nullptr;
    std::uint32_t blockStartAvailOut = 0;
    // The last byte zlib took and how many of its high bits were fed (8, or fewer when primed).
    std::uint8_t zlibLastByte = 0;
    unsigned zlibLastByteBits = 0;
    std::uint64_t deflateOut = 0; // bytes of this stream inflated so far
    std::uint8_t header[2] = {};
    std::uint32_t headerHave = 0;
    std::uint8_t dictionaryId[4] = {};
    std::uint32_t dictionaryIdHave = 0;
    std::uint8_t trailer[4] = {};
    std::uint32_t trailerHave = 0;
    std::uint32_t bytesPastTheEnd = 0;
    std::uint32_t adler = kAdler32Initial;
    std::uint32_t windowSize = 0; // bytes of window held (the last ones inflated)
    std::uint8_t window[kWindowSize];
};
