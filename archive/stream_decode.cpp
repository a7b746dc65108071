/*
 * Opens the sink, seeks the archive to the stream, and begins the chain for storedSize bytes. It
 * then reads, pushes and counts down blocks until nothing remains, a cancel is seen or a stage
 * fails.
 */
#include "archive/stream_decode.h"

#include "common/file_io.h"
#include "pipeline/block_sink.h"
#include "pipeline/cancel_signal.h"
#include "pipeline/stage_chain.h"

#include <algorithm>

ResultCode DecodeStoredStream(StageChain& chain, HANDLE archive, std::uint8_t* buffer,
                              std::uint32_t bufferSize, std::uint64_t offset, std::uint64_t storedSize,
                              BlockSink& sink, CancelSignal& cancel, StreamReadObserver observer,
                              void* context) {
    if (buffer == nullptr || bufferSize == 0) return ErrEntryFailed;
    sink.Open();
    if (!SeekFile(archive, offset)) return ErrEntryFailed;
    ResultCode code = chain.Begin(&sink, storedSize, 0);
    if (code == 0) code = cancel.CheckCancel();
    std::uint64_t remaining = storedSize;
    std::uint32_t pushFlags = 0;
    while (code == 0 && remaining != 0) {
        code = cancel.CheckCancel();
        if (code != 0) break;
        DWORD read = 0;
        const auto blockSize = static_cast<DWORD>(std::min<std::uint64_t>(remaining, bufferSize));
        // A failed or empty read leaves code at 0 and remaining above 0, so End still runs and the
        // stream is then reported as ErrRead.
        if (!ReadFile(archive, buffer, blockSize, &read, nullptr) || read == 0) break;
        remaining -= read;
        // Only the last block carries StageFinished. For example, storedSize 150000 with a
        // 65536-byte buffer pushes 65536, 65536, then 18928 flagged.
        if (remaining == 0) pushFlags |= StageFinished;
        code = chain.Push(buffer, read, pushFlags);
        if (code == 0 && observer != nullptr) observer(context, read);
    }
    if (code == 0) code = cancel.CheckCancel();
    if (code == 0) code = chain.End();
    // A stream cut short in the archive is an error even where no stage or CRC would notice.
    if (code == 0 && remaining != 0) code = ErrRead;
    return code;
}
