// One zlib stream (RFC 1950) inflated with ISA-L: the 2-byte header, the dictionary id and the
// Adler-32 trailer are read here exactly as zlib's inflate reads them, the deflate data between
// them by ISA-L's raw inflate. Inflate returns what zlib's inflate(Z_SYNC_FLUSH) returns for the
// same input, so the stage maps results and errors the same way for both engines.
#pragma once

#include <cstddef>
#include <cstdint>

struct inflate_state;

class IsalInflater {
public:
    // A zero-filled inflater, or null when memory is short. Release with Destroy.
    static IsalInflater* Create();
    // Wipes the whole inflater (ISA-L's state holds up to 64 KiB of inflated data) and frees it.
    static void Destroy(IsalInflater* inflater);
    // Bytes of the block that Create allocates (the inflater and ISA-L's state).
    static std::size_t BlockSize();

    // Starts a new stream.
    void Start();
    // Inflates from the input window into the output window and advances both. Returns Z_OK
    // (progress), Z_BUF_ERROR (no progress possible), Z_STREAM_END, Z_NEED_DICT or Z_DATA_ERROR.
    int Inflate(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                std::uint32_t& availOut);
    // After Z_STREAM_END: ISA-L had read bytes beyond the trailer (input after the stream's end).
    bool ReadPastTheEnd() const { return bytesPastTheEnd != 0; }
    // Wipes what the stream left in the inflater; the inflater stays for the next stream.
    void Wipe();

    std::uint64_t totalIn = 0;
    std::uint64_t totalOut = 0;

private:
    enum class Mode { Header, DictionaryId, Deflate, Trailer, Done, Bad };

    IsalInflater() = default;
    int Run(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
            std::uint32_t& availOut);
    int InflateDeflateData(const std::uint8_t*& nextIn, std::uint32_t& availIn, std::uint8_t*& nextOut,
                           std::uint32_t& availOut);
    // Moves input bytes into field until it holds size bytes; true when it does.
    bool Gather(std::uint8_t* field, std::uint32_t& have, std::uint32_t size, const std::uint8_t*& nextIn,
                std::uint32_t& availIn);

    inflate_state* state = nullptr; // inside this block, behind the fields
    Mode mode = Mode::Header;
    std::uint8_t header[2] = {};
    std::uint32_t headerHave = 0;
    std::uint8_t dictionaryId[4] = {};
    std::uint32_t dictionaryIdHave = 0;
    std::uint8_t trailer[4] = {};
    std::uint32_t trailerHave = 0;
    std::uint32_t bytesPastTheEnd = 0;
    std::uint32_t adler = 1;
    std::uint32_t stateBytesUsed = 0; // how much of ISA-L's state this stream may have written
};
