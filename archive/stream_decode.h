// Reading one stored stream from the archive file and pushing it through a stage chain.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

#include <cstdint>

class BlockSink;
class CancelSignal;
class StageChain;

// Called after each block is read, with its size (progress).
using StreamReadObserver = void (*)(void* context, std::uint32_t bytes);

// The storedSize bytes at offset of archive, decoded through chain into sink (opened here): read
// into buffer in blocks of at most bufferSize, with a cancel test before each. 0 or the first
// error; ErrEntryFailed when the stream cannot be reached, ErrRead when the archive ends first.
ResultCode DecodeStoredStream(StageChain& chain, HANDLE archive, std::uint8_t* buffer,
                              std::uint32_t bufferSize, std::uint64_t offset, std::uint64_t storedSize,
                              BlockSink& sink, CancelSignal& cancel, StreamReadObserver observer = nullptr,
                              void* context = nullptr);
