/*
 * Builds an archive in this order: the extractor stub if one is given, the magic words, one stream
 * per input, a catalogue stream and a trailer, all through ArchiveOutput, so the target changes
 * only at Commit. Folders and files smaller than kBatchInputSize are gathered into batch segments,
 * while larger files and the catalogue are cut into kSegmentSize segments, each carrying the
 * previous segment's last kDeflateWindow bytes as its dictionary. The SegmentPipeline encodes the
 * segments, and the writer writes them in the order its Front returns them. Each written segment
 * adds to the current stream's stored size, CRC and plain size, and the last one records the
 * stream in the catalogue, or in the trailer for the catalogue stream. Run calls the steps in
 * turn, stops at the first failing status and discards the output.
 */
#include "archiver/archive_writer.h"

#include "settings/archive_settings.h"
#include "archiver/archive_output.h"
#include "archiver/catalogue_buffer.h"
#include "archiver/input_scan.h"
#include "archiver/segment_pipeline.h"
#include "archiver/stream_key.h"
#include "archiver/system_error_text.h"
#include "crypto/password_key.h"
#include "pipeline/cancel_signal.h"
#include "common/secure_block.h"
#include "common/secure_bytes.h"
#include "common/secure_memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <zlib.h>

namespace {

// Stored in the settings and the trailer; its low byte is passed to StreamKey.
constexpr std::uint32_t kCipherId = 5;
// The stub is copied in blocks of this size.
constexpr std::uint32_t kStubBlockSize = 1048576;

// Fills buffer with up to capacity bytes of the stream; got 0 at its end.
using StreamReader = std::function<Status(std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& got)>;

// One archive run: the members carry state between the steps that Run calls in order.
class ArchiveWriter {
public:
    ArchiveWriter(const ArchiveRequest& request, CancelSignal& cancel, ArchiveObserver* observer)
        : request(request), cancel(cancel), observer(observer) {}
    // The stub is still open here only when the run stopped before CopyStub finished.
    ~ArchiveWriter() {
        if (stub != INVALID_HANDLE_VALUE) CloseHandle(stub);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    Status Run(ArchiveSummary& summary);

private:
    Status Check();
    Status OpenStub();
    Status Prepare();
    Status CopyStub();
    Status WriteEntry(const InputItem& item);
    Status WriteCatalogue();
    Status WriteTrailer();
    // Streams of files from 64 KiB on and the catalogue: read in segments, encoded by the
    // pipeline, written in order.
    Status SubmitStream(const StreamReader& read, const CatalogueRecord& record, std::uint64_t tag);
    // Small files and folders: gathered into batches, one hand-off to a worker per batch.
    Status BatchFolder(const CatalogueRecord& record);
    Status BatchFile(const InputItem& item, SourceFile& file, const CatalogueRecord& record);
    Status MakeBatchRoom(std::uint32_t bytes);
    Status SubmitBatch();
    Segment* AcquireSegment(std::uint32_t inputSize, Status& status);
    Status WriteDoneSegments(bool wait);
    Status WriteSegment(Segment& segment);
    Status WriteBatch(Segment& segment);
    // The level a stream of the given kind is encoded at (kPlainCopy without compression).
    int LevelFor(std::uint64_t tag) const;
    // The bookkeeping of a new stream at the output's position.
    void OpenStream(const CatalogueRecord& record);
    // Appends encoded bytes of the current stream.
    Status WriteStored(const std::uint8_t* data, std::size_t length);
    // Records the stream just written in the catalogue (or the trailer, for the catalogue).
    Status RecordStream(std::uint64_t tag);
    // Counts a written segment into its stream, and closes the stream after its last segment.
    Status SegmentWritten(const Segment& segment);
    bool Cancelled() { return cancel.CheckCancel() != 0; }
    // what ("cannot open") the extractor stub, with the system's reason for the last error.
    Status StubError(const char* what) const {
        // The code is read first, before building the message can change the last error.
        const DWORD code = GetLastError();
        return Status::Error(ErrRead, std::string(what) + " the extractor stub '" + request.stubPath +
                                          "': " + SystemErrorText(code));
    }

    const ArchiveRequest& request;
    CancelSignal& cancel;
    ArchiveObserver* observer;
    InputScan scan;
    // Set by Check, and copied into the summary even when the run fails.
    bool namesRefused = false;
    ArchiveOutput output;
    ArchiveSettings settings{false, false};
    // The archive key and the streams' chaining vectors (null: not encrypted).
    std::unique_ptr<StreamKey> key;
    SecureBlock transfer; // the blocks of the stub
    CatalogueBuffer catalogue;
    HANDLE stub = INVALID_HANDLE_VALUE;
    std::uint64_t stubSize = 0;
    // The plain bytes of files written so far, reported together with scan.totalBytes.
    std::uint64_t progressDone = 0;
    std::unique_ptr<SegmentPipeline> pipeline;
    // At most one batch is open; SubmitBatch hands it over and clears this.
    Segment* batch = nullptr; // being filled, not yet submitted
    // The stream being written.
    std::uint64_t streamStoredSize = 0;
    std::uint32_t streamCrc = 0;
    std::uint64_t streamPlainSize = 0;
    CatalogueRecord streamRecord{};
};

// A stream or batch entry is not written without its own chaining vector.
Status NoChainingVector() {
    return Status::Error(ErrSystem, "cannot draw a chaining vector (no random source)");
}

// What a stream's segments belong to.
constexpr std::uint64_t kFileStream = 1;
// This tag sends RecordStream's result to the trailer, not the catalogue.
constexpr std::uint64_t kCatalogueStream = 2;
// The catalogue is fixed-size records, mostly zero-padded names: beyond level 6 deflate follows
// ever longer chains of near-identical records (5000 files: 7 times the time of level 6) to
// make it 4 % smaller, a few parts in a thousand of the archive.
constexpr int kCatalogueLevel = 6;

// Runs before any file is created, so a refusal leaves nothing on disk.
Status ArchiveWriter::Check() {
    if (request.archivePath.empty()) return Status::Failure("no archive name given");
    if (request.inputs.empty()) return Status::Failure("nothing to archive: no input given");
    if (request.compress && (request.level < 0 || request.level > 9))
        return Status::Failure("the compression level must be 0 to 9");
    if (request.password.size() > kPasswordMaxUnits)
        return Status::Failure("the password is longer than 256 characters");
    // The password reaches SetPassword as a C string, where an inner NUL would end it early.
    for (const WCHAR c : request.password)
        if (c == 0) return Status::Failure("the password holds a NUL character");
    std::filesystem::path archive;
    if (!PathFromAnsi(request.archivePath, archive))
        return Status::Failure("the archive name is not valid text");
    SourceInfo info;
    // Only a folder is refused here; an existing file is replaced at Commit.
    if (DescribeSource(archive, info).ok() && info.kind == SourceKind::Directory)
        return Status::Failure("'" + request.archivePath + "' is a folder");
    const Status scanned =
        ScanInputs(request.inputs, archive, ScanRules{request.excluded, request.codePage}, &cancel, scan);
    if (!scanned.ok()) return scanned;
    if (observer != nullptr)
        for (const auto& warning : scan.warnings) observer->Warning(warning);
    // The run stops and lists every such name; namesRefused tells the caller why.
    if (!scan.unrepresentable.empty()) {
        namesRefused = true;
        std::string error = std::to_string(scan.unrepresentable.size()) +
                            (scan.unrepresentable.size() == 1 ? " name" : " names") +
                            " cannot be written by Windows with code page " +
                            std::to_string(request.codePage) + "; nothing written:";
        for (const auto& name : scan.unrepresentable) error += "\n  " + name;
        return Status::Failure(error);
    }
    // In strict mode, one unreadable input fails the whole run.
    if (request.strict && scan.unreadable != 0)
        return Status::Error(ErrRead, std::to_string(scan.unreadable) +
                                          (scan.unreadable == 1 ? " input" : " inputs") +
                                          " could not be read; nothing written");
    // Every input was skipped: an empty archive would pass for a success.
    if (scan.items.empty()) return Status::Failure("nothing to archive");
    return Status::Ok();
}

// With no stub path, the archive starts directly with its magic words.
Status ArchiveWriter::OpenStub() {
    if (request.stubPath.empty()) return Status::Ok();
    stub = CreateFileA(request.stubPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stub == INVALID_HANDLE_VALUE) return StubError("cannot open");
    DWORD high = 0;
    const DWORD low = GetFileSize(stub, &high);
    // INVALID_FILE_SIZE can be a real low word of a large file, so only a nonzero last error
    // counts as a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return StubError("cannot read");
    stubSize = (static_cast<std::uint64_t>(high) << 32) | low;
    // The trailer keeps the payload's start in a 32-bit word.
    if (stubSize > 0xFFFFFFFFu)
        return Status::Failure("the extractor stub '" + request.stubPath + "' is 4 GiB or larger");
    return Status::Ok();
}

// A null password buffer in the settings is reported as out of memory.
Status ArchiveWriter::Prepare() {
    if (settings.password == nullptr) return Status::OutOfMemory();
    settings.SetPassword(request.password.c_str());
    settings.level = request.level;
    settings.cipherId = static_cast<std::int32_t>(kCipherId);
    settings.options = (request.compress ? kOptionCompressed : 0) | (request.encrypt ? kOptionEncrypted : 0);
    PayloadTrailer& trailer = settings.trailerCopy;
    std::memcpy(trailer.signature, kArchiveSignature, kSignatureLength);
    trailer.formatVersion = kFormatVersion;
    // Only the compression and encryption bits of the options reach the trailer.
    trailer.archiveFlags =
        static_cast<std::uint32_t>(settings.options & (kOptionCompressed | kOptionEncrypted));
    trailer.cipherId = kCipherId;
    if (!settings.PasswordDigest(trailer.passwordVerifier, kFormatVersion)) return Status::OutOfMemory();

    if (request.encrypt) {
        // Streams are encrypted by the workers, each stream on whichever core is free.
        key = std::make_unique<StreamKey>();
        // The cipher id is passed as its low byte.
        if (!key->SetPassword(settings.password, static_cast<std::uint8_t>(trailer.cipherId & 0xFF)))
            return Status::Error(ErrNoMemory, "cannot set up the encryption (out of memory)");
    }
    pipeline = std::make_unique<SegmentPipeline>(request.threads);
    // One record per item: a catalogue of thousands of files is not copied as it grows.
    if (!catalogue.Reserve(scan.items.size())) return Status::OutOfMemory();
    // One block is reused for each read of the stub.
    transfer = SecureBlock(kStubBlockSize);
    if (!transfer.Valid()) return Status::OutOfMemory();
    return Status::Ok();
}

// Copies exactly stubSize bytes, the size measured in OpenStub.
Status ArchiveWriter::CopyStub() {
    if (stub == INVALID_HANDLE_VALUE) return Status::Ok();
    std::uint64_t copied = 0;
    while (copied < stubSize) {
        if (Cancelled()) return Status::Cancelled();
        DWORD got = 0;
        if (!ReadFile(stub, transfer.Data(), kStubBlockSize, &got, nullptr)) return StubError("cannot read");
        // A file that has become shorter ends the loop early and is caught by the check below.
        if (got == 0) break;
        // A read that runs past the measured size is trimmed: for a 1.5 MiB stub, the second read
        // keeps only 0.5 MiB even if the file has grown.
        got = static_cast<DWORD>(std::min<std::uint64_t>(got, stubSize - copied));
        const Status written = output.Write(transfer.Data(), got);
        if (!written.ok()) return written;
        copied += got;
    }
    if (copied != stubSize)
        return Status::Error(ErrRead,
                             "the extractor stub '" + request.stubPath + "' changed while it was copied");
    CloseHandle(stub);
    stub = INVALID_HANDLE_VALUE;
    return Status::Ok();
}

Status ArchiveWriter::WriteEntry(const InputItem& item) {
    CatalogueRecord record{};
    EntryHeader& header = record.header;
    std::memcpy(header.signature, kEntrySignature, kSignatureLength);
    // The record was zeroed, so the name is followed by zeros up to the field's end.
    std::memcpy(header.relativePath, item.name.data(), item.name.size() * sizeof(WCHAR));
    header.attributes = item.info.attributes;
    header.creationTime = item.info.creationTime;
    header.lastAccessTime = item.info.lastAccessTime;
    header.lastWriteTime = item.info.lastWriteTime;

    if (item.info.kind == SourceKind::File) {
        SourceFile file;
        if (const Status opened = file.Open(item.path); !opened.ok()) {
            if (request.strict) return opened.Prefixed("cannot open " + QuotedPath(item.path) + ": ");
            // Unreadable since the scan (removed, or its permissions changed): nothing of it is
            // written yet, so it is left out like an input the scan could not read.
            if (observer != nullptr)
                observer->Warning(QuotedPath(item.path) + ": cannot be read: " + opened.message());
            // The counts are adjusted so the summary and the progress total leave the file out.
            ++scan.unreadable;
            --scan.files;
            scan.totalBytes -= item.info.size;
            return Status::Ok();
        }
        // Captures the file by reference; it is used only inside SubmitStream, before the file
        // goes out of scope.
        const StreamReader read = [&](std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& got) {
            const Status status = file.Read(buffer, capacity, got);
            return status.ok() ? status : status.Prefixed("cannot read " + QuotedPath(item.path) + ": ");
        };
        // Strictly smaller than a batch: the read that ends the file is then a short one.
        Status status;
        // A large file first closes the open batch, so entries keep the scan's order in the
        // output.
        if (item.info.size < kBatchInputSize) {
            status = BatchFile(item, file, record);
        } else {
            status = SubmitBatch();
            if (status.ok()) status = SubmitStream(read, record, kFileStream);
        }
        // The record holds the name and times, and is wiped once it has been copied into the batch
        // or segment.
        WipeBytes(&record, sizeof record);
        return status;
    }
    // A folder keeps its place among the files still being encoded.
    const Status status = BatchFolder(record);
    WipeBytes(&record, sizeof record);
    return status;
}

// When no segment is free, HelpOne lets this thread encode one; only when there is nothing to help
// does it wait for the front segment, whose writing frees a segment.
Segment* ArchiveWriter::AcquireSegment(std::uint32_t inputSize, Status& status) {
    for (;;) {
        if (Segment* segment = pipeline->Acquire(inputSize)) return segment;
        status = WriteDoneSegments(!pipeline->HelpOne());
        if (!status.ok()) return nullptr;
    }
}

Status ArchiveWriter::MakeBatchRoom(std::uint32_t bytes) {
    if (batch != nullptr &&
        (batch->entries.size() == kBatchEntries || bytes > kBatchInputSize - batch->InputLength())) {
        const Status submitted = SubmitBatch();
        if (!submitted.ok()) return submitted;
    }
    if (batch != nullptr) return Status::Ok();
    Status status;
    // A new batch reserves kBatchInputSize bytes of input.
    batch = AcquireSegment(kBatchInputSize, status);
    if (batch == nullptr) return status;
    batch->kind = Segment::Kind::Batch;
    batch->requestedLevel = LevelFor(kFileStream);
    // Without a key, the schedule is null and the batch is not encrypted.
    batch->schedule = key ? key->Schedule() : nullptr;
    batch->tag = kFileStream;
    return Status::Ok();
}

Status ArchiveWriter::SubmitBatch() {
    if (batch == nullptr) return Status::Ok();
    pipeline->Submit(batch);
    batch = nullptr;
    // Submitting also writes whatever segments are already done, without waiting.
    return WriteDoneSegments(false);
}

Status ArchiveWriter::BatchFolder(const CatalogueRecord& record) {
    const Status room = MakeBatchRoom(0);
    if (!room.ok()) return room;
    // A folder takes an entry but no room in the input bytes.
    BatchEntry& entry = batch->entries.emplace_back();
    entry.record = record;
    entry.folder = true;
    return Status::Ok();
}

Status ArchiveWriter::BatchFile(const InputItem& item, SourceFile& file, const CatalogueRecord& record) {
    if (Cancelled()) return Status::Cancelled();
    // The read must come back short to show the file's end, so a file of s bytes needs s+1 bytes
    // of room: with 10 bytes free, a 10-byte file starts a new batch.
    Status status = MakeBatchRoom(static_cast<std::uint32_t>(item.info.size) + 1);
    if (!status.ok()) return status;
    SecureBytes& input = batch->input;
    const std::uint32_t used = batch->InputLength();
    const std::uint32_t room = kBatchInputSize - used;
    std::uint32_t got = 0;
    // Reads up to all the room left, not just the scanned size, so a file that grew fills the room
    // and is noticed.
    status = file.Read(input.Room(), room, got);
    if (!status.ok()) {
        input.WipeRoom();
        return status.Prefixed("cannot read " + QuotedPath(item.path) + ": ");
    }
    // A short read means the whole file is in the batch.
    if (got < room) {
        input.Commit(got);
        BatchEntry& entry = batch->entries.emplace_back();
        entry.record = record;
        entry.inputOffset = used;
        entry.inputLength = got;
        if (key && !key->DrawChainingVector(entry.vector)) return NoChainingVector();
        return Status::Ok();
    }
    // The file grew since the scan and does not fit: the batch goes without it, and the file
    // becomes a stream of segments that starts with the bytes already read.
    SecureBytes head;
    // The bytes already read move to head, and the batch's room is wiped, since the batch does not
    // keep them.
    const bool kept = head.Append(input.Room(), got);
    input.WipeRoom();
    if (!kept) return Status::OutOfMemory();
    // The stream starts only when the batch was submitted without error.
    status = SubmitBatch();
    std::uint32_t headUsed = 0;
    // Serves head first, then the file: with 60 KiB in head and a segment's capacity, the reader
    // copies 60 KiB and reads the rest from the file.
    const StreamReader read = [&](std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& total) {
        total = std::min(capacity, static_cast<std::uint32_t>(head.Size()) - headUsed);
        std::memcpy(buffer, head.Data() + headUsed, total);
        headUsed += total;
        std::uint32_t more = 0;
        if (total < capacity) {
            const Status rest = file.Read(buffer + total, capacity - total, more);
            if (!rest.ok()) return rest.Prefixed("cannot read " + QuotedPath(item.path) + ": ");
        }
        total += more;
        return Status::Ok();
    };
    if (status.ok()) status = SubmitStream(read, record, kFileStream);
    return status;
}

Status ArchiveWriter::SubmitStream(const StreamReader& read, const CatalogueRecord& record,
                                   std::uint64_t tag) {
    const int requestedLevel = LevelFor(tag);
    const auto framing = std::make_shared<StreamFraming>();
    // Without compression the stream is framed without zlib.
    framing->frame.zlib = requestedLevel != kPlainCopy;
    if (key) {
        framing->frame.schedule = key->Schedule();
        if (!key->DrawChainingVector(framing->frame.vector)) return NoChainingVector();
    }
    // Numbers the segments of this stream from 0.
    std::uint32_t sequence = 0;
    // The dictionary of the next segment: the end of this one (wiped however this ends).
    SecureBytes tail;
    bool first = true;
    for (bool last = false; !last;) {
        if (Cancelled()) return Status::Cancelled();
        Status status;
        Segment* segment = AcquireSegment(kSegmentSize, status);
        if (segment == nullptr) return status;
        SecureBytes& input = segment->input;
        std::uint32_t got = 0;
        // The segment's whole capacity is offered, so only the last read is short.
        status = read(input.Room(), kSegmentSize, got);
        if (!status.ok()) {
            input.WipeRoom(); // what a failed read left there
            pipeline->Release(segment);
            return status;
        }
        input.Commit(got);
        // A short read is the end; a stream of whole segments ends with an empty one.
        last = got < kSegmentSize;
        segment->first = first;
        segment->last = last;
        segment->requestedLevel = requestedLevel;
        segment->framing = framing;
        segment->sequence = sequence++;
        segment->tag = tag;
        // Only the first segment carries the record, which OpenStream takes when that segment is
        // written.
        if (first) segment->record = record;
        // The first segment gets an empty dictionary, as tail starts empty.
        if (!segment->dictionary.Append(tail.Data(), tail.Size())) {
            pipeline->Release(segment);
            return Status::OutOfMemory();
        }
        // With got of 1000 bytes and a larger window, the next dictionary is all 1000 bytes.
        const std::uint32_t keep = std::min(got, kDeflateWindow);
        tail.Clear();
        if (!tail.Append(input.Data() + got - keep, keep)) {
            pipeline->Release(segment);
            return Status::OutOfMemory();
        }
        first = false;
        pipeline->Submit(segment);
        // Done segments are written without waiting, so the output keeps pace with reading.
        status = WriteDoneSegments(false);
        if (!status.ok()) return status;
    }
    return Status::Ok();
}

// Waits at most for the first segment; once one is written, the call only takes segments that are
// already done.
Status ArchiveWriter::WriteDoneSegments(bool wait) {
    while (Segment* segment = pipeline->Front(wait)) {
        const Status written = WriteSegment(*segment);
        // The segment is retired even when its write failed.
        pipeline->Retire();
        if (!written.ok()) return written;
        wait = false;
    }
    return Status::Ok();
}

int ArchiveWriter::LevelFor(std::uint64_t tag) const {
    if (!request.compress) return kPlainCopy;
    // At level 9, files are encoded at 9 and the catalogue at 6; levels below 6 apply to both.
    return tag == kCatalogueStream ? std::min(request.level, kCatalogueLevel) : request.level;
}

void ArchiveWriter::OpenStream(const CatalogueRecord& record) {
    streamRecord = record;
    // The stream starts at the output's position before its first stored byte.
    streamRecord.streamOffset = output.Position();
    streamStoredSize = 0;
    streamCrc = 0;
    streamPlainSize = 0;
}

Status ArchiveWriter::WriteStored(const std::uint8_t* data, std::size_t length) {
    // Stored bytes are counted even when nothing is written.
    streamStoredSize += length;
    return length == 0 ? Status::Ok() : output.Write(data, static_cast<std::uint32_t>(length));
}

Status ArchiveWriter::RecordStream(std::uint64_t tag) {
    const std::uint64_t storedSize = streamStoredSize;
    if (tag == kCatalogueStream) {
        // The catalogue stream is recorded in the trailer, not appended to itself.
        settings.trailerCopy.catalogueStoredSize = storedSize;
        settings.trailerCopy.catalogueCrc = streamCrc;
        return Status::Ok();
    }
    EntryHeader& header = streamRecord.header;
    header.fileSize = streamPlainSize;
    header.storedSize = storedSize;
    header.crc = streamCrc;
    header.entryFlags = kEntryCrcValid;
    // The 64-bit sizes are passed as low and high words.
    settings.addSizes(static_cast<std::uint32_t>(streamPlainSize),
                      static_cast<std::uint32_t>(streamPlainSize >> 32),
                      static_cast<std::uint32_t>(storedSize), static_cast<std::uint32_t>(storedSize >> 32));
    const bool appended = catalogue.Append(streamRecord);
    // The record's copy is wiped after it has been appended.
    WipeBytes(&streamRecord, sizeof streamRecord);
    return appended ? Status::Ok() : Status::OutOfMemory();
}

Status ArchiveWriter::WriteBatch(Segment& segment) {
    for (const BatchEntry& entry : segment.entries) {
        // A false ok marks an entry the worker could not encode for lack of memory.
        if (!entry.ok) return Status::OutOfMemory();
        if (entry.folder) {
            // A folder is appended as given, with no stored bytes and no stream offset set here.
            if (!catalogue.Append(entry.record)) return Status::OutOfMemory();
            continue;
        }
        if (Cancelled()) return Status::Cancelled();
        OpenStream(entry.record);
        const Status written = WriteStored(segment.output.Data() + entry.outputOffset, entry.outputLength);
        if (!written.ok()) return written;
        // The worker computed this CRC over the whole file.
        streamCrc = entry.crc;
        streamPlainSize = entry.inputLength;
        if (observer != nullptr) observer->Progress(progressDone += entry.inputLength, scan.totalBytes);
        const Status recorded = RecordStream(segment.tag);
        if (!recorded.ok()) return recorded;
    }
    return Status::Ok();
}

Status ArchiveWriter::WriteSegment(Segment& segment) {
    if (segment.kind == Segment::Kind::Batch) return WriteBatch(segment);
    // A segment the worker could not encode is reported as out of memory.
    if (!segment.ok) return Status::OutOfMemory();
    if (Cancelled()) return Status::Cancelled();
    // Framed (and encrypted) by the workers: written as it is.
    if (segment.first) OpenStream(segment.record);
    // Only the payload part of the segment's output goes to the file.
    const Status written = WriteStored(segment.output.Data() + segment.payloadOffset, segment.payloadLength);
    if (!written.ok()) return written;
    return SegmentWritten(segment);
}

Status ArchiveWriter::SegmentWritten(const Segment& segment) {
    // Starting from 0, the CRC of no bytes, crc32_combine with each segment's CRC and length gives
    // the CRC of all the stream's plain bytes in order.
    streamCrc = static_cast<std::uint32_t>(crc32_combine(streamCrc, segment.crc, segment.InputLength()));
    streamPlainSize += segment.InputLength();
    if (segment.tag == kFileStream && observer != nullptr)
        observer->Progress(progressDone += segment.InputLength(), scan.totalBytes);
    // The stream is recorded only after its last segment.
    if (!segment.last) return Status::Ok();
    return RecordStream(segment.tag);
}

Status ArchiveWriter::WriteCatalogue() {
    // Every entry is written, and so recorded, before the catalogue is read.
    Status status = SubmitBatch();
    while (status.ok() && !pipeline->Empty()) status = WriteDoneSegments(!pipeline->HelpOne());
    if (!status.ok()) return status;
    PayloadTrailer& trailer = settings.trailerCopy;
    // The catalogue's stream starts at the current position.
    trailer.catalogueOffset = output.Position();
    std::uint64_t offset = 0;
    const std::uint64_t total = catalogue.ByteCount();
    // Hands out the catalogue's bytes in order, returning 0 once all of them are read.
    const StreamReader read = [&](std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t& got) {
        got = static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, total - offset));
        if (got != 0) std::memcpy(buffer, catalogue.Bytes() + offset, got);
        offset += got;
        return Status::Ok();
    };
    status = SubmitStream(read, CatalogueRecord{}, kCatalogueStream);
    while (status.ok() && !pipeline->Empty()) status = WriteDoneSegments(!pipeline->HelpOne());
    return status;
}

