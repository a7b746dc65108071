// Helpers of the writer tests: files through Win32 calls, recording callbacks, and a real archive
// made by the archiver with the settings, chain and file writer that extract it.
#pragma once

#include "settings/archive_settings.h"
#include "settings/service_registry.h"
#include "archive/file_writer.h"
#include "archive/entry_stage_chain.h"
#include "pipeline/stage_chain.h"
#include "support/archive_reader.h"
#include "support/archiver_test_util.h"
#include "support/temp_dir.h"
#include "support/wine_probe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace writertest {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::uint32_t MiB = 1048576;

using archivertest::Pattern;

bool WriteWholeFile(const std::string& path, const Bytes& content);
bool WriteWholeFile(const std::string& path, const std::string& content);
Bytes ReadWholeFile(const std::string& path);
bool Exists(const std::string& path);
std::uint64_t Ticks(const FILETIME& time);
// Last-access and last-write times of a file (opening it does not change them; reading may).
bool GetTimes(const std::string& path, FILETIME& lastAccess, FILETIME& lastWrite);
// Names in a folder (without "." and ".."), sorted.
std::vector<std::string> List(const std::string& folder);
std::string CurrentDirectory();
using vntest::IsWineRunByRoot;

// The questions asked through the prompt callback, answered from a queue (then 0).
struct PromptLog {
    explicit PromptLog(std::vector<int> answers = {}) : answers(std::move(answers)) {}
    std::vector<int> answers;
    std::size_t next = 0;
    std::vector<int> textIds;
    std::vector<std::vector<std::string>> texts;
};
int RecordingPrompt(int buttonSet, int captionId, int titleId, int textId, void* user, ...);

// Progress reports; signals cancelEvent at report number cancelAt (1-based, 0: never).
struct ProgressLog {
    int calls = 0;
    int cancelAt = 0;
    HANDLE cancelEvent = nullptr;
};
int RecordingProgress(ProgressInfo* record, void* user);

// Shows each file line of the overwrite question as the bare name, so tests can read it.
class NameOnlyTexts {
public:
    NameOnlyTexts();
    ~NameOnlyTexts();
    NameOnlyTexts(const NameOnlyTexts&) = delete;
    NameOnlyTexts& operator=(const NameOnlyTexts&) = delete;

private:
    LoadTextFn saved;
};

struct SourceItem {
    std::string name; // below the source folder, backslashes
    Bytes content;
    bool readOnly = false;
};

inline const WCHAR kPassword[] = WIDE_TEXT("Heslo 123");

// A source tree under dir\src, archived into dir\test.vna with the given flags, its catalogue,
// settings prepared as the job prepares them (destination dir\out\, folders created without
// asking), the configured chain and a file writer with recording callbacks.
class ArchiveFixture {
public:
    ArchiveFixture(const vntest::TempDir& dir, bool compress, bool encrypt,
                   const std::vector<SourceItem>& items);
    ~ArchiveFixture();
    ArchiveFixture(const ArchiveFixture&) = delete;
    ArchiveFixture& operator=(const ArchiveFixture&) = delete;

    // The catalogue record whose stored name is "src\" + name ("src" itself for "").
    const CatalogueRecord& Record(const std::string& name) const;
    // Output path, entry folder, then WriteEntry for a file. Returns the first non-zero code.
    ResultCode Extract(const CatalogueRecord& record);
    std::string OutputPath(const std::string& name) const; // dir\out\src\name

    vntest::ArchiveReader reader;
    std::string error; // of the archiver or the reader; empty when all is ready
    HANDLE cancelEvent = nullptr;
    ArchiveSettings settings{true, false};
    EntryStageChain* chain = nullptr; // owned by the writer
    std::unique_ptr<FileWriter> writer;
    PromptLog prompts;
    ProgressLog progress;

private:
    std::string outFolder;
};

} // namespace writertest
