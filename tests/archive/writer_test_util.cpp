/*
 * These helpers support the writer tests. Win32 calls read and write whole files and query their
 * times, callbacks record prompts and progress reports, and a guard swaps the text loader while it
 * lives. ArchiveFixture writes a source tree with set times and archives it with WriteArchive. It
 * then opens the result with the reader and prepares the settings, EntryStageChain and FileWriter
 * that extract it. Extract then runs path building, the folder check and WriteEntry in that order.
 * If archiving or opening fails, the constructor stops early with error set, leaving the chain and
 * writer unset.
 */
#include "archive/entry_stage_chain.h"
#include "writer_test_util.h"

#include "settings/service_registry.h"
#include "archive/destination_paths.h"
#include "archiver/archive_writer.h"
#include "crypto/cipher_table.h"
#include "pipeline/cancel_signal.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace writertest {
namespace {

namespace fs = std::filesystem;

// The file-system path of a Win32-form path ("Z:\tmp\x" is /tmp/x on POSIX).
fs::path NativePath(const std::string& win32Path) {
#ifdef _WIN32
    return fs::path(win32Path);
#else
    // Removes "Z:" and turns backslashes into slashes for the POSIX file system.
    std::string posix = win32Path.substr(2);
    std::replace(posix.begin(), posix.end(), '\\', '/');
    return fs::path(posix);
#endif
}

std::basic_string<WCHAR> Wide(const std::string& ansi) {
    WCHAR buffer[1024] = {};
    // The -1 length converts up to and including the terminator into at most 1024 units. A failed
    // conversion returns an empty string.
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, 1024);
    return units > 0 ? std::basic_string<WCHAR>(buffer) : std::basic_string<WCHAR>();
}

HANDLE OpenForWriting(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

int NameOnlyFormat(unsigned id, char* buffer, int size) {
    // Only ids 147 and 148 get a text, "%s", so formatting it yields the argument alone. Every
    // other id yields length 0.
    if (id != 147 && id != 148) return 0;
    return static_cast<int>(lstrlenA(lstrcpynA(buffer, "%s", size)));
}

} // namespace