Status ArchiveWriter::WriteTrailer() {
    PayloadTrailer& trailer = settings.trailerCopy;
    // The words the extractor ignores: the entry count, the file count and where the payload
    // (its magic) starts in the host file, for tools that list or check archives.
    trailer.ignored40 = static_cast<std::uint32_t>(catalogue.Count());
    // The file count after unreadable files were left out.
    trailer.ignored44 = static_cast<std::uint32_t>(scan.files);
    // Fits in 32 bits because OpenStub refused a stub of 4 GiB or more.
    trailer.ignored80 = static_cast<std::uint32_t>(stubSize);
    // The reserved bytes are written as zeros.
    std::memset(trailer.reserved, 0, sizeof trailer.reserved);
    return output.Write(&trailer, sizeof trailer);
}

Status ArchiveWriter::Run(ArchiveSummary& summary) {
    Status status = Check();
    if (status.ok()) status = OpenStub();
    if (status.ok()) status = Prepare();
    if (status.ok()) status = output.Create(request.archivePath);
    if (status.ok()) status = CopyStub();
    // The magic words follow the stub, so the payload starts at stubSize.
    if (status.ok()) status = output.Write(kArchiveMagicWords, sizeof kArchiveMagicWords);
    if (observer != nullptr && status.ok()) observer->Progress(0, scan.totalBytes);
    for (std::size_t i = 0; status.ok() && i < scan.items.size(); ++i) status = WriteEntry(scan.items[i]);
    if (status.ok()) status = WriteCatalogue();
    if (status.ok()) status = WriteTrailer();
    // A last check for a cancel before Commit, so a cancel during the final steps leaves no
    // archive.
    if (status.ok() && Cancelled()) status = Status::Cancelled();
    // The size is taken before Commit, which moves the file into place.
    const std::uint64_t archiveSize = output.Position();
    // A stub makes the archive runnable, so only then is it marked executable.
    if (status.ok()) status = output.Commit(!request.stubPath.empty());
    summary.namesRefused = namesRefused;
    if (!status.ok()) {
        // Commit already discards after its own failures; Discard then does nothing more.
        output.Discard();
        return status;
    }
    summary.files = scan.files;
    summary.unreadable = scan.unreadable;
    summary.folders = scan.folders;
    summary.totalFileSize = settings.trailerCopy.totalFileSize;
    summary.totalStoredSize = settings.trailerCopy.totalStoredSize;
    summary.archiveSize = archiveSize;
    return Status::Ok();
}

} // namespace

Status WriteArchive(const ArchiveRequest& request, CancelSignal& cancel, ArchiveObserver* observer,
                    ArchiveSummary* summary) {
    ArchiveSummary ignored;
    // Allocations that throw, such as the pipeline's creation, end the run with a status instead
    // of an exception.
    try {
        ArchiveWriter writer(request, cancel, observer);
        return writer.Run(summary != nullptr ? *summary : ignored);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory();
    } catch (const std::exception& error) {
        return Status::Error(ErrException, std::string("unexpected failure: ") + error.what());
    }
}