bool WriteWholeFile(const std::string& path, const Bytes& content) {
    const HANDLE file = OpenForWriting(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Empty content skips WriteFile; written stays 0, which matches the size, so the result is
    // true.
    const BOOL ok = content.empty() ||
                    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == content.size();
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    return WriteWholeFile(path, Bytes(content.begin(), content.end()));
}

Bytes ReadWholeFile(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    Bytes content;
    if (file == INVALID_HANDLE_VALUE) return content;
    std::uint8_t block[65536];
    DWORD read = 0;
    // Reads 64 KiB blocks until ReadFile fails or returns 0 bytes at the end of the file. A file
    // that cannot be opened yields no bytes.
    while (ReadFile(file, block, sizeof block, &read, nullptr) && read != 0)
        content.insert(content.end(), block, block + read);
    CloseHandle(file);
    return content;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t Ticks(const FILETIME& time) {
    // Joins the two halves into one 64-bit count of 100 ns ticks, high word shifted up by 32 bits.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool GetTimes(const std::string& path, FILETIME& lastAccess, FILETIME& lastWrite) {
    // Sharing for writing lets the times be read while another handle still has the file open for
    // writing.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileTime(file, nullptr, &lastAccess, &lastWrite);
    CloseHandle(file);
    return ok != FALSE;
}

std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty list instead of an exception;
    // sorting makes the order fixed.
    for (const auto& entry : fs::directory_iterator(NativePath(folder), error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH + 1] = {};
    // The zeroed buffer makes a failed call return "".
    GetCurrentDirectoryA(sizeof buffer, buffer);
    return buffer;
}

int RecordingPrompt(int /*buttonSet*/, int /*captionId*/, int /*titleId*/, int textId, void* user, ...) {
    auto& log = *static_cast<PromptLog*>(user);
    va_list args;
    va_start(args, user);
    // The first variadic argument is always read as a const char*; only text id 38 has a second
    // one.
    std::vector<std::string> texts{va_arg(args, const char*)};
    if (textId == 38) texts.emplace_back(va_arg(args, const char*)); // the two-file question
    va_end(args);
    log.textIds.push_back(textId);
    log.texts.push_back(texts);
    // Answers come from the queue in order; once it runs out, every answer is 0.
    return log.next < log.answers.size() ? log.answers[log.next++] : 0;
}

int RecordingProgress(ProgressInfo* /*record*/, void* user) {
    auto& log = *static_cast<ProgressLog*>(user);
    // calls is incremented before the comparison, so it counts from 1 and a cancelAt of 0 is never
    // reached. The callback itself always returns 0.
    if (++log.calls == log.cancelAt) SetEvent(log.cancelEvent);
    return 0;
}

// The previous loader is saved before the swap and restored by the destructor; copying is deleted
// so it is restored once.
NameOnlyTexts::NameOnlyTexts() : saved(g_serviceRegistry.textTable.loadText) {
    g_serviceRegistry.textTable.loadText = NameOnlyFormat;
}

NameOnlyTexts::~NameOnlyTexts() {
    g_serviceRegistry.textTable.loadText = saved;
}

ArchiveFixture::ArchiveFixture(const vntest::TempDir& dir, bool compress, bool encrypt,
                               const std::vector<SourceItem>& items)
    : outFolder(dir.file("out")) {
    // A manual-reset event, not signalled at first; once set it stays set for the chain and the
    // writer.
    cancelEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string source = dir.file("src");
    CreateDirectoryA(source.c_str(), nullptr);
    FILETIME time{0x12345670u, 0x01D5A000u}; // a day in 2019, each item a little later
    for (const SourceItem& item : items) {
        const std::string path = source + "\\" + item.name;
        // Creates each parent folder from the outermost inward, so "a\b\c.txt" makes src\a, then
        // src\a\b, before the file is written.
        for (std::size_t slash = item.name.find('\\'); slash != std::string::npos;
             slash = item.name.find('\\', slash + 1))
            CreateDirectoryA((source + "\\" + item.name.substr(0, slash)).c_str(), nullptr);
        if (!WriteWholeFile(path, item.content)) throw std::runtime_error("cannot write " + path);
        // Each item is stamped 3 high-word units later than the last. Creation and write times are
        // equal, and access is one unit later.
        time.dwHighDateTime += 3;
        const FILETIME access{time.dwLowDateTime, time.dwHighDateTime + 1};
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFileTime(file, &time, &access, &time);
        CloseHandle(file);
        // Read-only is set only after the times, because setting them opens the file for writing.
        if (item.readOnly) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }

    ArchiveRequest request;
    const std::string archive = dir.file("test.vna");
    // The archiver and the reader take native paths, while the Win32 calls keep the Win32 form.
    request.archivePath = NativePath(archive).string();
    request.inputs = {NativePath(source).string()};
    request.password.assign(kPassword);
    request.compress = compress;
    request.encrypt = encrypt;
    CancelSignal noCancel(nullptr);
    // An early return leaves settings unprepared and both chain and writer null, so tests must
    // check error first.
    error = WriteArchive(request, noCancel, nullptr, nullptr).message();
    if (error.empty()) error = reader.Open(NativePath(archive), kPassword);
    if (!error.empty()) return;

    EnsureCipherTable();
    const PayloadTrailer& trailer = reader.Trailer();
    settings.trailerCopy = trailer;
    settings.cipherId = static_cast<std::int32_t>(trailer.cipherId);
    // The trailer's archive flags are masked with the compress and encrypt option bits, and folder
    // creation without asking is added.
    settings.options |=
        (trailer.archiveFlags & (kOptionCompressed | kOptionEncrypted)) | kOptionCreateFolders;
    settings.SetPassword(kPassword);
    const auto destination = Wide(outFolder + "\\");
    std::copy(destination.begin(), destination.end(), settings.destination);
    settings.archiveFile = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (settings.archiveFile == INVALID_HANDLE_VALUE) error = "cannot open the archive";
    // The chain is built under a unique_ptr and then moved into the writer. The raw chain pointer
    // is valid only while the writer lives, and a failed Configure is recorded in error while
    // construction goes on.
    auto ownedChain = std::make_unique<EntryStageChain>(cancelEvent);
    chain = ownedChain.get();
    if (chain->Configure(&settings) != 0) error = "chain configuration failed";
    writer = std::make_unique<FileWriter>(cancelEvent, &settings);
    writer->chain = std::move(ownedChain);
    progress.cancelEvent = cancelEvent;
    writer->SetCallbacks(RecordingProgress, &progress, RecordingPrompt, &prompts);
}

ArchiveFixture::~ArchiveFixture() {
    // The writer, and with it the chain, is destroyed before the archive handle and the event they
    // were given are closed.
    writer.reset();
    if (settings.archiveFile != INVALID_HANDLE_VALUE) CloseHandle(settings.archiveFile);
    settings.archiveFile = INVALID_HANDLE_VALUE;
    if (cancelEvent != nullptr) CloseHandle(cancelEvent);
}

const CatalogueRecord& ArchiveFixture::Record(const std::string& name) const {
    // An empty name selects the "src" folder itself.
    const std::string wanted = name.empty() ? "src" : "src\\" + name;
    for (const CatalogueRecord& record : reader.Records())
        if (vntest::StoredName(record) == wanted) return record;
    throw std::runtime_error("no entry " + name);
}

std::string ArchiveFixture::OutputPath(const std::string& name) const {
    return outFolder + "\\src\\" + name;
}

ResultCode ArchiveFixture::Extract(const CatalogueRecord& record) {
    char path[MAX_PATH + 1] = {};
    // Each step's first non-zero code is returned and the remaining steps are skipped.
    ResultCode result = BuildOutputPath(settings, record.header.relativePath, path);
    if (result != 0) return result;
    const bool isFolder = (record.header.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    char folder[MAX_PATH + 1] = {};
    EntryFolderOf(path, isFolder, folder);
    // Any folder state other than Ready becomes ErrFailed; a folder entry is then complete without
    // a WriteEntry call.
    if (EnsureEntryFolder(*writer, settings, folder) != FolderCheck::Ready) return ErrFailed;
    if (isFolder) return 0;
    const CatalogueRecord copy = record; // the packed record's fields may be misaligned
    return writer->WriteEntry(path, copy.streamOffset, &copy.header);
}

} // namespace writertest
